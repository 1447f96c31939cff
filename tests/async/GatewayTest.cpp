/*
 * Exercises the gateway's exclusive and shared passage and the jobs that run a call while holding
 * it. A request passes a flag slot and a completion handler to a capture call, the gateway fills
 * the slot when it grants, and releasing or destroying the flag lets the queue move on. Scripted
 * and randomly generated sequences check the order of grants and cancellations, the random ones
 * against a small sequential model. Further tests cover stack depth, throwing handlers, lack of
 * memory and the sharing of long queues between the releasing thread and the host service. Some
 * tests replace the module-wide async service, so it has to be in place before the gate is
 * released and put back afterwards.
 */
#include "async/DelegatingActionHandler.h"
#include "async/Errors.h"
#include "async/Gateway.h"
#include "common/AsyncService.h"
#include "common/MessageCatalogue.h"

#include "support/AllocationFailure.h"
#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/ErrorCode.h"
#include "support/RefusingService.h"
#include "support/ScopedAsyncService.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <deque>
#include <map>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;

    // The requester owns the slot and the gateway fills it. Calling Release() on the flag gives
    // the passage back but leaves the flag object in the slot, while reset() destroys the flag and
    // gives the passage back that way.
    typedef std::auto_ptr<Async::Gateway::Flag> FlagSlot;

    // Runs a script of requests against one gateway and logs, per step, the
    // grants ("E2", "S3") and cancellations ("x2") it caused. Steps: "E<n>"
    // and "S<n>" request exclusive and shared passage for request n, "x<n>"
    // cancels it, "r<n>" releases its flag, "rH" the gate's born-held flag;
    // "step:a,b" expects exactly the events a and b from that step.
    class Script
    {
    public:
        // A born-held gateway puts its first flag into m_held while it is being constructed, so
        // requests queue from the start until step "rH".
        explicit Script(bool bornHeld)
            : m_gateway(bornHeld ? new Async::Gateway(m_held, "script") : new Async::Gateway("script"))
        {
        }

        // May be called repeatedly on one script object: requests and their flags stay from one
        // call to the next, and just the event log is cleared per step.
        void Run(const std::string& script)
        {
            std::istringstream steps(script);
            std::string token;
            while (steps >> token)
            {
                // For "r1:S2,S3" the colon is at index 2, which gives step "r1" and the expected
                // events "S2" and "S3". Without a colon, substr takes the whole token and the
                // expected list stays empty, so an unexpected grant fails the step.
                const std::string::size_type colon = token.find(':');
                const std::string step = token.substr(0, colon);
                std::vector<std::string> expected;
                if (colon != std::string::npos)
                {
                    std::istringstream list(token.substr(colon + 1));
                    std::string event;
                    while (std::getline(list, event, ','))
                        expected.push_back(event);
                }
                // Cleared before the step runs, because a grant may complete inside the call that
                // makes the request or releases a flag.
                m_events.clear();
                Do(step);
                EXPECT_EQ(m_events, expected) << "after step " << step << " of \"" << script << "\"";
            }
        }

        Async::Gateway& Get() { return *m_gateway; }
        // Steps that capture need the gateway and can't follow this call. Releases and
        // cancellations still can, as they go through the flags and jobs held here.
        void DestroyGateway() { m_gateway.reset(); }

    private:
        // Handler, flag slot and job of one request kept together, so that a later step can cancel
        // or release it by its number.
        struct Request : Async::ActionHandler
        {
            void Complete(const Common::Error& result) override
            {
                const bool cancelled = Async::ChainHolds(result, Async::kCancelledCode);
                if (!cancelled)
                {
                    EXPECT_TRUE(flag.get()) << "the flag is in its slot before the handler runs";
                }
                // A grant of "E2" is logged as "E2" and its cancellation as "x2": the first letter
                // is replaced and the number is kept.
                events->push_back((cancelled ? "x" : label.substr(0, 1)) + label.substr(1));
            }

            std::string label;
            std::vector<std::string>* events = nullptr;
            FlagSlot flag;
            // Kept so that step "x" has something to cancel, whether the request is still waiting
            // or was granted long ago.
            boost::shared_ptr<Async::Job> job;
        };

        // The number after the first letter is the key of the request, so "E2", "x2" and "r2" meet
        // in the same entry. "rH" is handled first because it belongs to no request and would
        // otherwise create an entry named "H".
        void Do(const std::string& step)
        {
            const char kind = step[0];
            if (step == "rH")
            {
                m_held->Release();
                return;
            }
            Request& request = m_requests[step.substr(1)];
            if (kind == 'E' || kind == 'S')
            {
                // Label and log pointer must be set before the capture call, since a free gate
                // runs the handler inside that call.
                request.label = step;
                request.events = &m_events;
                request.job = kind == 'E' ? m_gateway->Capture(request.flag, request)
                                          : m_gateway->CaptureShared(request.flag, request);
            }
            else if (kind == 'x')
            {
                request.job->Cancel();
            }
            else if (kind == 'r')
            {
                // Releases without emptying the slot, which lets a script release the same flag
                // twice.
                request.flag->Release();
            }
        }

        // Declared before m_gateway because members are initialised in this order and the
        // gateway's constructor writes into this slot.
        FlagSlot m_held;
        // A std::map never moves its nodes, so the handler and slot references given to the
        // gateway stay valid while further requests are added.
        std::map<std::string, Request> m_requests;
        std::vector<std::string> m_events;
        std::unique_ptr<Async::Gateway> m_gateway;
    };

    TEST(Gateway, GrantsStrictlyFromTheHeadOfTheQueue)
    {
        struct Case
        {
            bool bornHeld;
            const char* script;
        };
        // A step without expected events is a check as well. In "S1:S1 S2:S2 r1 r1 E3 r2:E3",
        // counting the second r1 would leave no holder and E3 would pass at its own step; it has
        // to wait for r2 instead.
        const Case cases[] = {
            // A free gate grants at once; later requests wait in order.
            {false, "E1:E1 E2 S3 r1:E2 r2:S3"},
            // Behind an exclusive holder: S3 waits behind E2 although S1 holds shared.
            {true, "S1 E2 S3 rH:S1 r1:E2 r2:S3"},
            // Shared holders pass together; a queued exclusive stops new shared ones.
            {false, "S1:S1 S2:S2 S3:S3 E4 S5 r1 r2 r3:E4 r4:S5"},
            // Shared requests behind an exclusive holder all pass at its release.
            {false, "E1:E1 S2 S3 S4 r1:S2,S3,S4"},
            // Mixed: only the shared run at the head passes.
            {false, "E1:E1 S2 S3 E4 S5 r1:S2,S3 r2 r3:E4 r4:S5"},
            // A cancelled request completes at once, keeps its place, and is skipped.
            {false, "E1:E1 E2 x2:x2 E3 r1:E3"},
            // A cancelled exclusive still holds back later shared requests.
            {false, "S1:S1 E2 x2:x2 S3 r1:S3"},
            // Cancel of a granted request changes nothing.
            {false, "E1:E1 x1 E2 r1:E2"},
            // A second release of a flag changes nothing.
            {false, "S1:S1 S2:S2 r1 r1 E3 r2:E3"},
            // A born-held gate grants nothing until its flag is released.
            {true, "E1 S2 rH:E1 r1:S2"},
        };
        // A new Script per row gives a new gateway and an empty set of requests, so numbers can be
        // reused between rows.
        for (const Case& c : cases)
        {
            Script script(c.bornHeld);
            script.Run(c.script);
        }
    }

    // The queue as a plain sequential model: grant the head while it is
    // compatible with the holders; a cancelled head is skipped.
    class GateModel
    {
    public:
        // The blocked test looks at the queue before the new entry joins it. A shared request is
        // held back by an exclusive holder or by an exclusive entry in the queue, cancelled or
        // not; an exclusive one by any holder or any entry.
        void Request(int id, bool exclusive)
        {
            bool blocked = exclusive ? (m_mode != 0 || !m_queue.empty()) : m_mode == 1;
            for (const Entry& entry : m_queue)
                blocked = blocked || (!exclusive && entry.exclusive);
            m_queue.push_back(Entry{id, exclusive, false});
            if (!blocked)
                Grant();
        }
        // Logs the negated id, which is why ids start at 1. A granted request has left the queue
        // and a cancelled one is already marked, so neither logs anything here.
        void Cancel(int id)
        {
            for (Entry& entry : m_queue)
            {
                if (entry.id == id && !entry.cancelled)
                {
                    // The entry is marked and not removed, so a cancelled exclusive request keeps
                    // holding back shared requests that come after it.
                    entry.cancelled = true;
                    events.push_back(-id);
                }
            }
        }
        // The caller must pass the kind that was granted and call this once per grant, since the
        // model doesn't check who holds the gate.
        void Release(bool exclusive)
        {
            // For an exclusive release the short circuit leaves m_holders alone. For shared ones
            // the gate becomes free at the last holder: with two holders the first release gives 1
            // and keeps mode 2, the second gives 0 and mode 0.
            if (exclusive || --m_holders == 0)
                m_mode = 0;
            Grant();
        }

        // Positive ids are grants and negative ids cancellations, in the order they happened; the
        // random test compares this with the gateway's own log.
        std::vector<int> events;

    private:
        struct Entry
        {
            int id;
            bool exclusive;
            bool cancelled;
        };

        void Grant()
        {
            // An exclusive head needs a free gate, a shared head just the absence of an exclusive
            // holder. With S2 S3 E4 queued and mode 0, S2 sets mode 2, S3 raises the holders to 2,
            // and E4 ends the loop.
            while (!m_queue.empty() && (m_queue.front().exclusive ? m_mode == 0 : m_mode != 1))
            {
                const Entry head = m_queue.front();
                m_queue.pop_front();
                // Dropping the entry leaves the mode as it was, so the next entry is judged
                // against the same state. In "S1 E2 x2 S3", releasing S1 gives mode 0, E2 is
                // dropped and S3 is granted in the same pass.
                if (head.cancelled)
                    continue; // granted and given back at once
                m_mode = head.exclusive ? 1 : 2;
                if (!head.exclusive)
                    ++m_holders;
                events.push_back(head.id);
            }
        }

        std::deque<Entry> m_queue;
        // 0 is free, 1 held exclusively, 2 held shared.
        int m_mode = 0;
        // Counts shared holders and is above zero just while m_mode is 2.
        int m_holders = 0;
    };

    TEST(Gateway, AgreesWithASequentialModelOverRandomRequestsCancelsAndReleases)
    {
        struct Request : Async::ActionHandler
        {
            void Complete(const Common::Error& result) override
            {
                const bool cancelled = Async::ChainHolds(result, Async::kCancelledCode);
                // Same encoding as the model, so the two logs can be compared directly.
                events->push_back(cancelled ? -id : id);
                // Tells a request that holds passage from one that was cancelled; the release
                // branch below relies on it.
                granted = !cancelled;
            }

            int id = 0;
            bool exclusive = false;
            bool granted = false;
            std::vector<int>* events = nullptr;
            FlagSlot flag;
            boost::shared_ptr<Async::Job> job;
        };
        // The seed is fixed and the engine's output is defined by the standard, so a failing
        // sequence comes back on each run.
        std::mt19937 random(20261226);
        for (int sequence = 0; sequence < 300; ++sequence)
        {
            Async::Gateway gateway;
            GateModel model;
            std::vector<int> events;
            std::vector<std::unique_ptr<Request>> requests;
            std::string trace;
            for (int step = 0; step < 40; ++step)
            {
                // Of ten values, 0 to 4 make a request, 5 and 6 cancel one, and 7 to 9 try a
                // release. While there are no requests yet, any value makes one.
                const unsigned choice = random() % 10;
                if (choice < 5 || requests.empty())
                {
                    std::unique_ptr<Request> request(new Request);
                    request->id = static_cast<int>(requests.size()) + 1;
                    request->exclusive = random() % 3 == 0;
                    request->events = &events;
                    trace += (request->exclusive ? " E" : " S") + std::to_string(request->id);
                    model.Request(request->id, request->exclusive);
                    // The reference is taken before the move, which leaves the unique_ptr empty.
                    // The vector owns pointers, so its growth doesn't move the handler and slot
                    // the gateway refers to.
                    Request& r = *request;
                    requests.push_back(std::move(request));
                    r.job = r.exclusive ? gateway.Capture(r.flag, r) : gateway.CaptureShared(r.flag, r);
                }
                else
                {
                    // Picks among waiting, granted, cancelled and released requests alike, so
                    // cancelling a finished request is tested too.
                    Request& r = *requests[random() % requests.size()];
                    if (choice < 7)
                    {
                        trace += " x" + std::to_string(r.id);
                        model.Cancel(r.id);
                        r.job->Cancel();
                    }
                    else if (r.flag.get() && r.granted)
                    {
                        trace += " r" + std::to_string(r.id);
                        // Reset before the release so that a later step can't release this request
                        // again, which would lower the model's holder count twice.
                        r.granted = false;
                        model.Release(r.exclusive);
                        r.flag->Release();
                    }
                }
                // Compared after each step and not just at the end, so the printed trace stops at
                // the step where the two first differ.
                ASSERT_EQ(events, model.events) << "script:" << trace;
            }
        }
    }

    TEST(Gateway, QueuedRequestsOutliveTheGateway)
    {
        Script script(true);
        script.Run("E1 S2");
        // The gate is still born-held here with E1 and S2 waiting. The following script shows that
        // the held flag, and then E1's flag, keep the queue going without the gateway object.
        script.DestroyGateway();
        script.Run("rH:E1 r1:S2");
    }

    TEST(Gateway, DescribesItsRequests)
    {
        Async::Gateway gateway;
        FlagSlot exclusive;
        FlagSlot shared;
        RecordingHandler first;
        RecordingHandler second;
        // The gate is free, so this request is granted at once and the shared one below has to
        // wait, which leaves it open to the cancellation further down.
        const boost::shared_ptr<Async::Job> a = gateway.Capture(exclusive, first);
        const boost::shared_ptr<Async::Job> b = gateway.CaptureShared(shared, second);
        EXPECT_EQ(a->Describe().GetLineTag(), 0x38AF9BCF895870DFULL);
        EXPECT_EQ(b->Describe().GetLineTag(), 0x38AF9BCF895870DFULL);
        // The wording is compared just where the catalogue has texts; the line tags are checked
        // either way.
        if (Common::GetMessageText(Common::Msg::AsyncLogicError))
        {
            EXPECT_TRUE(a->Describe().text == u"ASYNC: Gateway get exclusive passage job.");
            EXPECT_TRUE(b->Describe().text == u"ASYNC: Gateway get shared passage job.");
        }
        b->Cancel();
        EXPECT_THAT(second.GetResult(), TestSupport::ChainIs(0xF90002U));
        EXPECT_EQ(second.GetResult().GetLineTag(), 0x38AF9BCF895870C3ULL);
    }

    // Each grant's handler releases its flag and asks again: every grant
    // is a pass of the processing loop, not a nested call.
    TEST(Gateway, GrantsAndReleasesInsideCompletionsRunInConstantStackDepth)
    {
        const int kRounds = 100000;
        Async::Gateway gateway;
        FlagSlot flag;
        int rounds = 0;
        // Starts at the highest possible address, and highest at zero, so the first grant sets
        // both.
        std::uintptr_t lowest = ~static_cast<std::uintptr_t>(0);
        std::uintptr_t highest = 0;
        boost::shared_ptr<Async::Job> job;
        std::function<void(const Common::Error&)> onGranted;
        // The handler calls through onGranted because the function has to name the handler in
        // order to capture again; it is therefore assigned after the handler exists.
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> handler(
            [&](const Common::Error& result) { onGranted(result); });
        onGranted = [&](const Common::Error& result) {
            int local = 0;
            const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(&local);
            lowest = std::min(lowest, address);
            highest = std::max(highest, address);
            ASSERT_TRUE(result.IsEmpty());
            // The passage must be given back before the next capture, or the new request would
            // queue behind this one's own flag.
            flag.reset();
            if (++rounds < kRounds)
                job = (rounds % 2) ? gateway.CaptureShared(flag, handler) : gateway.Capture(flag, handler);
        };
        job = gateway.Capture(flag, handler);
        EXPECT_EQ(rounds, kRounds);
        // The address of a local in the callback stands for the stack depth. If grants were
        // nested, the spread would grow with each of the 100000 rounds; here it has to stay below
        // 512 bytes.
        EXPECT_LT(highest - lowest, 512U);
    }

    TEST(Gateway, AThrowingGrantHandlerIsTracedAndHoldsBackNoLaterGrant)
    {
        TestSupport::TraceCapture traces(true);
        FlagSlot held;
        Async::Gateway gateway(held);
        FlagSlot throwingFlag;
        FlagSlot laterFlag;
        struct Throwing : Async::ActionHandler
        {
            void Complete(const Common::Error&) override
            {
                TestSupport::Throw(TestSupport::ThrowKind::StdException, "grant");
            }
        } throwing;
        RecordingHandler later;
        const boost::shared_ptr<Async::Job> first = gateway.CaptureShared(throwingFlag, throwing);
        // Shared like the first request, so it can pass although the throwing request's flag is
        // not released by its handler.
        const boost::shared_ptr<Async::Job> second = gateway.CaptureShared(laterFlag, later);
        // The release runs the throwing handler, and the exception must not come out through the
        // destruction of the flag.
        EXPECT_NO_THROW(held.reset());
        EXPECT_TRUE(later.IsCompleted()) << "both shared requests pass";
        const auto captured = traces.Take();
        ASSERT_EQ(captured.size(), 1U);
        EXPECT_EQ(captured[0].level, 4);
        EXPECT_EQ(captured[0].error.GetCode(), 0xF90007U);
    }

    TEST(Gateway, AGrantWithoutMemoryForItsFlagFailsAndLeavesTheGateFree)
    {
        FlagSlot held;
        Async::Gateway gateway(held);
        FlagSlot flag;
        RecordingHandler starved;
        // Made before the injector exists, so that the request itself gets its memory and just the
        // grant during the release runs short.
        const boost::shared_ptr<Async::Job> job = gateway.Capture(flag, starved);
        {
            TestSupport::AllocationFailureInjector failing;
            held.reset();
        }
        ASSERT_TRUE(starved.IsCompleted());
        EXPECT_THAT(starved.GetResult(), TestSupport::ChainIs(Common::kOutOfMemoryCode));
        EXPECT_FALSE(flag.get());
        FlagSlot next;
        RecordingHandler granted;
        // Completes at once only if the failed grant did not leave the gate marked as held.
        gateway.Capture(next, granted);
        EXPECT_TRUE(granted.IsCompleted());
    }

    TEST(Gateway, AGrantCompletesInTheRequestersEnvironment)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Inline);
        FlagSlot held;
        Async::Gateway gateway(held);
        const std::uint32_t requester = Host::ExecutionService::GetCurrentEnvironmentId();
        std::uint32_t seen = 0;
        FlagSlot flag;
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> handler(
            [&](const Common::Error&) { seen = Host::ExecutionService::GetCurrentEnvironmentId(); });
        const boost::shared_ptr<Async::Job> job = gateway.Capture(flag, handler);
        // Releasing on a second thread makes the grant start away from the requester, so the
        // comparison tests the environment kept for the request. The join comes before seen is
        // read, so the two threads don't race for it.
        std::thread releaser([&] { held.reset(); });
        releaser.join();
        EXPECT_EQ(seen, requester);
    }

    // A request whose grant logs it and gives the gate back at once.
    struct PassingRequest : Async::ActionHandler
    {
        void Complete(const Common::Error& result) override
        {
            EXPECT_TRUE(result.IsEmpty());
            log->push_back(id);
            // Gives the passage back inside the completion, so a row of these requests is granted
            // one after another from a single release.
            flag.reset();
        }

        int id = 0;
        std::vector<int>* log = nullptr;
        FlagSlot flag;
        boost::shared_ptr<Async::Job> job;
    };

    std::vector<int> Range(int first, int last)
    {
        std::vector<int> ids;
        for (int id = first; id <= last; ++id)
            ids.push_back(id);
        return ids;
    }

    // Runs the service's items one by one; what each granted, by count.
    std::vector<std::size_t> RunService(Host::ExecutionService& service, const std::vector<int>& log)
    {
        std::vector<std::size_t> grants;
        std::size_t before = log.size();
        while (service.RunOne())
        {
            if (log.size() != before)
                grants.push_back(log.size() - before);
            before = log.size();
        }
        return grants;
    }

    // Requests made in turn on one gateway; each logs its number when granted.
    struct RequestMaker
    {
        explicit RequestMaker(Async::Gateway& gateway) : gateway(gateway) {}

        void operator()(bool shared)
        {
            // The request is owned by pointer because the gateway keeps referring to its handler
            // and slot while the vector grows.
            requests.emplace_back(new PassingRequest);
            PassingRequest& r = *requests.back();
            r.id = static_cast<int>(requests.size());
            r.log = &log;
            r.job = shared ? gateway.CaptureShared(r.flag, r) : gateway.Capture(r.flag, r);
        }

        Async::Gateway& gateway;
        // Declared before the requests and so destroyed after them, as they hold a pointer to it.
        std::vector<int> log;
        std::vector<std::unique_ptr<PassingRequest>> requests;
    };

    // The thread that releases the gate grants its share of the waiting
    // requests and comes back; the host service grants the rest, a share
    // per work item, in the order of the queue, also behind a request made
    // meanwhile. Without a service the releasing thread grants them all.
    TEST(Gateway, AReleaserGrantsItsShareAndTheServiceTheRestInOrder)
    {
        const int kShare = static_cast<int>(Async::Detail::GatewayLogic::kGrantShare);
        const int kWaiting = 2 * kShare + 3;
        for (const bool withService : {true, false})
        {
            SCOPED_TRACE(withService ? "manual service" : "no service");
            std::unique_ptr<TestSupport::ScopedAsyncService> service;
            if (withService)
                service.reset(new TestSupport::ScopedAsyncService(Host::ExecutionService::Mode::Manual));
            FlagSlot held;
            Async::Gateway gateway(held, "share");
            RequestMaker request(gateway);
            const std::vector<int>& log = request.log;
            // The second, fifth, eighth request and so on are shared and the others exclusive, so
            // the shares run across both kinds.
            for (int i = 0; i < kWaiting; ++i)
                request(i % 3 == 1);
            held.reset();
            if (!withService)
            {
                EXPECT_EQ(log, Range(1, kWaiting));
                continue;
            }
            EXPECT_EQ(log, Range(1, kShare)) << "the releaser served its share only";
            EXPECT_LE(1U, (*service)->GetQueuedCount());
            request(false);
            EXPECT_EQ(log, Range(1, kShare)) << "a later request waits behind the handed-over ones";
            const std::size_t share = static_cast<std::size_t>(kShare);
            // The releaser took one share of the 2 * kShare + 3 requests, leaving kShare + 3, and
            // the request made meanwhile brings that to kShare + 4. The first item serves a full
            // share and the second the last 4.
            EXPECT_EQ(RunService(service->Get(), log), (std::vector<std::size_t>{share, 4}));
            EXPECT_EQ(log, Range(1, kWaiting + 1));
            // A new run on this thread has a share of its own.
            request(false);
            EXPECT_EQ(log, Range(1, kWaiting + 2));
        }
    }

    // The releaser hands the requests beyond its share to the service; when
    // the service gives that work up unrun, the thread that learns it grants
    // them, so that none waits for ever, and a later request passes at once.
    TEST(Gateway, AHandOverTheServiceDoesNotRunIsGrantedWhereThatIsLearnt)
    {
        const int kShare = static_cast<int>(Async::Detail::GatewayLogic::kGrantShare);
        // More than the releaser and the hand-overs it queues grant in their shares.
        const int kWaiting = 8 * kShare + 8;
        enum class Case
        {
            Stops,
            StopsWhileSet,
            Throws,
            CompletesUnrun
        };
        for (const Case c : {Case::Stops, Case::StopsWhileSet, Case::Throws, Case::CompletesUnrun})
        {
            SCOPED_TRACE(c == Case::Stops   ? "the service stops with it queued"
                    : c == Case::StopsWhileSet ? "the module's service stops with it queued"
                    : c == Case::Throws        ? "Execute throws"
                                               : "Execute completes it unrun");
            std::unique_ptr<Host::ExecutionService> service;
            // Does not own the service; it just gives access to the count of refusals after the
            // unique_ptr has taken the object.
            TestSupport::RefusingService* refusing = nullptr;
            const bool stops = c == Case::Stops || c == Case::StopsWhileSet;
            if (stops)
            {
                service.reset(new Host::ExecutionService(Host::ExecutionService::Mode::Manual));
            }
            else
            {
                typedef TestSupport::RefusingService::Refusal Refusal;
                refusing =
                    new TestSupport::RefusingService(c == Case::Throws ? Refusal::Throws : Refusal::CompletesUnrun);
                service.reset(refusing);
            }
            // Remembered so that each case ends with the service that was set before it, and
            // before the local one is destroyed.
            Async::Service* const previous = Common::GetAsyncService();
            Common::SetAsyncService(service.get());
            FlagSlot held;
            Async::Gateway gateway(held, "unserved");
            RequestMaker request(gateway);
            const std::vector<int>& log = request.log;
            for (int i = 0; i < kWaiting; ++i)
                request(i % 3 == 1);
            // In the two refusing cases the whole queue must be granted by the time this returns,
            // since nothing else runs before the log is checked.
            held.reset();
            if (stops)
            {
                EXPECT_EQ(log, Range(1, kShare));
                EXPECT_GE(service->GetQueuedCount(), 1U);
                // The service completes what it still holds with 0xF90002,
                // taken back from the module first or still its service.
                if (c == Case::Stops)
                    Common::SetAsyncService(previous);
                // Destroying the service gives up the queued hand-over, and the remaining requests
                // are granted during this line.
                service.reset();
                Common::SetAsyncService(previous);
            }
            else
            {
                EXPECT_GE(refusing->refused, 1);
            }
            EXPECT_EQ(log, Range(1, kWaiting));
            request(false);
            EXPECT_EQ(log, Range(1, kWaiting + 1)) << "a later request passes at once";
            Common::SetAsyncService(previous);
        }
    }

    // A client whose grants capture again on the same thread: its first
    // Capture comes back after a share of its chain, the service runs the
    // rest.
    TEST(Gateway, AChainOfCapturesInsideGrantsComesBackAfterItsShare)
    {
        const int kShare = static_cast<int>(Async::Detail::GatewayLogic::kGrantShare);
        // Three shares: one inside the first Capture and one in each of two service items, which
        // is what the list of shares at the end checks.
        const int kChain = 3 * kShare;
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Manual);
        Async::Gateway gateway("chain");
        FlagSlot flag;
        int grants = 0;
        boost::shared_ptr<Async::Job> job;
        std::function<void(const Common::Error&)> onGranted;
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> handler(
            [&](const Common::Error& result) { onGranted(result); });
        onGranted = [&](const Common::Error& result) {
            ASSERT_TRUE(result.IsEmpty());
            flag.reset();
            // The next request is made from inside the grant, so there is never a waiting queue to
            // count. The share has to limit the chain itself.
            if (++grants < kChain)
                job = gateway.Capture(flag, handler);
        };
        job = gateway.Capture(flag, handler);
        EXPECT_EQ(grants, kShare);
        std::vector<std::size_t> shares;
        int before = grants;
        while (service->RunOne())
        {
            if (grants != before)
                shares.push_back(static_cast<std::size_t>(grants - before));
            before = grants;
        }
        EXPECT_EQ(grants, kChain);
        const std::size_t share = static_cast<std::size_t>(kShare);
        EXPECT_EQ(shares, (std::vector<std::size_t>{share, share}));
    }

    // A gateway job over a manual call: the tests complete the call by hand.
    class ManualCall
    {
    public:
        explicit ManualCall(ManualAction& action) : m_action(&action) {}
        boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) const
        {
            return m_action->Execute(handler);
        }

    private:
        ManualAction* m_action;
    };

    // Logs the moment after a successful call when the gate has been released, so its place
    // relative to the client's report can be checked.
    class ObservedGatewayJob : public Async::Detail::GatewayJob<ManualCall>
    {
    public:
        ObservedGatewayJob(ManualAction& action, std::vector<std::string>& events)
            : Async::Detail::GatewayJob<ManualCall>(ManualCall(action)), m_events(events)
        {
        }

    protected:
        void OnReleased() override { m_events.push_back("released"); }

    private:
        std::vector<std::string>& m_events;
    };

    struct GatewayJobFixture
    {
        GatewayJobFixture()
            : client([this](const Common::Error& r) {
                  events.push_back("client");
                  result = r;
                  // The gate is free again when the client hears of the end.
                  FlagSlot probe;
                  // Asks for exclusive passage, which a remaining holder of either kind would
                  // block. The flag is given back when probe goes out of scope.
                  RecordingHandler granted;
                  const boost::shared_ptr<Async::Job> job = gateway.Capture(probe, granted);
                  if (granted.IsCompleted())
                      events.push_back("free");
                  else
                      job->Cancel();
              })
        {
        }

        Async::Gateway gateway;
        ManualAction call{true};
        std::vector<std::string> events;
        // Starts as an error, so an empty result in a test shows that the client was really called
        // with success.
        Common::Error result = Async::LogicError();
        Async::Detail::CustomActionHandler<std::function<void(const Common::Error&)>> client;
    };

    TEST(GatewayJob, RunsTheCallWhileHoldingTheGateAndReleasesBeforeReporting)
    {
        GatewayJobFixture f;
        const boost::shared_ptr<ObservedGatewayJob> job(new ObservedGatewayJob(f.call, f.events));
        // The member function pointer selects the kind of passage the job asks for; the failure
        // test passes CaptureShared instead.
        job->Start(f.gateway, &Async::Gateway::Capture, f.client);
        ASSERT_TRUE(f.call.IsStarted());
        FlagSlot other;
        RecordingHandler waiting;
        boost::shared_ptr<Async::Job> queued = f.gateway.CaptureShared(other, waiting);
        EXPECT_FALSE(waiting.IsCompleted()) << "the call holds the gate";
        // Left waiting, this shared request would be granted at the release and the client's
        // exclusive probe would find the gate held, so "free" would be missing.
        queued->Cancel();
        f.call.Complete();
        EXPECT_EQ(f.events, (std::vector<std::string>{"released", "client", "free"}));
        EXPECT_TRUE(f.result.IsEmpty());
        EXPECT_EQ(job->Describe().GetLineTag(), 0x236AA8C5161DFBA3ULL);
    }

    TEST(GatewayJob, AFailedCallReachesTheClientAfterTheReleaseWithoutOnReleased)
    {
        GatewayJobFixture f;
        const boost::shared_ptr<ObservedGatewayJob> job(new ObservedGatewayJob(f.call, f.events));
        job->Start(f.gateway, &Async::Gateway::CaptureShared, f.client);
        f.call.Complete(Common::Error(1, 0x4242, "call failed"));
        // No "released" event, because OnReleased is kept for calls that succeed, yet "free" shows
        // that the gate was given back before the client heard of the failure.
        EXPECT_EQ(f.events, (std::vector<std::string>{"client", "free"}));
        EXPECT_THAT(f.result, TestSupport::ChainIs(0x4242));
    }

    TEST(GatewayJob, CancelWhileWaitingForTheGateOrDuringTheCall)
    {
        for (const bool whileWaiting : {true, false})
        {
            GatewayJobFixture f;
            FlagSlot blocker;
            RecordingHandler blocking;
            // Takes the free gate at once, so the job below stays in the queue and its call is not
            // started.
            if (whileWaiting)
                f.gateway.Capture(blocker, blocking);
            const boost::shared_ptr<ObservedGatewayJob> job(new ObservedGatewayJob(f.call, f.events));
            job->Start(f.gateway, &Async::Gateway::Capture, f.client);
            job->Cancel();
            EXPECT_EQ(f.call.IsStarted(), !whileWaiting);
            EXPECT_THAT(f.result, TestSupport::ChainIs(TestSupport::GatewayJobRecord(), Async::kCancelledCode)) << "waiting " << whileWaiting;
            // While waiting, the blocker still holds the gate when the client probes it, so "free"
            // is absent. When the call was running, the job's own passage is back before the
            // client is told.
            EXPECT_EQ(f.events,
                whileWaiting ? (std::vector<std::string>{"client"}) : (std::vector<std::string>{"client", "free"}));
        }
    }

    TEST(GatewayJob, BoundCallsRunAsGatewayJobs)
    {
        Async::Gateway gateway("bound");
        TestSupport::SyncAction action(Common::Error(1, 0x17, "bound call"));
        typedef boost::function<boost::shared_ptr<Async::Job>(Async::ActionHandler&)> Call;
        // Binds the address of the action, so the job runs this very object and not a copy of it.
        const Call call = boost::bind(&TestSupport::SyncAction::Execute, &action, boost::placeholders::_1);
        const boost::shared_ptr<Async::Detail::GatewayJob<Call>> job(new Async::Detail::GatewayJob<Call>(call));
        RecordingHandler client;
        job->Start(gateway, &Async::Gateway::Capture, client);
        // The bound action completes while it is being executed, so the whole run, from capture to
        // report, ends inside Start.
        ASSERT_TRUE(client.IsCompleted());
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(TestSupport::GatewayJobRecord(), 0x17));
    }
}
