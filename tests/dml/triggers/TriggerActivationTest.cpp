#include "dml/triggers/TriggerSamples.h"

#include "dml/post/InformationDesk.h"
#include "dml/store/TransactionBridge.h"
#include "dml/triggers/TriggerActivation.h"
#include "support/ErrorCode.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

using namespace TriggerSamples;
using TestSupport::ErrorIs;
using TestSupport::LineTagIs;
using TestSupport::MessageIs;

namespace
{
    const std::uint32_t kTriggerFailureCode = 0xFC7777;

    // Reads and writes through one memory store transaction.
    class StoreContext : public Dml::TriggerContext
    {
    public:
        explicit StoreContext(MemoryStore& memory)
            : m_transaction(memory.Begin()), m_bridge(*m_transaction), m_desk(*m_transaction, Factory())
        {
        }

        Dml::ObjectRegistry& GetObjectRegistry() override { return m_bridge; }
        Dml::InformationDesk& GetInformationDesk() override { return m_desk; }

    private:
        TransactionPtr m_transaction;
        Dml::TransactionBridge m_bridge;
        Dml::TransactionInformationDesk m_desk;
    };

    struct ActivationSetup
    {
        ActivationSetup()
            : registry(Dml::IncrementalTimestamp::Create(100), Factory(), *memory.patterns),
              context(memory),
              consumer(registry, context)
        {
        }

        void Add(Dml::Trigger& trigger, UnitPtr selection = Comp())
        {
            std::uint32_t index = 0;
            ASSERT_TRUE(RegisterTrigger(registry, trigger, index, selection).IsEmpty());
        }

        Common::Error Consume(const Dml::Message& message)
        {
            return Done([&](Async::ActionHandler& h) { return consumer.Consume(message, h); });
        }

        MemoryStore memory;
        Dml::CentralTriggerRegistry registry;
        StoreContext context;
        Dml::TriggerActivatingConsumer consumer;
    };

    // Group 1 is the trigger's view; the images score 10 before and 20 after.
    struct DispatchCase
    {
        int beforeGroup; // 0: no image
        int afterGroup;
        const char* call;
    };

    const DispatchCase kDispatchCases[] = {
        {0, 1, "+1.20;"},
        {0, 2, ""},
        {1, 1, "~1.10>1.20;"},
        {1, 2, "-1.10;"},
        {2, 1, "+1.20;"},
        {2, 2, ""},
        {1, 0, "-1.10;"},
        {2, 0, ""},
    };

    SharedUnit Image(int group, std::int32_t score)
    {
        if (group == 0)
            return SharedUnit();
        return Share(Object(1, static_cast<std::uint32_t>(group), score));
    }

    TEST(TriggerActivationTest, TriggerSeesItsViewOfTheChange)
    {
        for (const DispatchCase& c : kDispatchCases)
        {
            ActivationSetup setup;
            ScriptedTrigger trigger;
            setup.Add(trigger, Comp(Prop("group", Val(1U))));
            EXPECT_TRUE(setup.Consume(Dml::Message(Image(c.beforeGroup, 10), Image(c.afterGroup, 20))).IsEmpty());
            EXPECT_EQ(c.call, trigger.Calls()) << c.beforeGroup << ">" << c.afterGroup;
        }
    }

    TEST(TriggerActivationTest, TriggersOfOneMessageRunOneAfterAnother)
    {
        ActivationSetup setup;
        TestSupport::ManualAction held;
        ScriptedTrigger first(0x7E57000000000011ULL,
            [&held](const Seen&, Dml::TriggerContext&, Async::ActionHandler& h) { return held.Execute(h); });
        ScriptedTrigger second;
        ScriptedTrigger outside;
        setup.Add(first);
        setup.Add(outside, Comp(Prop("group", Val(5U))));
        setup.Add(second);

        TestSupport::RecordingHandler handler;
        JobPtr job;
        {
            // The job works on its own copy of the message.
            const Dml::Message message(SharedUnit(), Image(1, 20));
            job = setup.consumer.Consume(message, handler);
        }
        EXPECT_EQ("+1.20;", first.Calls());
        EXPECT_EQ("", second.Calls());
        EXPECT_FALSE(handler.IsCompleted());

        held.Complete();
        EXPECT_EQ("+1.20;", second.Calls());
        EXPECT_EQ("", outside.Calls());
        ASSERT_TRUE(handler.IsCompleted());
        EXPECT_TRUE(handler.GetResult().IsEmpty());
    }

    TEST(TriggerActivationTest, FailingTriggerIsNamedAndEndsTheWalk)
    {
        TestSupport::TraceCapture traces(true);
        ActivationSetup setup;
        const Common::Error failure(0x1234ULL, kTriggerFailureCode);
        ScriptedTrigger first(0x7E57000000000021ULL, Fail(failure));
        ScriptedTrigger second;
        setup.Add(first);
        setup.Add(second);

        const Common::Error result = setup.Consume(Dml::Message(SharedUnit(), Image(1, 20)));
        EXPECT_EQ("+1.20;", first.Calls());
        EXPECT_EQ("", second.Calls());

        // Which trigger failed, then its own error; the walk adds nothing.
        EXPECT_THAT(result, TestSupport::ChainIs(TestSupport::DescriptionIs(first.GetTag(), u"scripted trigger"),
                                ErrorIs(kTriggerFailureCode, LineTagIs(0x1234ULL))));
        EXPECT_EQ(failure.GetRecord(), result.GetSubError().GetRecord());

        std::vector<Common::Error> traced;
        for (const TestSupport::CapturedTrace& trace : traces.Take())
        {
            if (trace.level == Common::kTraceError)
                traced.push_back(trace.error);
        }
        ASSERT_EQ(1U, traced.size());
        EXPECT_THAT(traced[0], ErrorIs(Async::kDescriptionCode, LineTagIs(first.GetTag())));
        EXPECT_THAT(traced[0], TestSupport::ChainIs((std::vector<std::uint32_t>{Async::kDescriptionCode, kTriggerFailureCode})));
    }

    TEST(TriggerActivationTest, DecoratingLeavesSuccessAndTheCausesChainAsTheyWere)
    {
        ScriptedTrigger trigger(0x7E57000000000031ULL);
        EXPECT_TRUE(Dml::DecorateTriggerError(Common::Error(), trigger).IsEmpty());
        const Common::Error codeZero(0x1ULL, 0U);
        EXPECT_EQ(codeZero.GetRecord(), Dml::DecorateTriggerError(codeZero, trigger).GetRecord());

        const Common::Error cause(0x2ULL, 0xFC0002);
        Common::Error chained(0x3ULL, kTriggerFailureCode);
        chained.SetSubError(cause);
        const Common::Error decorated = Dml::DecorateTriggerError(chained, trigger);
        EXPECT_THAT(decorated, TestSupport::ChainIs((std::vector<std::uint32_t>{Async::kDescriptionCode, kTriggerFailureCode, 0xFC0002})));
        EXPECT_THAT(decorated, LineTagIs(trigger.GetTag()));
        EXPECT_THAT(chained, TestSupport::ChainIs((std::vector<std::uint32_t>{kTriggerFailureCode, 0xFC0002})));
    }

    TEST(TriggerActivationTest, MessageOutsideEveryViewCallsNoTrigger)
    {
        ActivationSetup setup;
        ScriptedTrigger trigger;
        setup.Add(trigger, Comp(Prop("group", Val(1U))));
        EXPECT_TRUE(setup.Consume(Dml::Message(Image(3, 10), Image(4, 20))).IsEmpty());
        EXPECT_TRUE(setup.Consume(Dml::Message()).IsEmpty());
        EXPECT_EQ(0, trigger.Count());
    }
}
