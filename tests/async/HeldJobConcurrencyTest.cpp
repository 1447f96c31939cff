// A held job's completion on one thread against a release or a withdrawal
// on another, the order driven by pause hooks.

#include "async/Errors.h"
#include "async/HeldJob.h"
#include "common/WaitableEvent.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

namespace TestSupport
{
    class HeldJobInspector
    {
    public:
        // True once a withdrawal waits for the completion under way.
        static bool IsWaitedFor(const boost::shared_ptr<Async::Job>& handle)
        {
            Async::CompletionRelay& relay = boost::get_deleter<Async::HeldJob::Release>(handle)->GetRelay();
            Common::MutexLock lock(relay.m_mutex);
            return relay.m_waiter != nullptr;
        }
    };
}

namespace
{
    using TestSupport::ManualAction;

    typedef boost::shared_ptr<Async::Job> JobPtr;

    // Pauses inside its completion until the test lets it go on.
    class PausingClient : public Async::ActionHandler
    {
    public:
        PausingClient() : entered(true, false), resume(true, false), calls(0), finished(false) {}

        void Complete(const Common::Error& result) override
        {
            this->result = result;
            ++calls;
            entered.Set();
            resume.WaitForever();
            finished.store(true);
        }

        Common::WaitableEvent entered;
        Common::WaitableEvent resume;
        Common::Error result;
        std::atomic<int> calls;
        std::atomic<bool> finished;
    };

    JobPtr StartOn(ManualAction& action, Async::ActionHandler& client)
    {
        struct Nothing
        {
        };
        return Async::HeldJob::Start<Nothing>(
            client, [&](const boost::shared_ptr<Nothing>&, Async::ActionHandler& h) { return action.Execute(h); });
    }

    // The module's own client may go once its withdrawal returns: a
    // completion that already runs on another thread is waited for.
    TEST(HeldJobConcurrency, AWithdrawalWaitsForACompletionUnderWayOnAnotherThread)
    {
        ManualAction action;
        PausingClient client;
        const JobPtr handle = StartOn(action, client);
        std::thread completing([&] { action.Complete(); });
        client.entered.WaitForever();

        std::atomic<bool> withdrawn(false);
        bool finishedWhenWithdrawn = false;
        std::thread withdrawing([&] {
            Async::HeldJob::Withdraw(handle);
            finishedWhenWithdrawn = client.finished.load();
            withdrawn.store(true);
        });
        while (!withdrawn.load() && !TestSupport::HeldJobInspector::IsWaitedFor(handle))
            std::this_thread::yield();
        client.resume.Set();
        withdrawing.join();
        completing.join();
        EXPECT_TRUE(finishedWhenWithdrawn);
        EXPECT_EQ(client.calls.load(), 1);
    }

    // A caller's last handle let go of on another thread while the
    // completion runs cancels nothing and takes nothing back: the caller
    // hears its result once.
    TEST(HeldJobConcurrency, ACallersReleaseDuringTheCompletionLeavesItsOneResult)
    {
        ManualAction action(true);
        PausingClient client;
        JobPtr handle = StartOn(action, client);
        std::thread completing([&] { action.Complete(Common::Error(0x31, 0xFC0025)); });
        client.entered.WaitForever();
        std::thread releasing([&] { handle.reset(); });
        releasing.join();
        client.resume.Set();
        completing.join();
        EXPECT_EQ(action.GetCancelCount(), 0);
        EXPECT_EQ(client.calls.load(), 1);
        EXPECT_THAT(client.result, TestSupport::ChainIs(TestSupport::ErrorIs(0xFC0025)));
    }
}
