#include "items/ItemProviderAddOnBase.h"

#include "common/MessageCatalogue.h"
#include "support/ItemProviderDoubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace
{
    using Qarn::Zel::ItemProvider;
    using Qarn::Zel::ItemProviderAddOn;

    // CreateItemProvider runs the script, which makes a provider or throws.
    class ScriptedAddOn : public Qarn::Zel::ItemProviderAddOnBase
    {
    public:
        explicit ScriptedAddOn(int* destroyed = nullptr) : m_destroyed(destroyed), m_created(0), m_host(nullptr) {}

        std::function<void()> failure; // throws when set
        int Created() const { return m_created; }
        ComponentManagement::HostContext* LastHost() const { return m_host; }

    protected:
        std::auto_ptr<ItemProvider> CreateItemProvider(ComponentManagement::HostContext* hostContext) override
        {
            m_host = hostContext;
            if (failure)
                failure();
            ++m_created;
            return std::auto_ptr<ItemProvider>(new TestSupport::EmptyItemProvider(m_destroyed));
        }

    private:
        int* m_destroyed;
        int m_created;
        ComponentManagement::HostContext* m_host;
    };

    // The interface the host casts to, as the host reaches it.
    ItemProviderAddOn& AsHostSees(Core::Addon& addon)
    {
        void* found = addon.Cast("PN4Qarn3Zel17ItemProviderAddOnE");
        EXPECT_NE(found, nullptr);
        return *static_cast<ItemProviderAddOn*>(found);
    }

    class NullHost : public ComponentManagement::HostContext
    {
    public:
        ComponentManagement::Component* GetComponent(std::uint32_t) override { return nullptr; }
    };

    ItemProvider* const kUntouched = reinterpret_cast<ItemProvider*>(static_cast<std::uintptr_t>(0x5A5A5A50));

    TEST(ItemProviderAddOnBaseTest, StartCreatesOnceAndHandsOutTheSameProvider)
    {
        int destroyed = 0;
        {
            ScriptedAddOn addon(&destroyed);
            ItemProviderAddOn& started = AsHostSees(addon);
            NullHost host;
            ItemProvider* first = nullptr;
            ItemProvider* second = nullptr;
            EXPECT_TRUE(started.Start(&host, first).IsEmpty());
            EXPECT_TRUE(started.Start(&host, second).IsEmpty());
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first, second);
            EXPECT_EQ(addon.Created(), 1);
            EXPECT_EQ(addon.LastHost(), &host);
            EXPECT_EQ(destroyed, 0);
        }
        EXPECT_EQ(destroyed, 1); // the add-on's destruction deletes what it holds
    }

    TEST(ItemProviderAddOnBaseTest, StopDeletesTheProviderAndStartCreatesAgain)
    {
        int destroyed = 0;
        ScriptedAddOn addon(&destroyed);
        ItemProviderAddOn& started = AsHostSees(addon);
        started.Stop(); // nothing held: nothing happens
        EXPECT_EQ(destroyed, 0);

        ItemProvider* provider = nullptr;
        ASSERT_TRUE(started.Start(nullptr, provider).IsEmpty());
        started.Stop();
        EXPECT_EQ(destroyed, 1);
        started.Stop();
        EXPECT_EQ(destroyed, 1);

        ItemProvider* again = nullptr;
        ASSERT_TRUE(started.Start(nullptr, again).IsEmpty());
        EXPECT_NE(again, nullptr);
        EXPECT_EQ(addon.Created(), 2);
        EXPECT_EQ(destroyed, 1);
    }

    TEST(ItemProviderAddOnBaseTest, CreationFailuresBecomeErrors)
    {
        const Common::Error thrown(0x1234ABCDULL, 0x1240001, u"own failure");
        const struct
        {
            const char* name;
            std::function<void()> failure;
            std::uint32_t code;
            std::uint64_t lineTag;
            Common::WString text;
            std::uint32_t causeCode; // 0: no cause
            Common::WString causeText;
        } cases[] = {
            {"Common::Error", [&thrown]() { throw thrown; }, 0x1240001, 0x1234ABCDULL, u"own failure", 0, u""},
            {"bad_alloc", []() { throw std::bad_alloc(); }, 0x040006, 0x575A120DC3CE465FULL,
                u"Недостаточно памяти для завершения операции.", 0x14B0001, u"std::bad_alloc"},
            {"bad_array_new_length", []() { throw std::bad_array_new_length(); }, 0x040006, 0x575A120DC3CE465FULL,
                u"Недостаточно памяти для завершения операции.", 0x14B0001, u"std::bad_array_new_length"},
            {"runtime_error", []() { throw std::runtime_error("disk manager said no"); }, 0x14B0001,
                0x575A120DC3CE4663ULL, u"disk manager said no", 0, u""},
            {"logic_error", []() { throw std::logic_error(""); }, 0x14B0001, 0x575A120DC3CE4663ULL, u"", 0, u""},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            ScriptedAddOn addon;
            ItemProviderAddOn& started = AsHostSees(addon);
            addon.failure = c.failure;
            ItemProvider* provider = kUntouched;
            const Common::Error error = started.Start(nullptr, provider);
            EXPECT_EQ(provider, kUntouched);
            EXPECT_EQ(error.GetCode(), c.code);
            EXPECT_EQ(error.GetLineTag(), c.lineTag);
            EXPECT_EQ(error.GetMessage(), c.text);
            const Common::Error cause = error.GetSubError();
            if (c.causeCode == 0)
            {
                EXPECT_TRUE(cause.IsEmpty());
            }
            else
            {
                EXPECT_EQ(cause.GetCode(), c.causeCode);
                EXPECT_EQ(cause.GetLineTag(), c.lineTag);
                EXPECT_EQ(cause.GetMessage(), c.causeText);
                EXPECT_TRUE(cause.GetSubError().IsEmpty());
            }

            // Nothing was held, so the next start tries again.
            addon.failure = nullptr;
            ASSERT_TRUE(started.Start(nullptr, provider).IsEmpty());
            EXPECT_NE(provider, kUntouched);
            EXPECT_NE(provider, nullptr);
            EXPECT_EQ(addon.Created(), 1);
        }
    }

    TEST(ItemProviderAddOnBaseTest, ThrownErrorComesBackAsThatVeryError)
    {
        const Common::Error thrown(0x77ULL, 0xAC0002, u"missing");
        ScriptedAddOn addon;
        addon.failure = [&thrown]() { throw thrown; };
        ItemProvider* provider = nullptr;
        EXPECT_EQ(AsHostSees(addon).Start(nullptr, provider).GetRecord(), thrown.GetRecord());
    }

    TEST(ItemProviderAddOnBaseTest, ForeignExceptionsPassOn)
    {
        ScriptedAddOn addon;
        addon.failure = []() { throw 42; };
        ItemProvider* provider = kUntouched;
        EXPECT_THROW(AsHostSees(addon).Start(nullptr, provider), int);
        EXPECT_EQ(provider, kUntouched);
        addon.failure = nullptr;
        EXPECT_TRUE(AsHostSees(addon).Start(nullptr, provider).IsEmpty());
    }

    TEST(ItemProviderAddOnBaseTest, CatchCreationFailureReturnsEmptyWhenNothingThrows)
    {
        int ran = 0;
        EXPECT_TRUE(Qarn::Zel::CatchCreationFailure([&ran]() { ++ran; }).IsEmpty());
        EXPECT_EQ(ran, 1);
    }

    TEST(ItemProviderAddOnBaseTest, CastsByTheInterfacePointerName)
    {
        EXPECT_STREQ(typeid(Qarn::Zel::ItemProviderAddOn*).name(), "PN4Qarn3Zel17ItemProviderAddOnE");
        EXPECT_STREQ(typeid(Qarn::Zel::ItemProviderFactoryAddOn*).name(), "PN4Qarn3Zel24ItemProviderFactoryAddOnE");

        ScriptedAddOn addon;
        Core::Addon& asAddon = addon;
        EXPECT_EQ(asAddon.Cast("PN4Qarn3Zel17ItemProviderAddOnE"), static_cast<ItemProviderAddOn*>(&addon));
        for (const char* other : {"PN4Qarn3Zel24ItemProviderFactoryAddOnE", "N4Qarn3Zel17ItemProviderAddOnE",
                 "PN4Qarn3Zel12ItemProviderE", "PN4Core5AddonE", ""})
            EXPECT_EQ(asAddon.Cast(other), nullptr) << other;
        EXPECT_EQ(asAddon.Cast(nullptr), nullptr);
        EXPECT_EQ(asAddon.GetName(), "UnnamedAddon");
        EXPECT_EQ(asAddon.GetAddonNumber(), 1U);
    }
}
