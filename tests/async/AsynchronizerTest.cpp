/*
 * Drives the asynchronizer step by step on a service in manual mode and compares the whole event
 * log with an expected list. A Fixture starts the job over a TestReader; a script then produces
 * actions, runs queued work, finishes the read or cancels the job. Reader, actions and client
 * write to one log, so each list also fixes the order between a consume's return, an action's run
 * and the client's completion. The last test looks closely at the error that refuses an action
 * once the read has completed.
 */
#include "async/Asynchronizer.h"

#include "async/Errors.h"
#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using Host::ExecutionService;
    using TestSupport::EventLog;
    using TestSupport::LoggingHandler;
    using TestSupport::LoggingSyncAction;
    using TestSupport::ServiceAction;
    using TestSupport::TestReader;

    const std::uint32_t kFailureCode = 0x5150;
    const std::chrono::milliseconds kLimit(10000);

    Common::Error Failure() { return Common::Error(3, kFailureCode, "action failed"); }
    // The code differs from that of Failure, so the client's entry in the log tells whether the
    // read's or an action's error was reported.
    Common::Error ReadFailure() { return Common::Error(4, 0x6060, "read failed"); }

    struct Fixture
    {
        // The function passed in runs while this constructor is still inside Execute. With the
        // default nullptr the read stays open until the script finishes or cancels it. The client
        // may take the log here because members are built in the order of their declaration, and
        // the log is declared before it.
        explicit Fixture(const std::function<void(TestReader&)>& insideRead = nullptr)
            : service(ExecutionService::Mode::Manual), client(log, "J")
        {
            // Execute takes the reader over and leaves the auto_ptr empty. The raw pointer is kept
            // because scripts go on using the reader, in some rows even after the client has
            // completed.
            std::auto_ptr<Async::ActionReader> owned(reader = new TestReader(log, insideRead));
            job = Async::AsynchronizerImpl::Execute(owned, client);
            EXPECT_FALSE(owned.get());
        }
        // Work that a script left queued is run here, in the destructor's body, while the log and
        // the client that it may use still exist.
        ~Fixture() { TestSupport::PumpAll(); }

        // Returns what the consume returned, which is not the action's own result: that one is
        // given by the second parameter and arrives only when the service runs the action.
        Common::Error OnService(const std::string& name, const Common::Error& result = Common::Error())
        {
            return reader->Produce(name, new ServiceAction(log, name, result));
        }
        // Runs one queued item together with what follows from it: with a running and b waiting,
        // one pump logs both "run a" and "start b".
        void Pump() { service->RunOne(); }

        TestSupport::ScopedAsyncService service;
        EventLog log;
        LoggingHandler client;
        TestReader* reader;
        boost::shared_ptr<Async::Job> job;
    };

    // One scenario: insideRead acts during the Fixture's constructor, script acts after Execute
    // has returned, and expected is the complete log of both. An event that is missing from the
    // list fails the row as surely as one out of order.
    struct Interleaving
    {
        const char* name;
        std::function<void(TestReader&)> insideRead;
        std::function<void(Fixture&)> script;
        std::vector<std::string> expected;
    };

    void ThreeSynchronous(TestReader& r)
    {
        r.Produce("a", new LoggingSyncAction(r.GetLog(), "a"));
        r.Produce("b", new LoggingSyncAction(r.GetLog(), "b"));
        r.Produce("c", new LoggingSyncAction(r.GetLog(), "c"));
        r.Finish();
    }

    TEST(Asynchronizer, InterleavingsStartConsumedActionsInOrderOneAtATime)
    {
        const std::vector<Interleaving> table = {
            {"three synchronous actions produced inside the read", ThreeSynchronous, [](Fixture&) {},
                {"read", "start a", "end a", "consume a=ok", "start b", "end b", "consume b=ok", "start c", "end c",
                    "consume c=ok", "J=ok"}},
            {"an empty reader", [](TestReader& r) { r.Finish(); }, [](Fixture&) {}, {"read", "J=ok"}},
            {"actions on the service run one after another",
                [](TestReader& r) {
                    // Both consumes return before anything has run: a is started by its consume,
                    // while b is accepted and waits for a to complete.
                    r.Produce("a", new ServiceAction(r.GetLog(), "a"));
                    r.Produce("b", new ServiceAction(r.GetLog(), "b"));
                    r.Finish();
                },
                [](Fixture& f) {
                    f.Pump();
                    f.Pump();
                },
                {"read", "start a", "consume a=ok", "consume b=ok", "run a", "start b", "run b", "J=ok"}},
            {"after a failure the barrier's failure and then the refusal are returned", nullptr,
                [](Fixture& f) {
                    // The failure of a shows only at the pump, when b has already been accepted; b
                    // is then dropped without a start. The next consume, c, returns the failure
                    // itself, and d gets the refusal and stays with its caller.
                    f.OnService("a", Failure());
                    f.OnService("b");
                    f.Pump();
                    f.OnService("c");
                    f.OnService("d");
                    f.reader->Finish();
                },
                {"read", "start a", "consume a=ok", "consume b=ok", "run a", "consume c=0x5150", "consume d=0xF90005",
                    "d left", "J=0x5150"}},
            {"a synchronous failure is returned by its own consume",
                [](TestReader& r) {
                    // This action completes inside its start, so the consume that started it can
                    // already return the failure, with two further records in front. Nothing is
                    // accepted after that.
                    r.Produce("a", new LoggingSyncAction(r.GetLog(), "a", Failure()));
                    r.Produce("b", new LoggingSyncAction(r.GetLog(), "b"));
                    r.Finish();
                },
                [](Fixture&) {},
                {"read", "start a", "end a", "consume a=0xF90004>0xF90004>0x5150", "consume b=0xF90005", "b left", "J=0x5150"}},
            {"a failing read cancels the running action and waits for it", nullptr,
                [](Fixture& f) {
                    // The read's error has to wait for a to end. The log shows no "run a", because
                    // the cancelled action completes without doing its work, and the client gets
                    // the read's error and not the cancellation.
                    f.OnService("a");
                    f.reader->Finish(ReadFailure());
                    f.log.Add("read finished");
                    f.Pump();
                },
                {"read", "start a", "consume a=ok", "read finished", "J=0x6060"}},
            {"a consume after the read completed is refused and leaves the action", nullptr,
                [](Fixture& f) {
                    f.reader->Finish();
                    f.OnService("a");
                },
                {"read", "J=ok", "consume a=0xF90005", "a left"}},
            {"cancelling the job during the read cancels the read and the started actions", nullptr,
                [](Fixture& f) {
                    // The script does not call Finish: the cancel ends the read. One pump lets a
                    // complete, and b is not started.
                    f.OnService("a");
                    f.OnService("b");
                    f.job->Cancel();
                    f.Pump();
                },
                {"read", "start a", "consume a=ok", "consume b=ok", "read cancelled", "J=0xF90004>cancelled"}},
            {"the last action failing before the read completes is reported", nullptr,
                [](Fixture& f) {
                    // Nothing is consumed after b fails, so the failure has to be picked up when
                    // the read finishes.
                    f.OnService("a");
                    f.OnService("b", Failure());
                    f.Pump();
                    f.Pump();
                    f.reader->Finish();
                },
                {"read", "start a", "consume a=ok", "consume b=ok", "run a", "start b", "run b", "J=0x5150"}},
            {"a failure after the read completed is reported", nullptr,
                [](Fixture& f) {
                    // With a still queued, the end of the read must not complete the client. The
                    // pump runs a, and its failure becomes the result.
                    f.OnService("a", Failure());
                    f.reader->Finish();
                    f.Pump();
                },
                {"read", "start a", "consume a=ok", "run a", "J=0x5150"}},
        };
        for (const Interleaving& row : table)
        {
            SCOPED_TRACE(row.name);
            TestSupport::FinishWithin(kLimit, [&] {
                Fixture f(row.insideRead);
                row.script(f);
                // The log is taken before the Fixture is destroyed, so events from the final
                // pumping are not part of the comparison.
                EXPECT_EQ(row.expected, f.log.Take());
            });
        }
    }

    TEST(Asynchronizer, TheRefusalAfterTheReadNamesTheStep)
    {
        Fixture f;
        f.reader->Finish();
        const Common::Error refusal = f.OnService("a");
        EXPECT_EQ(0xF90005U, refusal.GetCode());
        EXPECT_EQ(0x41D8D749260E2762ULL, refusal.GetLineTag());
        EXPECT_EQ(1U, refusal.GetNumberParameter("TraceLevel"));
        EXPECT_THAT(refusal,
            TestSupport::CatalogueMessageIs(
                u"ASYNC: Asynchronizer cannot accept more actions because step \"Read\" has completed."));
        // The job can still be described after it has completed, and its tag is not the one in the
        // refusal.
        EXPECT_EQ(0x41D8D749260E2757ULL, f.job->Describe().GetLineTag());
    }
}
