#include "dml/post/DataGatewaySamples.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace GatewaySamples;

namespace
{
    const std::int64_t kFirstStamp = 1000;

    std::int64_t StampOf(const Por::View::Unit& object)
    {
        return Por::Util::GetUnitValue<long long>(Por::Util::GetProperty(object, "DmlTimeStamp").GetUnit());
    }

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
        void Disappeared(const Por::View::Unit&) override { Add(-1); }

        std::vector<std::int64_t> Take()
        {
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
    // gateway. A subscription must see, in order and once each, exactly the
    // commits after the newest one in its snapshot, up to where it stopped.
    std::string CheckRound(const std::vector<std::int64_t>& snapshot, const std::vector<std::int64_t>& changes)
    {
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

    TEST(DataGatewayConcurrencyTest, EverySubscriberSeesEachLaterCommitOnceInOrder)
    {
        const int kWriters = 3;
        const int kObjectsPerWriter = 40;
        const int kSubscribers = 3;
        const int kReadsPerRound = 6;

        PostOfficeSetup setup(Dml::IncrementalTimestamp::Create(kFirstStamp));
        std::atomic<bool> writersDone(false);
        std::mutex failuresLock;
        std::vector<std::string> failures;
        auto fail = [&](const std::string& text) {
            std::lock_guard<std::mutex> lock(failuresLock);
            failures.push_back(text);
        };

        std::vector<std::thread> subscribers;
        for (int s = 0; s < kSubscribers; ++s)
        {
            subscribers.emplace_back([&] {
                int rounds = 0;
                while (!writersDone.load() || rounds < 2)
                {
                    ++rounds;
                    std::auto_ptr<Dml::Subscription> subscription;
                    SnapshotStamps snapshot;
                    TestSupport::RecordingHandler subscribed;
                    JobPtr job = setup.office.Subscribe(FullSpec(), snapshot, subscription, subscribed);
                    if (!subscribed.WaitForCompletion() || !subscribed.GetResult().IsEmpty() || !subscription.get())
                    {
                        fail("subscribe failed");
                        return;
                    }
                    ChangeStamps changes;
                    for (int r = 0; r < kReadsPerRound; ++r)
                    {
                        TestSupport::RecordingHandler read;
                        const JobPtr readJob = subscription->Read(changes, read);
                        while (!read.WaitForCompletion(1) && !writersDone.load())
                        {
                        }
                        if (!read.IsCompleted())
                        {
                            // Dispose cancels the read; it completes before the dispose does.
                            Dml::Disposable* const view = dynamic_cast<Dml::Disposable*>(subscription.get());
                            setup.disposer.Remove(view);
                            TestSupport::RecordingHandler disposed;
                            const JobPtr disposeJob = view->Dispose(disposed);
                            if (!disposed.WaitForCompletion() || !read.IsCompleted())
                                fail("dispose did not wait for the read");
                            break;
                        }
                        if (!read.GetResult().IsEmpty())
                            fail("read failed");
                    }
                    const std::string problem = CheckRound(snapshot.stamps, changes.Take());
                    if (!problem.empty())
                        fail(problem);
                }
            });
        }

        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
        {
            writers.emplace_back([&, w] {
                for (int k = 0; k < kObjectsPerWriter; ++k)
                {
                    const std::uint32_t id = static_cast<std::uint32_t>(w * 1000 + k);
                    if (!setup.Register(id, 1).IsEmpty() || !setup.Update(id, 1, 2).IsEmpty())
                        fail("modification failed");
                }
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        writersDone.store(true);
        for (std::thread& subscriber : subscribers)
            subscriber.join();

        EXPECT_TRUE(failures.empty()) << (failures.empty() ? std::string() : failures.front());
        EXPECT_EQ(kFirstStamp + 1 + 2 * kWriters * kObjectsPerWriter, setup.timestamp->Next());
    }
}
