/*
 * Finds components of the host by number and builds the errors for those that are missing or lack
 * an interface. Lookups go through FindComponent, which treats a null host as one without
 * components. Both error builders ask GetComponentName first: a known id gives a message with the
 * class name, another id one with the number, under the same code but a different tag. They return
 * the error, so the caller decides whether to throw it.
 */
#include "core/ComponentLocator.h"

#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "common/MessageFormat.h"
#include "core/Errors.h"

#include <map>
#include <new>

namespace ComponentManagement
{
    namespace
    {
        const std::uint64_t kPostOfficeMissingTag = 0x3FC3EDCF640CE4A5ULL;
        const std::uint64_t kNamedComponentMissingTag = 0x09B831D6CA0AB084ULL;
        const std::uint64_t kComponentIdMissingTag = 0x09B831D6CA0AB085ULL;
        const std::uint64_t kNamedInterfaceMissingTag = 0x09B831D6CA0AB08CULL;
        const std::uint64_t kInterfaceMissingTag = 0x09B831D6CA0AB08DULL;

        const std::map<std::uint32_t, const char*>& GetNameTable()
        {
            // Ids 272 and 298 also stand as constants in the header and have to stay the same in
            // both places.
            static const std::map<std::uint32_t, const char*> table = {
                {144, "TaskManagement::TaskManager"},
                {145, "MachineManagement::MachineManager"},
                {182, "ConfigurationManagement::ConfigurationManager"},
                {272, "Dml::PostOffice"},
                {273, "Dml::ObjectRegistry"},
                {292, "EnvironmentAccessor"},
                {298, "Por::UnitFactoryProvider"},
                {304, "Tol::MesssageProcessor"},
                {319, "Messaging::MessagingSystem"},
                {344, "Core::Sessions::SessionManager"},
            };
            return table;
        }

        Component* FindComponent(HostContext* host, std::uint32_t id)
        {
            return host ? host->GetComponent(id) : nullptr;
        }

        // Error builders hand back the out-of-memory record instead of throwing.
        template <class Build>
        Common::Error BuildError(Build build)
        {
            // Looking up the name and filling in the message allocate memory, so either can throw
            // std::bad_alloc; other exceptions pass through.
            try
            {
                return build();
            }
            catch (const std::bad_alloc&)
            {
                return Common::Error::Adopt(Common::ErrorRecord::GetOutOfMemoryRecord());
            }
        }
    }

    bool ComponentLocator::HasComponent(std::uint32_t id) const { return FindComponent(m_hostContext, id) != nullptr; }

    Dml::PostOffice* ComponentLocator::GetPostOffice() const
    {
        Component* component = FindComponent(m_hostContext, kPostOfficeComponentId);
        // A missing component and one without the Dml::PostOffice interface both end as null here
        // and give the same error.
        Dml::PostOffice* postOffice = component ? Common::CastTo<Dml::PostOffice>(*component) : nullptr;
        if (!postOffice)
            throw Common::Error(kPostOfficeMissingTag, Core::kPostOfficeMissingCode,
                Common::GetMessageText(Common::Msg::DataManagementLayerMissing));
        return postOffice;
    }

    std::string GetComponentName(std::uint32_t id)
    {
        const auto& table = GetNameTable();
        // lower_bound yields the first id not below the one asked for, so the equality test is
        // needed: 200 lands on 272 and gives an empty string, as does 400, which lands on the end.
        const auto found = table.lower_bound(id);
        if (found != table.end() && found->first == id)
            return found->second;
        return std::string();
    }

    Common::Error MakeComponentMissingError(std::uint32_t id)
    {
        // For id 272 the message names Dml::PostOffice; id 200 has no name and falls through to
        // the numeric message.
        return BuildError([id]() {
            const std::string name = GetComponentName(id);
            if (!name.empty())
            {
                const Common::WString message =
                    Core::ReplaceArgument(Common::GetMessageString(Common::Msg::ComponentNotFound), name);
                return Common::Error(kNamedComponentMissingTag, Core::kComponentMissingCode, message.c_str());
            }
            const Common::WString message =
                Core::ReplaceNumberArgument(Common::GetMessageString(Common::Msg::ComponentIdNotFound), id);
            return Common::Error(kComponentIdMissingTag, Core::kComponentMissingCode, message.c_str());
        });
    }

    Common::Error MakeInterfaceMissingError(std::uint32_t id, const std::string& interfaceName)
    {
        // The lambda runs before this function returns, so interfaceName can be captured by
        // reference.
        return BuildError([id, &interfaceName]() {
            const std::string name = GetComponentName(id);
            if (!name.empty())
            {
                const Common::WString message =
                    Core::ReplaceTwoArguments(Common::GetMessageString(Common::Msg::InvalidComponentCast),
                        Common::WidenString(name), Common::WidenString(interfaceName));
                return Common::Error(kNamedInterfaceMissingTag, Core::kInterfaceMissingCode, message.c_str());
            }
            const Common::WString message = FormatComponentMessage(
                Common::GetMessageString(Common::Msg::InvalidComponentIdCast), id, interfaceName);
            return Common::Error(kInterfaceMissingTag, Core::kInterfaceMissingCode, message.c_str());
        });
    }

    Common::WString FormatComponentMessage(
        const Common::WString& text, const std::uint32_t& id, const std::string& interfaceName)
    {
        // With id 200 and interface X, the text "{0}: {1}" becomes "200: X".
        return Core::ReplaceTwoArguments(text, Common::FormatUnsigned(id), Common::WidenString(interfaceName));
    }
}
