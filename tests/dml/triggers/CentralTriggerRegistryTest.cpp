#include "dml/triggers/TriggerSamples.h"

#include "por/ModuleError.h"
#include "por/UnitNesting.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TriggerSamples;
using TestSupport::CatalogueMessageIs;
using TestSupport::ErrorIs;
using TestSupport::TraceLevelRecordIs;

namespace
{
    struct RegistrySetup
    {
        RegistrySetup()
            : timestamp(Dml::IncrementalTimestamp::Create(100)), registry(timestamp, Factory(), *memory.patterns)
        {
        }

        boost::shared_ptr<Dml::Timestamp> timestamp;
        MemoryStore memory;
        Dml::CentralTriggerRegistry registry;
    };

    // Names each trigger it is shown; fails at a chosen visit.
    class NamingVisitor : public Dml::TriggerVisitor
    {
    public:
        explicit NamingVisitor(int failAt = 0, const Common::Error& failure = Common::Error())
            : m_failAt(failAt), m_failure(failure)
        {
        }

        JobPtr Visit(Dml::ObjectPattern&, Dml::Trigger& trigger, Async::ActionHandler& handler) override
        {
            seen.push_back(&trigger);
            if (static_cast<int>(seen.size()) == m_failAt)
                return Async::CompleteWithError(handler, m_failure);
            return Async::CompleteWithSuccess(handler);
        }

        std::vector<Dml::Trigger*> seen;

    private:
        int m_failAt;
        Common::Error m_failure;
    };

    TEST(CentralTriggerRegistryTest, IndicesStartAtOneAndAreNeverHandedOutTwice)
    {
        RegistrySetup setup;
        ScriptedTrigger trigger;
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        std::uint32_t third = 0;
        ASSERT_TRUE(RegisterTrigger(setup.registry, trigger, first).IsEmpty());
        ASSERT_TRUE(RegisterTrigger(setup.registry, trigger, second).IsEmpty());
        EXPECT_EQ(1U, first);
        EXPECT_EQ(2U, second);

        EXPECT_TRUE(UnregisterTrigger(setup.registry, 1).IsEmpty());
        ASSERT_TRUE(RegisterTrigger(setup.registry, trigger, third).IsEmpty());
        EXPECT_EQ(3U, third);
    }

    TEST(CentralTriggerRegistryTest, UnregisteringAnIndexNoRecordHasFails)
    {
        RegistrySetup setup;
        ScriptedTrigger first;
        ScriptedTrigger second;
        std::uint32_t index = 0;
        ASSERT_TRUE(RegisterTrigger(setup.registry, first, index).IsEmpty());
        ASSERT_TRUE(RegisterTrigger(setup.registry, second, index).IsEmpty());

        EXPECT_TRUE(UnregisterTrigger(setup.registry, 1).IsEmpty());
        for (std::uint32_t unknown : {1U, 0U, 7U})
        {
            // The locked operation's error is the job's.
            EXPECT_THAT(UnregisterTrigger(setup.registry, unknown),
                TestSupport::ChainIs(ErrorIs(Dml::kTriggerNotRegisteredCode,
                    CatalogueMessageIs(Common::Msg::DmlTriggerNotRegistered), TraceLevelRecordIs(1))))
                << unknown;
        }
        // The other registration is untouched.
        NamingVisitor visitor;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return setup.registry.Visit(visitor, h); }).IsEmpty());
        EXPECT_EQ((std::vector<Dml::Trigger*>{&second}), visitor.seen);
    }

    TEST(CentralTriggerRegistryTest, SpecificationWithoutSelectionIsRefusedBeforeAnythingIsRecorded)
    {
        RegistrySetup setup;
        ScriptedTrigger trigger;
        std::uint32_t index = 77;
        const Dml::ViewSpec noSelection(SharedUnit(), Share(Comp()));
        EXPECT_THAT(
            Done([&](Async::ActionHandler& h) { return setup.registry.Register(noSelection, trigger, index, h); }),
            TestSupport::ChainIs(ErrorIs(Dml::kNoPatternCode,
                CatalogueMessageIs(Common::Msg::DmlInvalidViewSpecificationNoPattern), TraceLevelRecordIs(1))));
        EXPECT_EQ(77U, index);

        // Too deep to be copied: the copy's error, through the handler.
        const Dml::ViewSpec tooDeep(Share(InArrays(Nil(), Por::kMaxUnitNesting + 1)), SharedUnit());
        EXPECT_THAT(Done([&](Async::ActionHandler& h) { return setup.registry.Register(tooDeep, trigger, index, h); }),
            TestSupport::ChainIs(ErrorIs(Por::kOutOfRangeCode)));
        EXPECT_EQ(77U, index);

        ASSERT_TRUE(RegisterTrigger(setup.registry, trigger, index).IsEmpty());
        EXPECT_EQ(1U, index);
        NamingVisitor visitor;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return setup.registry.Visit(visitor, h); }).IsEmpty());
        EXPECT_EQ(1U, visitor.seen.size());
    }

    TEST(CentralTriggerRegistryTest, VisitsInRegistrationOrderAndStopsAtTheFirstFailure)
    {
        RegistrySetup setup;
        NamingVisitor none;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return setup.registry.Visit(none, h); }).IsEmpty());
        EXPECT_TRUE(none.seen.empty());

        ScriptedTrigger a;
        ScriptedTrigger b;
        std::uint32_t index = 0;
        // The same trigger twice is two registrations.
        ASSERT_TRUE(RegisterTrigger(setup.registry, a, index).IsEmpty());
        ASSERT_TRUE(RegisterTrigger(setup.registry, b, index, Comp(Prop("group", Val(1U)))).IsEmpty());
        ASSERT_TRUE(RegisterTrigger(setup.registry, a, index).IsEmpty());

        NamingVisitor all;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return setup.registry.Visit(all, h); }).IsEmpty());
        EXPECT_EQ((std::vector<Dml::Trigger*>{&a, &b, &a}), all.seen);

        const Common::Error failure(0x1234ULL, 0xFC7777);
        NamingVisitor failing(2, failure);
        EXPECT_THAT(Done([&](Async::ActionHandler& h) { return setup.registry.Visit(failing, h); }),
            TestSupport::ChainIs(ErrorIs(0xFC7777U, TestSupport::LineTagIs(0x1234ULL))));
        EXPECT_EQ((std::vector<Dml::Trigger*>{&a, &b}), failing.seen);
    }

    TEST(CentralTriggerRegistryTest, RegistrationWaitsForARunningProcessing)
    {
        RegistrySetup setup;
        TestSupport::ManualAction held;
        ScriptedTrigger waiting(0x7E57000000000002ULL,
            [&held](const Seen&, Dml::TriggerContext&, Async::ActionHandler& h) { return held.Execute(h); });
        std::uint32_t index = 0;
        ASSERT_TRUE(RegisterTrigger(setup.registry, waiting, index).IsEmpty());

        TransactionPtr transaction = setup.memory.Begin();
        Dml::MessageRetranslator batch;
        batch.Consume(Dml::Message(SharedUnit(), Share(Object(1, 0, 10))));
        TestSupport::RecordingHandler processed;
        JobPtr processing = setup.registry.Process(batch, *transaction, processed);
        ASSERT_TRUE(held.IsStarted());

        ScriptedTrigger later;
        const Dml::ViewSpec spec(Share(Comp()), SharedUnit());
        std::uint32_t laterIndex = 0;
        TestSupport::RecordingHandler registered;
        const JobPtr registration = setup.registry.Register(spec, later, laterIndex, registered);
        EXPECT_FALSE(registered.IsCompleted());

        held.Complete();
        EXPECT_TRUE(processed.IsCompleted());
        EXPECT_TRUE(processed.GetResult().IsEmpty());
        // The processing job still holds the registry.
        EXPECT_FALSE(registered.IsCompleted());
        processing.reset();
        EXPECT_TRUE(registered.IsCompleted());
        EXPECT_EQ(2U, laterIndex);
    }

    TEST(CentralTriggerRegistryTest, AKeptRegistrationJobHoldsNothing)
    {
        RegistrySetup setup;
        ScriptedTrigger trigger;
        const Dml::ViewSpec spec(Share(Comp()), SharedUnit());
        std::uint32_t index = 0;
        TestSupport::RecordingHandler registered;
        const JobPtr registration = setup.registry.Register(spec, trigger, index, registered);
        TestSupport::RecordingHandler unregistered;
        const JobPtr deregistration = setup.registry.Unregister(5, unregistered);
        ASSERT_TRUE(registered.IsCompleted());
        ASSERT_TRUE(unregistered.IsCompleted());

        TransactionPtr transaction = setup.memory.Begin();
        Dml::MessageRetranslator batch;
        batch.Consume(Dml::Message(SharedUnit(), Share(Object(1, 0, 10))));
        TestSupport::RecordingHandler processed;
        const JobPtr processing = setup.registry.Process(batch, *transaction, processed);
        EXPECT_TRUE(processed.IsCompleted());
        EXPECT_EQ("+1.10;", trigger.Calls());
    }
}
