#include "providers/base/NamedItemProviderAddOn.h"

#include "common/Text.h"
#include "core/ComponentLocator.h"
#include "standins/HostContext.h"
#include "support/AllocationFailure.h"
#include "support/ItemProviderDoubles.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace
{
    using Qarn::Zel::ItemProvider;
    using Qarn::Zel::ItemProviderAddOn;

    class ProbeManager
    {
    public:
        virtual ~ProbeManager() {}
    };

    const std::uint32_t kProbeComponentId = 129;

    // A provider add-on on the frame: it needs component 129 as a
    // ProbeManager, traces as every add-on of the family does, and replaces
    // Stop.
    class ProbeProviderAddOn : public Qarn::Pvk::NamedItemProviderAddOn
    {
    public:
        ProbeProviderAddOn() : Qarn::Pvk::NamedItemProviderAddOn("Pvk::ProbeProviderAddOn", 1), m_created(0) {}

        int Created() const { return m_created; }

        void Stop() override
        {
            Qarn::Zel::ItemProviderAddOnBase::Stop();
            TraceStopped();
        }

    protected:
        std::auto_ptr<ItemProvider> CreateItemProvider(ComponentManagement::HostContext* hostContext) override
        {
            const ComponentManagement::ComponentLocator locator(hostContext);
            ComponentManagement::GetComponentInterface<ProbeManager>(locator, kProbeComponentId);
            std::auto_ptr<ItemProvider> provider(new TestSupport::EmptyItemProvider);
            ++m_created;
            TraceStarted();
            return provider;
        }

    private:
        int m_created;
    };

    ItemProviderAddOn& Interface(Core::Addon& addon)
    {
        return *static_cast<ItemProviderAddOn*>(addon.Cast(typeid(ItemProviderAddOn*).name()));
    }

    struct HostWithProbe
    {
        HostWithProbe()
        {
            host.Add(kProbeComponentId, std::make_unique<Host::Component>()).Offer<ProbeManager>(&manager);
        }

        Host::HostContext host;
        ProbeManager manager;
    };

    void ExpectLine(const TestSupport::CapturedTrace& line, const Common::WString& text)
    {
        EXPECT_EQ(line.level, 2);
        EXPECT_EQ(line.family, 0x124U);
        EXPECT_EQ(line.index, 0U);
        EXPECT_EQ(line.text, text);
    }

    const Common::WString kStarted = u"\"Pvk::ProbeProviderAddOn\" запущен.";
    const Common::WString kStopped = u"\"Pvk::ProbeProviderAddOn\" остановлен.";

    TEST(NamedItemProviderAddOnTest, ReportsItsOwnNameAndNumber)
    {
        class Numbered : public Qarn::Pvk::NamedItemProviderAddOn
        {
        public:
            Numbered() : Qarn::Pvk::NamedItemProviderAddOn("Pvk::NumberedProviderAddOn", 7) {}

        protected:
            std::auto_ptr<ItemProvider> CreateItemProvider(ComponentManagement::HostContext*) override
            {
                return std::auto_ptr<ItemProvider>();
            }
        };
        Numbered numbered;
        const Core::Addon& addon = numbered;
        EXPECT_EQ(addon.GetName(), "Pvk::NumberedProviderAddOn");
        EXPECT_EQ(addon.GetAddonNumber(), 7U);
        EXPECT_EQ(ProbeProviderAddOn().GetAddonNumber(), 1U);
    }

    TEST(NamedItemProviderAddOnTest, CastsToTheProviderAddOnInterfaceOnly)
    {
        ProbeProviderAddOn addon;
        Core::Addon& asAddon = addon;
        EXPECT_EQ(asAddon.Cast("PN4Qarn3Zel17ItemProviderAddOnE"), static_cast<ItemProviderAddOn*>(&addon));
        EXPECT_EQ(asAddon.Cast("PN4Qarn3Zel24ItemProviderFactoryAddOnE"), nullptr);
        EXPECT_EQ(asAddon.Cast(nullptr), nullptr);
    }

    TEST(NamedItemProviderAddOnTest, TracesOneStartAndEveryStop)
    {
        HostWithProbe probe;
        ProbeProviderAddOn addon;
        ItemProviderAddOn& started = Interface(addon);
        TestSupport::TraceCapture capture;

        started.Stop(); // nothing started: the line all the same
        auto lines = capture.Take();
        ASSERT_EQ(lines.size(), 1U);
        ExpectLine(lines[0], kStopped);

        ItemProvider* first = nullptr;
        ItemProvider* second = nullptr;
        ASSERT_TRUE(started.Start(&probe.host, first).IsEmpty());
        ASSERT_TRUE(started.Start(&probe.host, second).IsEmpty());
        EXPECT_EQ(first, second);
        EXPECT_EQ(addon.Created(), 1);
        started.Stop();
        lines = capture.Take();
        ASSERT_EQ(lines.size(), 2U);
        ExpectLine(lines[0], kStarted);
        ExpectLine(lines[1], kStopped);
    }

    TEST(NamedItemProviderAddOnTest, MissingComponentFailsTheStartWithoutALine)
    {
        Host::HostContext withoutComponent;
        Host::HostContext withoutInterface;
        int other = 0;
        withoutInterface.Add(kProbeComponentId, std::make_unique<Host::Component>())
            .Offer("PN15EventManagement12EventManagerE", &other);
        const Common::WString typeName = Common::WidenString(typeid(ProbeManager).name());
        const struct
        {
            const char* name;
            Host::HostContext* host;
            std::uint32_t code;
            Common::WString text;
        } cases[] = {
            {"absent", &withoutComponent, 0xAC0002, u"Не найден компонент с идентификатором \"129\"."},
            {"present without the interface", &withoutInterface, 0x17E0019,
                u"Invalid cast of component with ID '129' to interface '" + typeName + u"'."},
            {"no host context", nullptr, 0xAC0002, u"Не найден компонент с идентификатором \"129\"."},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            ProbeProviderAddOn addon;
            TestSupport::TraceCapture capture;
            ItemProvider* provider = nullptr;
            const Common::Error error = Interface(addon).Start(c.host, provider);
            EXPECT_EQ(error.GetCode(), c.code);
            EXPECT_EQ(error.GetMessage(), c.text);
            EXPECT_EQ(provider, nullptr);
            EXPECT_EQ(addon.Created(), 0);
            EXPECT_TRUE(capture.Take().empty());

            // A host that has it now: the next start succeeds.
            HostWithProbe probe;
            EXPECT_TRUE(Interface(addon).Start(&probe.host, provider).IsEmpty());
            EXPECT_NE(provider, nullptr);
            EXPECT_EQ(capture.Take().size(), 1U);
        }
    }

    TEST(NamedItemProviderAddOnTest, OutOfMemoryNeverLeavesStartOrStop)
    {
        HostWithProbe probe;
        std::size_t failures = 1;
        for (std::size_t skip = 0; failures != 0; ++skip)
        {
            SCOPED_TRACE(skip);
            ProbeProviderAddOn addon;
            ItemProviderAddOn& started = Interface(addon);
            ItemProvider* provider = nullptr;
            Common::Error error;
            {
                TestSupport::AllocationFailureInjector failing(skip);
                EXPECT_NO_THROW(error = started.Start(&probe.host, provider));
                EXPECT_NO_THROW(started.Stop());
                failures = failing.GetFailures();
            }
            EXPECT_EQ(error.IsEmpty(), provider != nullptr);
        }
    }
}
