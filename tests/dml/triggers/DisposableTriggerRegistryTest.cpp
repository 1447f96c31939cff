#include "dml/triggers/TriggerSamples.h"

#include "dml/post/Disposables.h"
#include "dml/store/Errors.h"
#include "dml/triggers/DisposableTriggerRegistry.h"
#include "support/ErrorCode.h"
#include "support/RecordingDisposeManager.h"

#include <gtest/gtest.h>

using namespace TriggerSamples;
using TestSupport::CatalogueMessageIs;
using TestSupport::ErrorIs;
using TestSupport::TraceLevelRecordIs;

namespace
{
    // The setup owns the registry; the handle only shares it.
    boost::shared_ptr<Dml::TriggerRegistry> Unowned(Dml::TriggerRegistry& registry)
    {
        return boost::shared_ptr<Dml::TriggerRegistry>(&registry, [](Dml::TriggerRegistry*) {});
    }

    testing::Matcher<const Common::Error&> IsDisposed()
    {
        return ErrorIs(
            Dml::kDisposedObjectCode, CatalogueMessageIs(Common::Msg::DmlDisposedObject), TraceLevelRecordIs(1));
    }

    TEST(DisposableTriggerRegistryTest, DisposedHandleRefusesWhileItsTriggersStillRun)
    {
        TriggerSetup setup;
        Dml::DisposableObjectRegistry manager;
        Dml::DisposableTriggerRegistry handle(Unowned(setup.registry), manager);
        ScriptedTrigger trigger;
        std::uint32_t index = 0;
        ASSERT_TRUE(RegisterTrigger(handle, trigger, index).IsEmpty());
        EXPECT_EQ(1U, index);
        ASSERT_TRUE(setup.Register(1, 0, 10).IsEmpty());
        EXPECT_EQ("+1.10;", trigger.Calls());

        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return manager.DisposeAll(h); }).IsEmpty());

        ScriptedTrigger other;
        std::uint32_t otherIndex = 55;
        const Dml::ViewSpec all(Share(Comp()), SharedUnit());
        TestSupport::RecordingHandler registered;
        EXPECT_FALSE(handle.Register(all, other, otherIndex, registered));
        ASSERT_TRUE(registered.IsCompleted());
        EXPECT_THAT(registered.GetResult(), IsDisposed());
        EXPECT_EQ(55U, otherIndex);
        TestSupport::RecordingHandler unregistered;
        EXPECT_FALSE(handle.Unregister(index, unregistered));
        ASSERT_TRUE(unregistered.IsCompleted());
        EXPECT_THAT(unregistered.GetResult(), IsDisposed());

        // Disposing the handle did not unregister the trigger.
        ASSERT_TRUE(setup.Register(2, 0, 20).IsEmpty());
        EXPECT_EQ("+1.10;+2.20;", trigger.Calls());
        EXPECT_TRUE(UnregisterTrigger(setup.registry, index).IsEmpty());
        ASSERT_TRUE(setup.Register(3, 0, 30).IsEmpty());
        EXPECT_EQ("+1.10;+2.20;", trigger.Calls());
    }

    TEST(DisposableTriggerRegistryTest, IsListedUntilDestroyedAndDisposedOnce)
    {
        TriggerSetup setup;
        TestSupport::RecordingDisposeManager manager;
        {
            Dml::DisposableTriggerRegistry handle(Unowned(setup.registry), manager);
            EXPECT_EQ(1, manager.Added());
            ASSERT_EQ(1U, manager.Listed().size());
            Dml::Disposable& disposable = *manager.Listed()[0];
            EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return disposable.Dispose(h); }).IsEmpty());
            EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return disposable.Dispose(h); }).IsEmpty());

            ScriptedTrigger trigger;
            std::uint32_t index = 0;
            EXPECT_THAT(RegisterTrigger(handle, trigger, index), IsDisposed());
        }
        EXPECT_TRUE(manager.Listed().empty());

        // The registry itself went on.
        ScriptedTrigger trigger;
        std::uint32_t index = 0;
        EXPECT_TRUE(RegisterTrigger(setup.registry, trigger, index).IsEmpty());
        EXPECT_EQ(1U, index);
    }
}
