#include "dml/triggers/TriggerSamples.h"

#include "dml/store/TracingTransaction.h"
#include "dml/triggers/TriggerWaves.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

using namespace TriggerSamples;
using TestSupport::CatalogueMessageIs;
using TestSupport::ErrorIs;
using TestSupport::TraceLevelRecordIs;

namespace
{
    const std::uint32_t kTriggerFailureCode = 0xFC7777;

    std::int64_t StampOf(const SharedUnit& object)
    {
        return Por::Util::GetUnitValue<long long>(Por::Util::GetProperty(*object, "DmlTimeStamp").GetUnit());
    }

    // Objects up to id 9 create the next one: waves 1 to 9 change something,
    // wave 10 nothing.
    ScriptedTrigger::Behaviour CreateNextUpTo(std::uint32_t last)
    {
        return [last](const Seen& seen, Dml::TriggerContext& context, Async::ActionHandler& h) {
            const std::uint32_t id = IdOf(*seen.after);
            if (seen.before || id >= last)
                return Async::CompleteWithSuccess(h);
            return RegisterThrough(context, Object(id + 1, 0, static_cast<std::int32_t>(id + 1)), h);
        };
    }

    // Raises the score of every object it sees created or changed.
    JobPtr RaiseScore(const Seen& seen, Dml::TriggerContext& context, Async::ActionHandler& h)
    {
        const std::uint32_t id = IdOf(*seen.after);
        const std::int32_t score = static_cast<std::int32_t>(ScoreOf(seen.after));
        return UpdateThrough(context, Key(id), Patch(id, score, score + 1), h);
    }

    TEST(TriggerWavesTest, WithoutTriggersTheCommitGoesThrough)
    {
        TriggerSetup setup;
        ViewRecord record;
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());
        EXPECT_TRUE(setup.Register(1, 0, 10).IsEmpty());
        EXPECT_EQ("1.10;", setup.Stored());
        EXPECT_EQ("->1.10;", Changes(record));
    }

    TEST(TriggerWavesTest, CompanionCreationIsCommittedAndPublishedAfterItsCause)
    {
        TriggerSetup setup;
        ScriptedTrigger observer;
        ScriptedTrigger companion(0x7E57000000000041ULL, CreateCompanion(100, 2));
        setup.Add(observer);
        setup.Add(companion, Comp(Prop("group", Val(1U))));
        ViewRecord record;
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());

        EXPECT_TRUE(setup.Register(1, 1, 10).IsEmpty());
        // Wave 1 the batch, wave 2 the companion, which no trigger changes.
        EXPECT_EQ("+1.10;+101.10;", observer.Calls());
        EXPECT_EQ("+1.10;", companion.Calls());
        EXPECT_EQ("1.10;101.10;", setup.Stored());
        EXPECT_EQ("->1.10;->101.10;", Changes(record));
    }

    TEST(TriggerWavesTest, TriggerChangesAreStamped)
    {
        TriggerSetup setup;
        ScriptedTrigger companion(0x7E57000000000042ULL, CreateCompanion(100, 2));
        setup.Add(companion, Comp(Prop("group", Val(1U))));
        ViewRecord record;
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());
        EXPECT_TRUE(setup.Register(1, 1, 10).IsEmpty());

        TestSupport::MessageCollector changes;
        TestSupport::RecordingHandler handler;
        const JobPtr job = record.dynamicReader->Read(changes, handler);
        ASSERT_EQ(2U, changes.messages.size());
        EXPECT_EQ(101, StampOf(changes.messages[0].after));
        EXPECT_EQ(102, StampOf(changes.messages[1].after));
    }

    TEST(TriggerWavesTest, ChainActiveInNineWavesSucceedsAfterTen)
    {
        TriggerSetup setup;
        ScriptedTrigger observer;
        ScriptedTrigger chain(0x7E57000000000043ULL, CreateNextUpTo(10));
        setup.Add(observer);
        setup.Add(chain);
        EXPECT_TRUE(setup.Register(1, 0, 1).IsEmpty());
        EXPECT_EQ(10, chain.Count());
        // Each wave saw the one change of the wave before, and nothing else.
        EXPECT_EQ("+1.1;+2.2;+3.3;+4.4;+5.5;+6.6;+7.7;+8.8;+9.9;+10.10;", observer.Calls());
        EXPECT_EQ("1.1;2.2;3.3;4.4;5.5;6.6;7.7;8.8;9.9;10.10;", setup.Stored());
    }

    TEST(TriggerWavesTest, PerpetualUpdaterFailsAfterExactlyTenWavesAndNothingIsSeen)
    {
        TriggerSetup setup;
        ASSERT_TRUE(setup.Register(5, 0, 50).IsEmpty());
        ScriptedTrigger updater(0x7E57000000000044ULL, RaiseScore);
        const std::uint32_t index = setup.Add(updater);
        ViewRecord record;
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());

        const Common::Error result = setup.Register(1, 0, 0);
        // Only the commit gateway's job, inside whose call the waves ended,
        // names itself above the waves' error.
        EXPECT_THAT(result,
            TestSupport::ChainIs(TestSupport::GatewayJobRecord(),
                ErrorIs(Dml::kCyclicModificationCode, CatalogueMessageIs(Common::Msg::DmlCyclicModificationPrevented),
                    TraceLevelRecordIs(1))));
        EXPECT_EQ(10, updater.Count());
        EXPECT_EQ(
            "+1.0;~1.0>1.1;~1.1>1.2;~1.2>1.3;~1.3>1.4;~1.4>1.5;~1.5>1.6;~1.6>1.7;~1.7>1.8;~1.8>1.9;", updater.Calls());
        EXPECT_EQ("5.50;", setup.Stored());
        EXPECT_EQ("waiting", Changes(record));

        // Neither the registry nor the commit gateway was kept.
        EXPECT_TRUE(UnregisterTrigger(setup.registry, index).IsEmpty());
        EXPECT_TRUE(setup.Register(1, 0, 0).IsEmpty());
        EXPECT_EQ("->1.0;", Changes(record));
    }

    TEST(TriggerWavesTest, StampOnlyPatchStartsNoWave)
    {
        TriggerSetup setup;
        ScriptedTrigger observer;
        ScriptedTrigger stamper(
            0x7E57000000000045ULL, [](const Seen& seen, Dml::TriggerContext& context, Async::ActionHandler& h) {
                const std::uint32_t id = IdOf(*seen.after);
                UnitPtr before = Object(id, 1, 10);
                UnitPtr after = Object(id, 1, 10);
                AddProperty(*before, Prop("DmlTimeStamp", Val<long long>(1)));
                AddProperty(*after, Prop("DmlTimeStamp", Val<long long>(2)));
                return UpdateThrough(context, Key(id), Por::Util::MakePackedDiff(*before, *after, Factory()), h);
            });
        setup.Add(observer);
        setup.Add(stamper, Comp(Prop("group", Val(1U))));
        ViewRecord record;
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());

        EXPECT_TRUE(setup.Register(1, 1, 10).IsEmpty());
        EXPECT_EQ("+1.10;", observer.Calls());
        EXPECT_EQ(1, stamper.Count());
        EXPECT_EQ("->1.10;", Changes(record));
        // Only the batch's object used a stamp.
        EXPECT_EQ(102, setup.timestamp->Next());
    }

    TEST(TriggerWavesTest, EachWaveSeesOnlyTheChangesOfTheWaveBefore)
    {
        MemoryStore memory;
        const boost::shared_ptr<Dml::Timestamp> timestamp = Dml::IncrementalTimestamp::Create(100);
        Dml::CentralTriggerRegistry registry(timestamp, Factory(), *memory.patterns);
        ScriptedTrigger observer;
        ScriptedTrigger companion(0x7E57000000000046ULL, CreateCompanion(100, 2));
        ScriptedTrigger secondWave;
        std::uint32_t index = 0;
        ASSERT_TRUE(RegisterTrigger(registry, observer, index).IsEmpty());
        ASSERT_TRUE(RegisterTrigger(registry, companion, index, Comp(Prop("group", Val(1U)))).IsEmpty());
        ASSERT_TRUE(RegisterTrigger(registry, secondWave, index, Comp(Prop("group", Val(2U)))).IsEmpty());

        // A batch of three changes, two of which make companions.
        TransactionPtr inner = memory.Begin();
        Dml::TracingTransaction batch(*inner, Factory());
        ASSERT_TRUE(CreateIn(batch, *Object(1, 1, 10)).IsEmpty());
        ASSERT_TRUE(CreateIn(batch, *Object(2, 0, 20)).IsEmpty());
        ASSERT_TRUE(CreateIn(batch, *Object(3, 1, 30)).IsEmpty());
        Dml::MessageRetranslator modifications;
        batch.Read(modifications);

        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return registry.Process(modifications, batch, h); }).IsEmpty());
        EXPECT_EQ("+1.10;+2.20;+3.30;+101.10;+103.30;", observer.Calls());
        EXPECT_EQ("+101.10;+103.30;", secondWave.Calls());
        // Everything went into the commit's transaction.
        EXPECT_EQ("->1.10;->2.20;->3.30;->101.10;->103.30;", Describe(batch));
    }

    TEST(TriggerWavesTest, EmptyBatchCallsNoTrigger)
    {
        MemoryStore memory;
        Dml::CentralTriggerRegistry registry(Dml::IncrementalTimestamp::Create(100), Factory(), *memory.patterns);
        ScriptedTrigger observer;
        std::uint32_t index = 0;
        ASSERT_TRUE(RegisterTrigger(registry, observer, index).IsEmpty());
        TransactionPtr transaction = memory.Begin();
        Dml::MessageRetranslator nothing;
        EXPECT_TRUE(
            Done([&](Async::ActionHandler& h) { return registry.Process(nothing, *transaction, h); }).IsEmpty());
        EXPECT_EQ(0, observer.Count());
    }

    TEST(TriggerWavesTest, CancellingAProcessingCancelsTheRunningTrigger)
    {
        MemoryStore memory;
        Dml::CentralTriggerRegistry registry(Dml::IncrementalTimestamp::Create(100), Factory(), *memory.patterns);
        TestSupport::ManualAction held(true);
        ScriptedTrigger waiting(0x7E5700000000004BULL,
            [&held](const Seen&, Dml::TriggerContext&, Async::ActionHandler& h) { return held.Execute(h); });
        std::uint32_t index = 0;
        ASSERT_TRUE(RegisterTrigger(registry, waiting, index).IsEmpty());

        TransactionPtr transaction = memory.Begin();
        Dml::MessageRetranslator batch;
        batch.Consume(Dml::Message(SharedUnit(), Share(Object(1, 0, 10))));
        TestSupport::RecordingHandler running;
        JobPtr processing = registry.Process(batch, *transaction, running);
        ASSERT_TRUE(held.IsStarted());
        // A second processing waits for the registry; cancelled there, it
        // runs no trigger.
        TestSupport::RecordingHandler queued;
        const JobPtr waitingJob = registry.Process(batch, *transaction, queued);
        waitingJob->Cancel();
        ASSERT_TRUE(queued.IsCompleted());
        EXPECT_THAT(queued.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));

        processing->Cancel();
        ASSERT_TRUE(running.IsCompleted());
        EXPECT_EQ(1, held.GetCancelCount());
        // The cancelled trigger's result is decorated as any failure of it.
        EXPECT_THAT(running.GetResult(),
            TestSupport::ChainIs(TestSupport::DescriptionIs(waiting.GetTag(), u"scripted trigger"), Async::kCancelledCode));
        EXPECT_EQ(1, waiting.Count());
        processing.reset();
        EXPECT_TRUE(UnregisterTrigger(registry, index).IsEmpty());
    }

    TEST(TriggerWavesTest, FailingTriggerFailsTheCommitWithItsName)
    {
        TriggerSetup setup;
        const Common::Error failure(0x1234ULL, kTriggerFailureCode);
        ScriptedTrigger companion(0x7E57000000000047ULL, CreateCompanion(100, 2));
        ScriptedTrigger failing(0x7E57000000000048ULL, Fail(failure));
        ScriptedTrigger after;
        setup.Add(companion, Comp(Prop("group", Val(1U))));
        setup.Add(failing, Comp(Prop("group", Val(2U))));
        setup.Add(after);
        ViewRecord record;
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());

        const Common::Error result = setup.Register(1, 1, 10);
        // The commit gateway's job, then which trigger failed, then its own
        // error: no layer of the commit path adds a record.
        EXPECT_THAT(result,
            TestSupport::ChainIs(TestSupport::GatewayJobRecord(),
                TestSupport::DescriptionIs(failing.GetTag(), u"scripted trigger"),
                ErrorIs(kTriggerFailureCode, TestSupport::LineTagIs(0x1234ULL))));
        EXPECT_EQ(failure.GetRecord(), result.GetSubError().GetSubError().GetRecord());
        // Wave 2 stopped at the failing trigger.
        EXPECT_EQ("+1.10;", after.Calls());
        EXPECT_EQ("", setup.Stored());
        EXPECT_EQ("waiting", Changes(record));
    }

    // Completed after every start has returned, the same failure reaches the
    // commit's caller with the trigger's name alone.
    TEST(TriggerWavesTest, ATriggerFailingLaterFailsTheCommitWithItsNameAlone)
    {
        TriggerSetup setup;
        TestSupport::ManualAction held;
        ScriptedTrigger failing(0x7E5700000000004CULL,
            [&held](const Seen&, Dml::TriggerContext&, Async::ActionHandler& h) { return held.Execute(h); });
        setup.Add(failing);
        const UnitPtr object = Object(1, 1, 10);
        TestSupport::RecordingHandler handler;
        const JobPtr job = setup.gateway->Register(*object, handler);
        ASSERT_TRUE(held.IsStarted());
        EXPECT_FALSE(handler.IsCompleted());
        held.Complete(Common::Error(0x1234ULL, kTriggerFailureCode));
        ASSERT_EQ(1, handler.GetCount());
        EXPECT_THAT(handler.GetResult(),
            TestSupport::ChainIs(TestSupport::DescriptionIs(failing.GetTag(), u"scripted trigger"),
                ErrorIs(kTriggerFailureCode, TestSupport::LineTagIs(0x1234ULL))));
        EXPECT_EQ("", setup.Stored());
    }

    TEST(TriggerWavesTest, TriggerReadsWhatTheCommitSees)
    {
        TriggerSetup setup;
        ASSERT_TRUE(setup.Register(5, 0, 50).IsEmpty());
        ReportText seen;
        ScriptedTrigger reader(
            0x7E57000000000049ULL, [&seen](const Seen&, Dml::TriggerContext& context, Async::ActionHandler& h) {
                const Dml::ViewSpec all(Share(Comp()), SharedUnit());
                return context.GetInformationDesk().Report(all, seen, h);
            });
        setup.Add(reader);
        EXPECT_TRUE(setup.Register(1, 0, 10).IsEmpty());
        EXPECT_THAT(seen.text, testing::AnyOf("1.10;5.50;", "5.50;1.10;"));
    }

    TEST(TriggerWavesTest, RegistrationAskedForDuringAProcessingTakesEffectForLaterCommits)
    {
        TriggerSetup setup;
        ScriptedTrigger late;
        const Dml::ViewSpec all(Share(Comp()), SharedUnit());
        std::uint32_t lateIndex = 0;
        TestSupport::RecordingHandler lateRegistered;
        JobPtr lateRegistration;
        ScriptedTrigger registering(
            0x7E5700000000004AULL, [&](const Seen&, Dml::TriggerContext&, Async::ActionHandler& h) {
                if (!lateRegistration)
                    lateRegistration = setup.registry.Register(all, late, lateIndex, lateRegistered);
                return Async::CompleteWithSuccess(h);
            });
        setup.Add(registering);

        EXPECT_TRUE(setup.Register(1, 0, 10).IsEmpty());
        EXPECT_TRUE(lateRegistered.IsCompleted());
        EXPECT_EQ(2U, lateIndex);
        EXPECT_EQ(0, late.Count());

        EXPECT_TRUE(setup.Register(2, 0, 20).IsEmpty());
        EXPECT_EQ("+2.20;", late.Calls());
    }

    TEST(TriggerWavesTest, AKeptRegistrationJobBlocksNoCommit)
    {
        TriggerSetup setup;
        ScriptedTrigger observer;
        const Dml::ViewSpec all(Share(Comp()), SharedUnit());
        std::uint32_t index = 0;
        TestSupport::RecordingHandler registered;
        const JobPtr kept = setup.registry.Register(all, observer, index, registered);
        ASSERT_TRUE(registered.IsCompleted());
        TestSupport::RecordingHandler unregistered;
        const JobPtr keptToo = setup.registry.Unregister(9, unregistered);
        ASSERT_TRUE(unregistered.IsCompleted());

        EXPECT_TRUE(setup.Register(1, 0, 10).IsEmpty());
        EXPECT_EQ("+1.10;", observer.Calls());
    }
}
