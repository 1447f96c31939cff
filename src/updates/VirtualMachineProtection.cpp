/*
 * Offers the host an add-on that hands out one protector for virtual machine items. Start builds
 * the protector on first use and lends it as a raw pointer, while the add-on keeps ownership until
 * Stop or its own end. The protector's real work lies in the selections it creates, which wrap a
 * target selection; the protections it creates are null ones.
 */
#include "updates/VirtualMachineProtection.h"

#include "core/ComponentLocator.h"
#include "items/ItemProviderAddOnBase.h"
#include "updates/VirtualMachineSelection.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const char kProtectorId[] = "9CA44590-16CE-487A-ADED-7FDE2E62DE55";
            // ReportProtectableTypes walks this array, so a type added here is reported without
            // any other change.
            const char* const kProtectableTypes[] = {"vok::vm::machine", "vok::vm::disk", "vok::vm::volume"};
            const char kAddOnName[] = "VirtualMachineProtectionAddOn";

            // The factory and the post office are the host's and outlive it.
            class VirtualMachineProtector : public BaseProtector
            {
            public:
                VirtualMachineProtector(Por::Construction::UnitFactory* factory, Dml::PostOffice* postOffice)
                    : m_factory(factory), m_postOffice(postOffice)
                {
                }

                Common::Guid GetID() override
                {
                    Common::Guid id = {};
                    // The constant always parses.
                    Common::GuidFromString(id, kProtectorId);
                    return id;
                }

                std::auto_ptr<Selection> CreateSelection(Selection* target) override
                {
                    return CreateVirtualMachineSelection(target, m_factory, m_postOffice);
                }

                std::auto_ptr<Protection> CreateProtection(const CreateProtectionArguments&) override
                {
                    // The arguments play no part: each call gives a new object, which the caller
                    // owns.
                    return std::auto_ptr<Protection>(new NullProtection);
                }

                void ReportProtectableTypes(Zel::ItemTypeIDProcessor& processor) override
                {
                    for (const char* type : kProtectableTypes)
                        processor.Process(type);
                }

            private:
                Por::Construction::UnitFactory* m_factory;
                Dml::PostOffice* m_postOffice;
            };

            class VirtualMachineProtectionAddOn : public Core::AddOnImplBase<ProtectionAddon, Core::Detail::EmptyBase>
            {
            public:
                ~VirtualMachineProtectionAddOn() override {}

                std::string GetName() const override { return kAddOnName; }
                std::uint32_t GetAddonNumber() const override { return 1; }

                // A repeated Start without a Stop between hands out the same protector and does
                // not look at the host context again.
                Common::Error Start(ComponentManagement::HostContext* hostContext, Protector*& protector) override
                {
                    if (!m_protector.get())
                    {
                        // A start error reaches the host as a value, like the
                        // item-provider add-ons' ones.
                        const Common::Error failure = Zel::CatchCreationFailure([&]() {
                            // The locator lives only inside this lambda; the protector keeps just
                            // the two pointers taken from it.
                            const ComponentManagement::ComponentLocator locator(hostContext);
                            Por::Construction::UnitFactory& factory = locator.GetUnitFactory();
                            Dml::PostOffice* postOffice = locator.GetPostOffice();
                            // Comes last, so that a throw in any step before it leaves m_protector
                            // empty and the next Start builds again.
                            m_protector.reset(new VirtualMachineProtector(&factory, postOffice));
                        });
                        // Returns before `protector` is assigned, so the caller's pointer keeps
                        // its earlier value and must not be used after a failure.
                        if (!failure.Succeeded())
                            return failure;
                    }
                    protector = m_protector.get();
                    return Common::Error();
                }

                // Ends the life of the protector that Start lent out, so its pointer must no
                // longer be used. Stopping twice does no harm, and a later Start builds a new
                // protector.
                void Stop() override { m_protector.reset(); }

            private:
                std::auto_ptr<Protector> m_protector;
            };
        }

        std::auto_ptr<Core::Addon> CreateVirtualMachineProtectionAddOn()
        {
            return std::auto_ptr<Core::Addon>(new VirtualMachineProtectionAddOn);
        }
    }
}
