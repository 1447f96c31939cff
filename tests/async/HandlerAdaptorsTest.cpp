/*
 * Checks the adaptors that stand between an action and the handler receiving its result, and the
 * controller that runs an action without a client. The handler tests complete an adaptor directly
 * with a Common::Error, where an empty error means success, and read what the target behind it
 * received. The detach tests hand over a keep-alive list together with an action and count
 * destructions to see when the data is let go. With no client to ask there, failures are read from
 * captured traces.
 */
#include "async/DelegatingActionHandler.h"
#include "async/DetachController.h"
#include "async/EnvironmentPreservingHandler.h"
#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"

#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/ScopedAsyncService.h"
#include "support/TraceCapture.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>

#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;
    using TestSupport::SyncAction;
    using TestSupport::ThrowKind;


    // The code 0x5150 marks the result a test feeds in, so a chain check can tell it from errors
    // added on the way.
    Common::Error Incoming() { return Common::Error(3, 0x5150, "incoming"); }

    using TestSupport::TraceLevelScope;

    TEST(DelegatingActionHandler, TheTemplatesProcessAndForward)
    {
        RecordingHandler target;
        std::vector<std::uint32_t> seen;
        // The function sees the result and returns nothing, so the target must receive the
        // incoming error unchanged, as a chain of one link.
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> custom(
            [&](const Common::Error& r) { seen.push_back(r.GetCode()); }, target);
        custom.Complete(Incoming());
        EXPECT_EQ(seen, std::vector<std::uint32_t>{0x5150});
        EXPECT_THAT(target.GetResult(), TestSupport::ChainIs(0x5150U));

        int calls = 0;
        RecordingHandler onFailure;
        RecordingHandler onSuccess;
        // Both success handlers share the counter but have separate targets: the failure has to
        // reach its target with the counter still at 0.
        Async::Detail::CustomActionSuccessHandler<boost::function<void()>> failing([&] { ++calls; }, onFailure);
        failing.Complete(Incoming());
        EXPECT_EQ(calls, 0) << "the function runs on success only";
        EXPECT_THAT(onFailure.GetResult(), TestSupport::ChainIs(0x5150U));
        Async::Detail::CustomActionSuccessHandler<boost::function<void()>> succeeding([&] { ++calls; }, onSuccess);
        succeeding.Complete(Common::Error());
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onSuccess.IsCompleted());
        EXPECT_TRUE(onSuccess.GetResult().IsEmpty());

        RecordingHandler mapped;
        // Here the function's return value replaces the result. The lambda swaps success and
        // failure, so an empty input must come out as 0x77; a handler that forwarded its input
        // would deliver an empty error.
        Async::Detail::ResultProcessingHandler<std::function<Common::Error(const Common::Error&)>> mapping(
            [](const Common::Error& r) { return r.IsEmpty() ? Common::Error(1, 0x77, "mapped") : Common::Error(); });
        mapping.SetTarget(mapped);
        mapping.Complete(Common::Error());
        EXPECT_THAT(mapped.GetResult(), TestSupport::ChainIs(0x77U));

        // With no target set, completing has nowhere to forward to and must simply return. There
        // is no value to check afterwards.
        Async::DelegatingActionHandler withoutTarget;
        withoutTarget.Complete(Incoming());
    }

    // Whatever the processing throws, the target is completed once, with
    // the incoming result as the cause of what it receives.
    TEST(DelegatingActionHandler, AThrowingProcessingStillCompletesTheTarget)
    {
        struct Case
        {
            const char* name;
            std::function<void()> thrower;
            // Expected chain, outermost error first. A lineTag of 0 means that the tag is not
            // compared for that case.
            std::vector<std::uint32_t> codes;
            std::uint64_t lineTag;
        };
        // A thrown Common::Error stays on top as it is, while other exceptions are turned into an
        // error with a code of their own. For "std" the chain is 0xF90012 with 0x5150 beneath it.
        const Case cases[] = {
            {"error", [] { TestSupport::Throw(ThrowKind::Error, "thrown"); },
                {TestSupport::ThrowingAction::kThrownCode, 0x5150}, TestSupport::ThrowingAction::kThrownTag},
            {"bad_alloc", [] { throw std::bad_alloc(); }, {Common::kOutOfMemoryCode, 0x5150}, 0x10A215B7EBEC6A9DULL},
            {"std", [] { TestSupport::Throw(ThrowKind::StdException, "what text"); }, {0xF90012, 0x5150}, 0},
            {"unknown", [] { TestSupport::Throw(ThrowKind::Unknown, ""); }, {0xF90013, 0x5150}, 0},
        };
        for (const Case& c : cases)
        {
            RecordingHandler target;
            Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> handler(
                [&](const Common::Error&) { c.thrower(); }, target);
            handler.Complete(Incoming());
            ASSERT_EQ(target.GetCount(), 1) << c.name;
            EXPECT_THAT(target.GetResult(), TestSupport::ChainIs(c.codes)) << c.name;
            if (c.lineTag)
            {
                EXPECT_EQ(target.GetResult().GetLineTag(), c.lineTag) << c.name;
            }
        }

        RecordingHandler target;
        // The other adaptor template, and a success coming in: the function runs, throws, and its
        // what() text ends up in the message. With an empty incoming result there is nothing to
        // chain, so one code remains.
        Async::Detail::CustomActionSuccessHandler<boost::function<void()>> handler(
            [] { throw std::runtime_error("callback"); }, target);
        handler.Complete(Common::Error());
        ASSERT_TRUE(target.IsCompleted());
        EXPECT_THAT(target.GetResult(), TestSupport::ChainIs(std::vector<std::uint32_t>{0xF90012})) << "a success adds no cause";
        EXPECT_THAT(target.GetResult(),
            TestSupport::CatalogueMessageIs(
                u"ASYNC: STD exception 'callback' has occurred during handling operation completion."));
    }

    TEST(DelegatingActionHandler, TheOutOfMemoryResultCarriesItsCatalogueText)
    {
        RecordingHandler target;
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> handler(
            [](const Common::Error&) { throw std::bad_alloc(); }, target);
        // An empty result goes in, so the text checked belongs to the out-of-memory error alone.
        handler.Complete(Common::Error());
        EXPECT_THAT(target.GetResult(), TestSupport::CatalogueMessageIs(u"Недостаточно памяти."));
    }

    TEST(EnvironmentPreservingHandler, CompletesInTheEnvironmentOfItsMaker)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Inline);
        const std::uint32_t makerEnvironment = Host::ExecutionService::GetCurrentEnvironmentId();
        std::uint32_t seen = 0;
        std::uint32_t completerOwn = 0;
        std::uint32_t completerAfter = 0;
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> target(
            [&](const Common::Error&) { seen = Host::ExecutionService::GetCurrentEnvironmentId(); });
        // Built on the test thread, whose environment is the one the target has to see later,
        // whichever thread completes the handler.
        Async::EnvironmentPreservingHandler handler(target);
        std::thread completer([&] {
            // Read before and after the completion, on the completing thread itself, to show that
            // the switch lasts no longer than the call.
            completerOwn = Host::ExecutionService::GetCurrentEnvironmentId();
            handler.Complete(Common::Error());
            completerAfter = Host::ExecutionService::GetCurrentEnvironmentId();
        });
        // The join has to come before the checks: the three ids are plain integers written on the
        // other thread.
        completer.join();
        EXPECT_EQ(seen, makerEnvironment);
        // Without this the test would prove nothing, as equal environments would satisfy the other
        // two checks with no switch at all.
        EXPECT_NE(completerOwn, makerEnvironment);
        EXPECT_EQ(completerAfter, completerOwn) << "the completing thread gets its own environment back";
    }

    TEST(EnvironmentPreservingHandler, WithoutAServiceCompletesInPlace)
    {
        // No ScopedAsyncService is created here, so the result has to arrive by a direct call
        // before Complete returns.
        RecordingHandler target;
        Async::EnvironmentPreservingHandler handler(target);
        handler.Complete(Incoming());
        EXPECT_THAT(target.GetResult(), TestSupport::ChainIs(0x5150U));
    }

    // Counts its destruction, to show how long the keep-alive list holds it.
    struct Kept
    {
        // Holds a reference to the counter, so the counter must outlive the object; the tests
        // declare it before the list.
        explicit Kept(int& destroyed) : destroyed(destroyed) {}
        ~Kept() { ++destroyed; }
        int& destroyed;
    };

    TEST(DetachController, ASynchronousActionReleasesItsDataBeforeDetachReturns)
    {
        for (const bool returnJob : {false, true})
        {
            int destroyed = 0;
            // A shared_ptr<void> made from a Kept pointer remembers how to delete a Kept, so the
            // destructor still runs and counts.
            Async::DetachController::KeepAlive keepAlive{boost::shared_ptr<void>(new Kept(destroyed))};
            SyncAction action(Common::Error(), returnJob);
            const boost::shared_ptr<Async::Job> job = Async::DetachController::Detach(keepAlive, action);
            EXPECT_TRUE(keepAlive.empty()) << "the controller takes the list";
            // The job is still held at this point, so the count of 1 also shows that the job does
            // not keep the data alive.
            EXPECT_EQ(destroyed, 1);
            ASSERT_TRUE(job);
            // The cast gives null for the action's own job. With returnJob true both sides are
            // true; with false the cast succeeds and both are false.
            EXPECT_EQ(dynamic_cast<Async::Detail::NullJob*>(job.get()) == nullptr, returnJob)
                << "the action's own job, or a null job when it returned none";
            job->Cancel();
        }
    }

    TEST(DetachController, KeepsItsDataUntilTheActionCompletesAndCancelsThroughTheJob)
    {
        int destroyed = 0;
        Async::DetachController::KeepAlive keepAlive{boost::shared_ptr<void>(new Kept(destroyed))};
        ManualAction action(true);
        boost::shared_ptr<Async::Job> job = Async::DetachController::Detach(keepAlive, action);
        job.reset();
        EXPECT_EQ(destroyed, 0) << "dropping the job changes nothing";
        EXPECT_TRUE(action.IsStarted());

        ManualAction second(true);
        // Both lists count into the same variable. The first action is still running, so 1 after
        // the cancel can only be the second action's data, and 2 follows when the first completes.
        Async::DetachController::KeepAlive secondData{boost::shared_ptr<void>(new Kept(destroyed))};
        const boost::shared_ptr<Async::Job> cancellable = Async::DetachController::Detach(secondData, second);
        cancellable->Cancel();
        EXPECT_EQ(destroyed, 1) << "the honoured cancel completed the second action";

        action.Complete();
        EXPECT_EQ(destroyed, 2);
    }

    TEST(DetachController, TracesAFailureOnceAndACancellationNever)
    {
        TraceLevelScope level(1);
        struct Case
        {
            Common::Error result;
            bool traced;
        };
        const Case cases[] = {
            {Common::Error(4, 0x6060, "failed"), true},
            {Async::MakeCancelledError(5), false},
            {Common::Error(), false},
        };
        for (const Case& c : cases)
        {
            TestSupport::TraceCapture traces(true);
            // Nothing to keep alive, but Detach takes the list over, so a named one is passed.
            Async::DetachController::KeepAlive none;
            SyncAction action(c.result);
            Async::DetachController::Detach(none, action);
            const auto captured = traces.Take();
            // Stops the test on a wrong count, which keeps captured[0] below from reading an empty
            // list.
            ASSERT_EQ(captured.size(), c.traced ? 1U : 0U) << std::hex << c.result.GetCode();
            if (!c.traced)
                continue;
            EXPECT_EQ(captured[0].level, 1);
            // The trace wraps the failure: 0xF90009 on top, the action's own 0x6060 as its cause.
            EXPECT_THAT(captured[0].error, TestSupport::ChainIs((std::vector<std::uint32_t>{0xF90009, 0x6060})));
            EXPECT_EQ(captured[0].error.GetLineTag(), 0x0904745D1D4C101FULL);
            EXPECT_THAT(captured[0].error, TestSupport::CatalogueMessageIs(u"ASYNC: A detached job has failed."));
        }
    }

    TEST(DetachController, AnActionThatThrowsIsTracedAndReleasesItsData)
    {
        TraceLevelScope level(1);
        TestSupport::TraceCapture traces(true);
        int destroyed = 0;
        Async::DetachController::KeepAlive keepAlive{boost::shared_ptr<void>(new Kept(destroyed))};
        TestSupport::ThrowingAction action(ThrowKind::StdException);
        // The exception must not leave Detach: the caller still gets a job, and the data is
        // released just as after a normal completion.
        const boost::shared_ptr<Async::Job> job = Async::DetachController::Detach(keepAlive, action);
        EXPECT_TRUE(job);
        EXPECT_EQ(destroyed, 1);
        bool detachedTrace = false;
        // The throw may leave other traces too, so the test looks for the detached-job code among
        // them instead of counting.
        for (const TestSupport::CapturedTrace& trace : traces.Take())
            detachedTrace = detachedTrace || trace.error.GetCode() == 0xF90009;
        EXPECT_TRUE(detachedTrace);
    }
}
