#include "dml/triggers/TriggerSamples.h"

#include "async/ExecuteWork.h"
#include "async/Work.h"
#include "common/AsyncService.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace TriggerSamples;

namespace
{
    const std::uint32_t kFanOut = 24;
    const std::uint32_t kCompanionOffset = 1000;

    // Registers objects id + 1 .. id + kFanOut of group 2, one after another.
    JobPtr FanOut(const Seen& seen, Dml::TriggerContext& context, Async::ActionHandler& h)
    {
        const std::uint32_t id = IdOf(*seen.after);
        for (std::uint32_t i = 1; i <= kFanOut; ++i)
        {
            const UnitPtr object = Object(id + i, 2, 0);
            TestSupport::RecordingHandler registered;
            const JobPtr job = context.GetObjectRegistry().Register(*object, registered);
            if (!registered.WaitForCompletion() || !registered.GetResult().Succeeded())
                return Async::CompleteWithError(h, registered.GetResult());
        }
        return Async::CompleteWithSuccess(h);
    }

    // On a pool thread: reads what the commit sees, registers a companion
    // of group 3 and raises the created object's score.
    JobPtr WriteFromPool(const Seen& seen, Dml::TriggerContext& context, Async::ActionHandler& h)
    {
        if (seen.before)
            return Async::CompleteWithSuccess(h);
        const std::uint32_t id = IdOf(*seen.after);
        auto write = [id, &context]() -> Common::Error {
            ReportText stored;
            TestSupport::RecordingHandler read;
            const Dml::ViewSpec all(Share(Comp()), SharedUnit());
            const JobPtr reading = context.GetInformationDesk().Report(all, stored, read);
            if (!read.WaitForCompletion() || !read.GetResult().Succeeded())
                return read.GetResult();

            const UnitPtr companion = Object(id + kCompanionOffset, 3, 0);
            TestSupport::RecordingHandler registered;
            const JobPtr registering = context.GetObjectRegistry().Register(*companion, registered);
            if (!registered.WaitForCompletion() || !registered.GetResult().Succeeded())
                return registered.GetResult();

            const UnitPtr key = Key(id);
            const UnitPtr patch = Patch(id, 0, 1);
            TestSupport::RecordingHandler updated;
            const JobPtr updating = context.GetObjectRegistry().Update(*key, *patch, updated);
            if (!updated.WaitForCompletion())
                return Common::Error(0x1ULL, 0xFC7777);
            return updated.GetResult();
        };
        std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<decltype(write)>(write));
        return Async::ExecuteWork(*Common::GetAsyncService(), work, h);
    }

    TEST(TriggerWavesConcurrencyTest, OneWavesTriggersWriteFromPoolThreads)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 4);
        TriggerSetup setup;
        ScriptedTrigger fanOut(0x7E57000000000051ULL, FanOut);
        ScriptedTrigger poolWriter(0x7E57000000000052ULL, WriteFromPool);
        ScriptedTrigger companions;
        setup.Add(fanOut, Comp(Prop("group", Val(1U))));
        setup.Add(poolWriter, Comp(Prop("group", Val(2U))));
        setup.Add(companions, Comp(Prop("group", Val(3U))));
        ViewRecord record;
        ASSERT_TRUE(Attach(*setup.gateway, record).IsEmpty());

        const std::uint32_t kRounds = 4;
        for (std::uint32_t round = 0; round < kRounds; ++round)
        {
            const std::uint32_t first = round * 100 + 1;
            const Common::Error result = setup.Register(first, 1, 0);
            ASSERT_TRUE(result.IsEmpty()) << TestSupport::ResultName(result);

            // Wave 1 the batch, wave 2 the fanned-out objects in parallel,
            // wave 3 their companions and raised scores.
            TestSupport::MessageCollector changes;
            TestSupport::RecordingHandler read;
            const JobPtr reading = record.dynamicReader->Read(changes, read);
            ASSERT_TRUE(read.WaitForCompletion());
            ASSERT_EQ(1 + 3 * kFanOut, changes.messages.size());
            EXPECT_EQ("->" + std::to_string(first) + ".0;", Describe({changes.messages[0]}));
        }
        EXPECT_EQ(static_cast<int>(kRounds * kFanOut), companions.Count());
        EXPECT_EQ(static_cast<int>(kRounds * 2 * kFanOut), poolWriter.Count());

        std::string expected;
        for (std::uint32_t round = 0; round < kRounds; ++round)
        {
            const std::uint32_t first = round * 100 + 1;
            expected += std::to_string(first) + ".0;";
            for (std::uint32_t i = 1; i <= kFanOut; ++i)
                expected += std::to_string(first + i) + ".1;";
        }
        for (std::uint32_t round = 0; round < kRounds; ++round)
        {
            for (std::uint32_t i = 1; i <= kFanOut; ++i)
                expected += std::to_string(round * 100 + 1 + i + kCompanionOffset) + ".0;";
        }
        EXPECT_EQ(expected, setup.Stored());
    }
}
