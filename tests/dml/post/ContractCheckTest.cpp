#include "dml/post/HandleSamples.h"

#include "dml/post/ContractCheck.h"
#include "dml/store/Errors.h"
#include "por/UnitNesting.h"
#include "por/ViewDecorators.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"
#include "support/TraceCapture.h"

#include <gmock/gmock.h>

#include <boost/make_shared.hpp>

namespace
{
    using namespace HandleSamples;
    using testing::HasSubstr;
    using testing::Not;
    using TestSupport::ErrorIs;

    const char kStandInBacktrace[] = "host stand-in backtrace";

    std::string Printed(const Por::View::Unit& unit) { return Narrow(Por::Util::PrintUnit(unit)); }

    std::string Argument(const std::string& name, const std::string& printed)
    {
        return "'" + name + "' :\n" + printed + "\n";
    }

    std::string Report(
        const std::string& operation, const std::string& name, const std::string& context, const std::string& backtrace)
    {
        return "Dml operation '" + operation + "' object '" + name + "' is out of date. Context is:\n" + context +
            "\nBacktrace is:\n" + backtrace;
    }

    // A contract-check layer over a registry that holds every call.
    struct CheckedRegistry
    {
        CheckedRegistry()
            : inner(boost::make_shared<RecordingRegistry>()), layer(Dml::CreateContractCheckRegistry(inner, Factory()))
        {
            inner->SetHold(true);
        }

        boost::shared_ptr<RecordingRegistry> inner;
        boost::shared_ptr<Dml::ObjectRegistry> layer;
    };

    TEST(ContractCheck, IsEnabledOnlyWhenTheHostSaysSo)
    {
        EXPECT_FALSE(Dml::IsContractCheckEnabled());
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Inline);
        EXPECT_FALSE(Dml::IsContractCheckEnabled());
        service->SetContractChecksEnabled(true);
        EXPECT_TRUE(Dml::IsContractCheckEnabled());
    }

    TEST(ContractCheck, AKeyDestroyedBeforeCompletionGivesOneTraceOfTheExactText)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Inline);
        service->SetContractChecksEnabled(true);
        CheckedRegistry registry;
        TestSupport::TraceCapture capture(true);
        UnitPtr key = Key(7);
        const UnitPtr patch = Patch(7, 1, 2);
        const std::string context = Argument("patch", Printed(*patch)) + Argument("key", Printed(*key));

        TestSupport::RecordingHandler handler;
        const JobPtr job = registry.layer->Update(*key, *patch, handler);
        const std::vector<RecordingRegistry::Call> calls = registry.inner->GetCalls();
        ASSERT_EQ(calls.size(), 1U);
        // The inner registry works on copies, key first as Update takes them.
        EXPECT_NE(calls[0].units[0], key.get());
        EXPECT_NE(calls[0].units[1], patch.get());
        EXPECT_EQ(calls[0].printed[0], Printed(*key));
        EXPECT_EQ(calls[0].printed[1], Printed(*patch));

        key.reset();
        registry.inner->CompleteHeld(Common::Error(0x99, 0xFC001B));
        ASSERT_EQ(handler.GetCount(), 1);
        EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(ErrorIs(0xFC001B, TestSupport::LineTagIs(0x99))));

        const std::vector<TestSupport::CapturedTrace> traces = capture.Take();
        ASSERT_EQ(traces.size(), 1U);
        EXPECT_EQ(traces[0].level, 4);
        EXPECT_THAT(traces[0].error, ErrorIs(Dml::kFailureCode, TestSupport::TraceLevelRecordIs(1)));
        EXPECT_EQ(Narrow(traces[0].error.GetMessage()), Report("update", "key", context, kStandInBacktrace));
    }

    TEST(ContractCheck, ARegisterWhoseObjectGoesAtOnceStillCompletesNormally)
    {
        CheckedRegistry registry;
        TestSupport::TraceCapture capture(true);
        TestSupport::RecordingHandler handler;
        JobPtr job;
        std::string printed;
        {
            const UnitPtr object = Object(3, 1, 9);
            printed = Printed(*object);
            job = registry.layer->Register(*object, handler);
        }
        // The copy outlives the caller's object.
        EXPECT_EQ(Printed(*registry.inner->GetCalls()[0].units[0]), printed);
        registry.inner->CompleteHeld();
        ASSERT_EQ(handler.GetCount(), 1);
        EXPECT_TRUE(handler.GetResult().Succeeded());

        const std::vector<TestSupport::CapturedTrace> traces = capture.Take();
        ASSERT_EQ(traces.size(), 1U);
        // No host service: no backtrace.
        EXPECT_EQ(Narrow(traces[0].error.GetMessage()),
            Report("register", "object", Argument("object", printed), "unavailable"));
    }

    TEST(ContractCheck, LiveArgumentsGiveNoTraceAndTheResultPassesUnchanged)
    {
        CheckedRegistry registry;
        TestSupport::TraceCapture capture(true);
        const UnitPtr key = Key(4);
        const UnitPtr patch = Patch(4, 0, 3);
        TestSupport::RecordingHandler handlers[3];
        registry.layer->Unregister(*key, handlers[0]);
        registry.layer->Update(*key, *patch, handlers[1]);
        registry.layer->Register(*patch, handlers[2]);
        registry.inner->CompleteHeld(Common::Error(0x55, 0xFC0020));
        registry.inner->CompleteHeld();
        registry.inner->CompleteHeld();
        EXPECT_THAT(handlers[0].GetResult(), TestSupport::ChainIs(ErrorIs(0xFC0020, TestSupport::LineTagIs(0x55))));
        EXPECT_TRUE(handlers[1].GetResult().Succeeded());
        EXPECT_TRUE(handlers[2].GetResult().Succeeded());
        EXPECT_TRUE(capture.Take().empty());

        std::vector<std::string> operations;
        for (const RecordingRegistry::Call& call : registry.inner->GetCalls())
            operations.push_back(call.operation);
        EXPECT_EQ(operations, (std::vector<std::string>{"unregister", "update", "register"}));
    }

    TEST(ContractCheck, EachOutOfDateArgumentHasItsReportAndObscuredValuesStayHidden)
    {
        CheckedRegistry registry;
        TestSupport::TraceCapture capture(true);
        UnitPtr key = Key(5);
        UnitPtr patch = Comp(Prop("password", With(Str(u"s3cr3t"), "Obscured", Nil())));
        // A view decorator over the caller's key counts as the caller's unit.
        std::unique_ptr<Por::View::ExcludeTraitUnit> decorated(new Por::View::ExcludeTraitUnit(*key, "None"));
        TestSupport::RecordingHandler handler;
        registry.layer->Update(*decorated, *patch, handler);
        decorated.reset();
        patch.reset();
        registry.inner->CompleteHeld();
        EXPECT_EQ(handler.GetCount(), 1);

        const std::vector<TestSupport::CapturedTrace> traces = capture.Take();
        ASSERT_EQ(traces.size(), 2U);
        EXPECT_THAT(Narrow(traces[0].error.GetMessage()), HasSubstr("'update' object 'patch'"));
        EXPECT_THAT(Narrow(traces[1].error.GetMessage()), HasSubstr("'update' object 'key'"));
        for (const TestSupport::CapturedTrace& trace : traces)
        {
            EXPECT_THAT(Narrow(trace.error.GetMessage()), Not(HasSubstr("s3cr3t")));
            EXPECT_THAT(Narrow(trace.error.GetMessage()), HasSubstr("***"));
        }
    }

    TEST(ContractCheck, AnArgumentThatCannotBeCopiedLeavesNoCheckBehind)
    {
        CheckedRegistry registry;
        const UnitPtr deep = InArrays(Nil(), Por::kMaxUnitNesting + 1);
        TestSupport::RecordingHandler handler;
        EXPECT_THAT(TestSupport::ThrownError([&] { registry.layer->Register(*deep, handler); }), ErrorIs(0xFA000F));
        EXPECT_FALSE(handler.IsCompleted());
        EXPECT_TRUE(registry.inner->GetCalls().empty());
    }
}
