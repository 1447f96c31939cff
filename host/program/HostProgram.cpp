#include "HostProgram.h"

#include "common/Guid.h"
#include "common/Text.h"
#include "items/ItemType.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>

namespace HostProgram
{
    namespace
    {
        // A provider that has not answered by then never will.
        const std::chrono::seconds kCallTimeout(30);

        std::string Hex(std::uint32_t code)
        {
            char text[16];
            std::snprintf(text, sizeof text, "0x%X", code);
            return text;
        }

        // Completes once; a call that never completes ends the host.
        class BoundedHandler : public Async::ActionHandler
        {
        public:
            BoundedHandler() : m_done(false) {}

            void Complete(const Common::Error& result) override
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_result = result;
                m_done = true;
                m_completed.notify_all();
            }

            Common::Error Wait(const char* what)
            {
                std::unique_lock<std::mutex> lock(m_lock);
                if (!m_completed.wait_for(lock, kCallTimeout, [this] { return m_done; }))
                {
                    std::fprintf(stderr, "host: %s did not complete\n", what);
                    std::fflush(stdout);
                    std::_Exit(1);
                }
                return m_result;
            }

        private:
            std::mutex m_lock;
            std::condition_variable m_completed;
            bool m_done;
            Common::Error m_result;
        };
    }

    Common::Error Call(const char* what, const std::function<JobPtr(Async::ActionHandler&)>& call)
    {
        BoundedHandler handler;
        const JobPtr job = call(handler);
        return handler.Wait(what);
    }

    std::string Narrow(const Common::WString& text)
    {
        std::string utf8;
        Common::Utf16ToUtf8(utf8, text.c_str(), static_cast<std::uint32_t>(text.size()));
        return utf8;
    }

    std::string Describe(const Common::Error& error)
    {
        const std::string message = Narrow(error.GetMessage());
        return Hex(error.GetCode()) + (message.empty() ? std::string() : " (" + message + ")");
    }

    std::string Count(std::size_t count, const char* one, const char* many)
    {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    }

    Common::WString Fold(Common::WString text)
    {
        for (Common::WChar& unit : text)
        {
            if (unit >= u'A' && unit <= u'Z')
                unit = static_cast<Common::WChar>(unit - u'A' + u'a');
        }
        return text;
    }

    std::string Quoted(const Common::WString& text) { return "\"" + Narrow(text) + "\""; }

    double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

    std::size_t KeyHash::operator()(const Qarn::Zel::ItemKey& key) const
    {
        const std::size_t id = std::hash<Common::WString>()(key.LocalID);
        const std::size_t type = std::hash<std::string>()(key.ItemType);
        return id ^ (type * 31U) ^ std::hash<std::string>()(key.Context);
    }

    bool ItemCollector::Consume(std::auto_ptr<Qarn::Zel::Item>& item)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (item.get())
            items.emplace_back(item.release());
        return false;
    }

    bool TypeCollector::Process(const boost::shared_ptr<const Qarn::Zel::ItemType>& type)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        types.push_back(type);
        return false;
    }

    bool ServingProvider::ServesChildrenOf(const std::string& typeId) const
    {
        for (const auto& type : types)
        {
            if (type->HasParentType(typeId))
                return true;
        }
        return false;
    }

    bool ServingProvider::Provides(const std::string& typeId) const
    {
        for (const auto& type : types)
        {
            if (type->ID() == typeId)
                return true;
        }
        return false;
    }

    const ServingProvider* ProviderOf(const std::vector<ServingProvider>& providers, const std::string& typeId)
    {
        const auto found = std::find_if(
            providers.begin(), providers.end(), [&](const ServingProvider& p) { return p.Provides(typeId); });
        return found == providers.end() ? nullptr : &*found;
    }

    const InstanceManagement::Instance* FindInstance(const Host::Inventory& inventory, const Common::WString& id)
    {
        Common::Guid guid = {};
        const std::string text = Narrow(id);
        if (text.size() != 36 || !Common::IsGuidText(text.c_str()) || !Common::GuidFromString(guid, text.c_str()))
            return nullptr;
        return inventory.GetInstances().Find(guid);
    }
}
