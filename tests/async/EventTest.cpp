/*
 * Plays short scripts of waits, sets, resets and cancels against an Async::Event and compares the
 * log they leave with the expected lines. The fixture's Wait gives a waiter a named LoggingHandler
 * and keeps its job, so a script can cancel it by name. Handlers and fixture write to one shared
 * log, which makes the order of wake-ups checkable. The last test looks at the errors themselves:
 * what a cancelled waiter receives and what a waiter of a destroyed event receives.
 */
#include "async/Event.h"

#include "async/Errors.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using TestSupport::EventLog;
    using TestSupport::LoggingHandler;

    const std::uint32_t kFailureCode = 0x5150;

    Common::Error Failure() { return Common::Error(3, kFailureCode, "event failed"); }

    struct Fixture
    {
        explicit Fixture(bool set) : event(new Async::Event(set)) {}

        // Waits with a handler named `name`; logs "<name> waits" when the
        // wait did not complete at once.
        void Wait(const std::string& name, const std::function<void()>& then = nullptr)
        {
            // The handler is stored before the event sees it, because a set event completes it
            // inside the Wait call below. Reusing a name destroys the earlier handler, so a name
            // must not be reused while its waiter is pending.
            handlers[name].reset(new LoggingHandler(log, name, then));
            const boost::shared_ptr<Async::Job> job = event->Wait(*handlers[name]);
            jobs[name] = job;
            if (job && !handlers[name]->IsCompleted())
                log.Add(name + " waits");
            // An empty job is acceptable only when the handler has already been completed.
            if (!job && !handlers[name]->IsCompleted())
                ADD_FAILURE() << name << ": empty job without completion";
        }

        // Declared first so that it is destroyed last, after the handlers that log into it.
        EventLog log;
        // Held by pointer so that a script can destroy the event while waiters remain.
        std::unique_ptr<Async::Event> event;
        std::map<std::string, std::unique_ptr<LoggingHandler>> handlers;
        std::map<std::string, boost::shared_ptr<Async::Job>> jobs;
    };

    struct Interleaving
    {
        const char* name;
        bool initiallySet;
        std::function<void(Fixture&)> script;
        std::vector<std::string> expected;
    };

    TEST(Event, InterleavingsCompleteEachWaiterOnceInArrivalOrder)
    {
        const std::vector<Interleaving> table = {
            {"a wait on a set event completes before it returns", true, [](Fixture& f) { f.Wait("A"); }, {"A=ok"}},
            {"a successful set wakes the waiter and later waits pass", false,
                [](Fixture& f) {
                    f.Wait("A");
                    f.event->Set();
                    f.Wait("B");
                },
                {"A waits", "A=ok", "B=ok"}},
            {"a failing set wakes both waiters and leaves the event unset", false,
                [](Fixture& f) {
                    f.Wait("A");
                    f.Wait("B");
                    f.event->Set(Failure());
                    // The failing set released A and B but left nothing behind, so C has to wait
                    // for the successful set that follows.
                    f.Wait("C");
                    f.event->Set();
                },
                {"A waits", "B waits", "A=0x5150", "B=0x5150", "C waits", "C=ok"}},
            {"reset makes the next wait wait", false,
                [](Fixture& f) {
                    f.event->Set();
                    f.event->Reset();
                    f.Wait("A");
                    f.event->Set();
                },
                {"A waits", "A=ok"}},
            {"a cancelled waiter is not woken by a later set", false,
                [](Fixture& f) {
                    f.Wait("A");
                    f.Wait("B");
                    f.jobs["A"]->Cancel();
                    // The second cancel must add nothing: the expected log holds "A=cancelled"
                    // once.
                    f.jobs["A"]->Cancel();
                    f.event->Set();
                },
                {"A waits", "B waits", "A=cancelled", "B=ok"}},
            {"a waiter that waits again inside its wake-up passes at once", false,
                [](Fixture& f) {
                    // A2 waits from inside A's completion. The missing "A2 waits" line shows that
                    // the event already counts as set while it wakes its waiters.
                    f.Wait("A", [&f] { f.Wait("A2"); });
                    f.event->Set();
                },
                {"A waits", "A=ok", "A2=ok"}},
            {"a waiter that waits again inside a failing wake-up waits", false,
                [](Fixture& f) {
                    f.Wait("A", [&f] { f.Wait("A2"); });
                    f.event->Set(Failure());
                    // A2 joined during the failing wake-up and was not served by it; this second
                    // set is what completes it.
                    f.event->Set();
                },
                {"A waits", "A=0x5150", "A2 waits", "A2=ok"}},
            {"a waiter cancelled by an earlier waiter's wake-up is skipped", false,
                [](Fixture& f) {
                    // The job is looked up when A wakes, by which time B has registered. B is then
                    // cancelled in the middle of the set, and C must still be reached.
                    f.Wait("A", [&f] { f.jobs["B"]->Cancel(); });
                    f.Wait("B");
                    f.Wait("C");
                    f.event->Set();
                },
                {"A waits", "B waits", "C waits", "A=ok", "B=cancelled", "C=ok"}},
            {"destroying the event cancels the remaining waiters", false,
                [](Fixture& f) {
                    f.Wait("A");
                    f.Wait("B");
                    // A has had its answer, so destroying the event may complete only B.
                    f.jobs["A"]->Cancel();
                    f.event.reset();
                },
                {"A waits", "B waits", "A=cancelled", "B=cancelled"}},
        };
        for (const Interleaving& row : table)
        {
            SCOPED_TRACE(row.name);
            Fixture f(row.initiallySet);
            row.script(f);
            EXPECT_EQ(row.expected, f.log.Take());
            f.jobs.clear();
        }
    }

    TEST(Event, CancellationsCarryTheirOwnLineTags)
    {
        EventLog log;
        LoggingHandler cancelled(log, "cancelled"), destroyed(log, "destroyed");
        // Lives outside the block so that the handle outlasts the event.
        boost::shared_ptr<Async::Job> job;
        {
            Async::Event event(false);
            job = event.Wait(cancelled);
            event.Wait(destroyed);
            job->Cancel();
        }
        EXPECT_EQ(Async::CancelledError().GetRecord(), cancelled.GetResult().GetRecord());
        EXPECT_THAT(destroyed.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
        // Both waiters end as cancelled, so the line tag is checked to pin down where the
        // destroyed waiter's error was made.
        EXPECT_EQ(0xC4A34728EB33A056ULL, destroyed.GetResult().GetLineTag());
    }
}
