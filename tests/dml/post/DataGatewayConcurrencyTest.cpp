/*
 * Commits 240 modifications from three writer threads while other threads subscribe, read and go
 * away, and checks that no subscription loses, repeats or reorders a commit. The check rests on
 * stamps: each commit takes the next number, so a snapshot and the changes read after it must join
 * up without a gap. Short-lived subscribers end their subscriptions with a read pending, while
 * followers keep reading towards the last commit. Worker threads put problems into a shared list,
 * and the test thread asserts on it once it has joined them.
 */
#include "dml/post/DataGatewaySamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace GatewaySamples;

namespace
{
    // The timestamp source is created with this value and hands out the number after it first, so
    // the first commit carries 1001.
    const std::int64_t kFirstStamp = 1000;

    std::int64_t StampOf(const Por::View::Unit& object)
    {
        return Por::Util::GetUnitValue<long long>(Por::Util::GetProperty(object, "DmlTimeStamp").GetUnit());
    }

    // Has no lock, unlike ChangeStamps: it is filled while subscribing, and its stamps are read
    // only after Subscribe has waited for that to complete.
    class SnapshotStamps : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit& object) override { stamps.push_back(StampOf(object)); }
        std::vector<std::int64_t> stamps;
    };

    // Stamps of the after images, in delivery order; called on whichever
    // thread drives the dispatcher.
    class ChangeStamps : public Dml::SubscriptionReader
    {
    public:
        void Appeared(const Por::View::Unit& object) override { Add(object); }
        void Changed(const Por::View::Unit&, const Por::View::Unit& after) override { Add(after); }
        // Nothing is unregistered in this test. Should a removal be reported all the same, -1
        // fails CheckRound, which never expects a stamp below 1001.
        void Disappeared(const Por::View::Unit&) override { Add(-1); }

        std::vector<std::int64_t> Take()
        {
            // Returns a copy and keeps the stamps, so a later call yields the whole sequence again
            // with the new stamps at its end. The followers and CheckRound depend on that.
            std::lock_guard<std::mutex> lock(m_lock);
            return m_stamps;
        }

    private:
        void Add(const Por::View::Unit& object) { Add(StampOf(object)); }
        void Add(std::int64_t stamp)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stamps.push_back(stamp);
        }

        std::mutex m_lock;
        std::vector<std::int64_t> m_stamps;
    };

    // Stamps follow commit order, since stamping runs under the commit
    // gateway, and every commit here stamps one object. A subscription must
    // see, in order and once each, exactly the commits after the newest one
    // in its snapshot, up to where it stopped.
    std::string CheckRound(const std::vector<std::int64_t>& snapshot, const std::vector<std::int64_t>& changes)
    {
        // Only the newest snapshot stamp counts, since an updated object no longer shows the stamp
        // of its registration and the snapshot can have gaps. With 1002 and 1003 in the snapshot,
        // changes 1004, 1005 pass, while 1004, 1006 give "expected stamp 1005, got 1006". An empty
        // snapshot makes 1001 the first stamp expected.
        std::int64_t last = kFirstStamp;
        for (std::int64_t stamp : snapshot)
            last = std::max(last, stamp);
        for (std::int64_t stamp : changes)
        {
            if (stamp != last + 1)
                return "expected stamp " + std::to_string(last + 1) + ", got " + std::to_string(stamp);
            last = stamp;
        }
        return "";
    }

    // How a subscriber ends its round while its last read may still be pending. The values are
    // reached by a cast from 0 to 2, so a new way to end also needs the modulus in the subscriber
    // loop changed.
    enum class RoundEnd
    {
        // Dispose with a read waiting: the dispose completes after the read.
        Dispose,
        // The holder lets go of a waiting read's handle, then of the view.
        DropRead,
        // The holder destroys the view while a read waits.
        DestroyView
    };

    // Collects problems from the worker threads under a lock. An empty list at the end means that
    // the run passed.
    struct Failures
    {
        void Add(const std::string& text)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_texts.push_back(text);
        }

        std::vector<std::string> Take()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_texts;
        }

    private:
        std::mutex m_lock;
        std::vector<std::string> m_texts;
    };

    // True only if the subscription completed in time, without an error, and handed over a
    // subscription object. The job handle stays alive until the return expression has been
    // evaluated, so it is held for the whole wait.
    bool Subscribe(PostOfficeSetup& setup, std::auto_ptr<Dml::Subscription>& subscription, SnapshotStamps& snapshot)
    {
        TestSupport::RecordingHandler subscribed;
        const JobPtr job = setup.office.Subscribe(FullSpec(), snapshot, subscription, subscribed);
        return subscribed.WaitForCompletion() && subscribed.GetResult().IsEmpty() && subscription.get();
    }

    TEST(DataGatewayConcurrencyTest, EverySubscriberSeesEachLaterCommitOnceInOrder)
    {
        const int kWriters = 3;
        const int kObjectsPerWriter = 40;
        const int kCommits = 2 * kWriters * kObjectsPerWriter;
        // Two commits for each of 3 * 40 objects make 240, so the last stamp is 1240.
        const std::int64_t kLastStamp = kFirstStamp + kCommits;
        const int kSubscribers = 3;
        const int kReadsPerRound = 4;
        const int kFollowers = 3;

        // Declared before the threads, which use it, the counters and the failure list by
        // reference. All threads are joined before these go out of scope.
        PostOfficeSetup setup(Dml::IncrementalTimestamp::Create(kFirstStamp));
        std::atomic<int> committed(0);
        std::atomic<bool> writersDone(false);
        Failures failures;

        // Short rounds: subscribe, read a few times, then end the round with
        // a read waiting, in one of three ways, while the writers commit.
        std::vector<std::thread> subscribers;
        for (int s = 0; s < kSubscribers; ++s)
        {
            // The index is captured by value because the loop goes on changing it while the thread
            // runs.
            subscribers.emplace_back([&, s] {
                int rounds = 0;
                // At least three rounds run even if the writers finish early, so a subscriber
                // whose subscriptions succeed goes through each way to end a round.
                while (!writersDone.load() || rounds < 3)
                {
                    // Subscribers start at different ends: number 0 goes Dispose, DropRead,
                    // DestroyView, while number 1 begins with DropRead. That way different ends
                    // overlap in time.
                    const RoundEnd end = static_cast<RoundEnd>((s + rounds++) % 3);
                    std::auto_ptr<Dml::Subscription> subscription;
                    SnapshotStamps snapshot;
                    if (!Subscribe(setup, subscription, snapshot))
                    {
                        failures.Add("subscribe failed");
                        return;
                    }
                    ChangeStamps changes;
                    // Reads follow one another, each finished before the next begins. The loop
                    // also stops once the writers are done, as no further commit would then
                    // complete a read.
                    for (int r = 0; r < kReadsPerRound && !writersDone.load(); ++r)
                    {
                        TestSupport::RecordingHandler read;
                        const JobPtr readJob = subscription->Read(changes, read);
                        // Waits in short steps so that the thread notices the end of the writers
                        // instead of staying in a read that nothing will complete.
                        while (!read.WaitForCompletion(1) && !writersDone.load())
                        {
                        }
                        if (!read.IsCompleted())
                        {
                            // The handler is local to this iteration, so the cancelled read must
                            // complete before the handler goes out of scope.
                            readJob->Cancel();
                            read.WaitForCompletion();
                        }
                        // A cancel is a proper outcome here, since this thread may have asked for
                        // it. Other errors are failures.
                        if (read.IsCompleted() && !read.GetResult().IsEmpty() &&
                            !Async::ChainHolds(read.GetResult(), Async::kCancelledCode))
                            failures.Add("read failed");
                    }

                    // This read is left pending on purpose. The handler is declared before the
                    // job, so the job handle is destroyed first.
                    TestSupport::RecordingHandler read;
                    JobPtr readJob = subscription->Read(changes, read);
                    switch (end)
                    {
                        case RoundEnd::Dispose:
                        {
                            Dml::Disposable* const view = dynamic_cast<Dml::Disposable*>(subscription.get());
                            // Taken from the dispose manager first, because this thread disposes
                            // the view itself.
                            setup.disposer.Remove(view);
                            TestSupport::RecordingHandler disposed;
                            const JobPtr disposeJob = view->Dispose(disposed);
                            // The order matters as well as the result: when the dispose reports
                            // completion, the pending read must have completed already.
                            if (!disposed.WaitForCompletion() || !disposed.GetResult().IsEmpty())
                                failures.Add("dispose failed");
                            else if (!read.IsCompleted())
                                failures.Add("dispose completed before the read");
                            break;
                        }
                        case RoundEnd::DropRead:
                            // The view stays alive past the wait and the check below and goes at
                            // the end of the round, so the read has to complete without the view
                            // being destroyed.
                            readJob.reset();
                            break;
                        case RoundEnd::DestroyView:
                            // The job handle is still held here, so the read has to complete
                            // although its view is gone.
                            subscription.reset();
                            break;
                    }
                    // The reader stays until the read has completed.
                    if (!read.WaitForCompletion())
                        failures.Add("read never completed");
                    // The changes are taken after the last read has completed, so whatever that
                    // read delivered is checked too. How that read ended is not checked, only that
                    // it did.
                    const std::string problem = CheckRound(snapshot.stamps, changes.Take());
                    if (!problem.empty())
                        failures.Add(problem);
                }
            });
        }

        // Followers subscribe at different points of the run and read until
        // the last commit: each must see every later commit.
        std::vector<std::thread> followers;
        for (int f = 0; f < kFollowers; ++f)
        {
            followers.emplace_back([&, f] {
                // With 240 commits the followers start after 0, 80 and 160 of them, so their
                // snapshots differ in size and the stamps they must still see differ in number.
                while (committed.load() < f * kCommits / kFollowers)
                    std::this_thread::yield();
                std::auto_ptr<Dml::Subscription> subscription;
                SnapshotStamps snapshot;
                if (!Subscribe(setup, subscription, snapshot))
                {
                    failures.Add("subscribe failed");
                    return;
                }
                ChangeStamps changes;
                std::int64_t last = 0;
                // The budget of 200 counts only waits that ran out, and it is shared by all reads
                // of the follower. Reads that complete cost nothing, so a steady flow of commits
                // never uses it up.
                for (int waits = 0; last != kLastStamp && waits < 200;)
                {
                    TestSupport::RecordingHandler read;
                    const JobPtr readJob = subscription->Read(changes, read);
                    while (!read.WaitForCompletion(100) && ++waits < 200)
                    {
                    }
                    // The budget ran out with the read still pending. The final check below
                    // decides whether the last commit had been seen by then.
                    if (!read.IsCompleted())
                        break;
                    // A follower cancels nothing, so here even a cancel counts as a failure.
                    if (!read.GetResult().IsEmpty())
                        failures.Add("read failed");
                    const std::vector<std::int64_t> seen = changes.Take();
                    if (!seen.empty())
                        last = seen.back();
                }
                const std::vector<std::int64_t> seen = changes.Take();
                // CheckRound finds gaps but accepts a sequence that stops early. The comparison
                // after it therefore also asks for the last stamp, which may be in the snapshot if
                // the follower subscribed late.
                const std::string problem = CheckRound(snapshot.stamps, seen);
                if (!problem.empty())
                    failures.Add(problem);
                else if (kLastStamp !=
                    std::max(snapshot.stamps.empty()
                            ? kFirstStamp
                            : *std::max_element(snapshot.stamps.begin(), snapshot.stamps.end()),
                        seen.empty() ? kFirstStamp : seen.back()))
                    failures.Add("a follower missed the last commits");
            });
        }

        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
        {
            writers.emplace_back([&, w] {
                for (int k = 0; k < kObjectsPerWriter; ++k)
                {
                    // Writers use separate id ranges, 0 to 39, 1000 to 1039 and 2000 to 2039, so
                    // no writer touches another's object and each update finds the score 1 its
                    // patch starts from.
                    const std::uint32_t id = static_cast<std::uint32_t>(w * 1000 + k);
                    if (!setup.Register(id, 1).IsEmpty())
                        failures.Add("modification failed");
                    // Counted even if the modification failed, since the followers wait for this
                    // number before they subscribe.
                    ++committed;
                    if (!setup.Update(id, 1, 2).IsEmpty())
                        failures.Add("modification failed");
                    ++committed;
                }
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        // Must come before the subscribers are joined, as their loops run until it is set. It
        // comes after the writers are joined, so no commit can follow it.
        writersDone.store(true);
        for (std::thread& follower : followers)
            follower.join();
        for (std::thread& subscriber : subscribers)
            subscriber.join();

        const std::vector<std::string> found = failures.Take();
        EXPECT_TRUE(found.empty()) << found.size() << " failures, the first: " << (found.empty() ? "" : found.front());
        // Next gives 1241 only if each commit took exactly one stamp and nothing else used one up.
        EXPECT_EQ(kLastStamp + 1, setup.timestamp->Next());
    }
}
