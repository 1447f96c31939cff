#include "core/EntryPoints.h"

#include "common/AsyncService.h"
#include "standins/Registrar.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    std::vector<std::string> g_events;

    class LoggedInterface
    {
    public:
        virtual ~LoggedInterface() {}
    };

    class LoggedAddon : public Core::AddOnImplBase<LoggedInterface>
    {
    public:
        explicit LoggedAddon(const std::string& name) : Core::AddOnImplBase<LoggedInterface>(name, 1)
        {
            g_events.push_back("build " + name);
        }
        ~LoggedAddon() override { g_events.push_back("delete " + GetName()); }
    };

    template <int N>
    std::auto_ptr<Core::Addon> MakeAddon()
    {
        return std::auto_ptr<Core::Addon>(new LoggedAddon("addon" + std::to_string(N)));
    }

    std::auto_ptr<Core::Addon> ThrowingFactory() { throw std::runtime_error("factory failed"); }

    const Core::Detail::AddonFactory kThree[] = {MakeAddon<1>, MakeAddon<2>, MakeAddon<3>};

    enum class Mode
    {
        TakeAll,
        TakeNone,
        ThrowOnSecond
    };

    class TestRegistrar : public Core::AddonRegistrar
    {
    public:
        explicit TestRegistrar(Mode mode) : m_mode(mode) {}
        ~TestRegistrar()
        {
            for (Core::Addon* addon : m_taken)
                delete addon;
        }

        void Register(std::auto_ptr<Core::Addon> addon) override
        {
            ++m_calls;
            g_events.push_back("register " + addon->GetName());
            if (m_mode == Mode::ThrowOnSecond && m_calls == 2)
                throw std::runtime_error("registrar failed");
            if (m_mode != Mode::TakeNone)
                m_taken.push_back(addon.release());
        }

        std::vector<Core::Addon*> m_taken;

    private:
        Mode m_mode;
        int m_calls = 0;
    };

    class EntryPointsTest : public testing::Test
    {
    protected:
        void SetUp() override { g_events.clear(); }
        void TearDown() override { Common::SetAsyncService(nullptr); }
    };
}

TEST_F(EntryPointsTest, TakeAllKeepsOrderAndDeletesNothing)
{
    {
        TestRegistrar registrar(Mode::TakeAll);
        Core::Detail::RegisterAddons(registrar, std::begin(kThree), std::end(kThree));
        ASSERT_EQ(3U, registrar.m_taken.size());
        EXPECT_EQ("addon1", registrar.m_taken[0]->GetName());
        EXPECT_EQ("addon3", registrar.m_taken[2]->GetName());
        EXPECT_EQ((std::vector<std::string>{"build addon1", "register addon1", "build addon2", "register addon2",
                      "build addon3", "register addon3"}),
            g_events);
    }
    EXPECT_EQ(9U, g_events.size());
}

TEST_F(EntryPointsTest, WhatTheRegistrarLeavesIsDeletedBeforeTheNextFactory)
{
    TestRegistrar registrar(Mode::TakeNone);
    Core::Detail::RegisterAddons(registrar, std::begin(kThree), std::end(kThree));
    EXPECT_EQ((std::vector<std::string>{"build addon1", "register addon1", "delete addon1", "build addon2",
                  "register addon2", "delete addon2", "build addon3", "register addon3", "delete addon3"}),
        g_events);
}

TEST_F(EntryPointsTest, RegistrarExceptionPropagatesAndStopsLaterFactories)
{
    TestRegistrar registrar(Mode::ThrowOnSecond);
    EXPECT_THROW(Core::Detail::RegisterAddons(registrar, std::begin(kThree), std::end(kThree)), std::runtime_error);
    ASSERT_EQ(1U, registrar.m_taken.size());
    EXPECT_EQ((std::vector<std::string>{
                  "build addon1", "register addon1", "build addon2", "register addon2", "delete addon2"}),
        g_events);
}

TEST_F(EntryPointsTest, FactoryExceptionPropagates)
{
    const Core::Detail::AddonFactory factories[] = {MakeAddon<1>, ThrowingFactory, MakeAddon<3>};
    TestRegistrar registrar(Mode::TakeAll);
    EXPECT_THROW(
        Core::Detail::RegisterAddons(registrar, std::begin(factories), std::end(factories)), std::runtime_error);
    EXPECT_EQ(1U, registrar.m_taken.size());
}

TEST_F(EntryPointsTest, ServicePointerIsStoredAndReplaced)
{
    EXPECT_EQ(nullptr, Common::GetAsyncService());
    int first = 0, second = 0;
    InitializeAsyncService(reinterpret_cast<Async::Service*>(&first));
    EXPECT_EQ(reinterpret_cast<Async::Service*>(&first), Common::GetAsyncService());
    InitializeAsyncService(reinterpret_cast<Async::Service*>(&second));
    EXPECT_EQ(reinterpret_cast<Async::Service*>(&second), Common::GetAsyncService());
}

TEST_F(EntryPointsTest, ModuleRegistersTheSameWithOrWithoutService)
{
    Host::Registrar before;
    LoadAddons(&before);
    int service = 0;
    InitializeAsyncService(reinterpret_cast<Async::Service*>(&service));
    Host::Registrar after;
    LoadAddons(&after);
    ASSERT_EQ(before.GetCount(), after.GetCount());
    for (std::size_t i = 0; i < before.GetCount(); ++i)
        EXPECT_EQ(before.Get(i).GetName(), after.Get(i).GetName());
}
