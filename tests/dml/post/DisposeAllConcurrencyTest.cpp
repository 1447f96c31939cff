#include "dml/post/HandleSamples.h"

#include "async/ExecuteWork.h"
#include "async/Work.h"
#include "dml/post/DisposableHandles.h"
#include "dml/post/MonitoringLayers.h"
#include "support/BoundedWait.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedPostOffice.h"

#include <gmock/gmock.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace
{
    using namespace HandleSamples;
    using TestSupport::ErrorIs;

    const std::uint32_t kDisposed = 0xFC0017;

    class NullReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit&) override {}
    };

    typedef std::unique_ptr<Dml::DisposableObjectEditor> EditorPtr;
    typedef std::unique_ptr<Dml::DisposableServerPostOffice> ReaderPtr;

    // Runs a dispose-all of the manager as blocking work on a pool thread.
    class DisposeAllWork : public Async::Work
    {
    public:
        explicit DisposeAllWork(Dml::DisposableObjectRegistry& manager) : m_manager(manager) {}

        Common::Error Run() override
        {
            TestSupport::RecordingHandler handler;
            const JobPtr job = m_manager.DisposeAll(handler);
            if (!handler.WaitForCompletion())
                return Common::Error(0x1, 0xDEAD);
            return handler.GetResult();
        }
        void Cancel() override {}

    private:
        Dml::DisposableObjectRegistry& m_manager;
    };

    Common::Error Unregister(Dml::ObjectRegistry& editor)
    {
        const UnitPtr key = Key(1);
        return Done([&](Async::ActionHandler& h) { return editor.Unregister(*key, h); });
    }

    Common::Error Report(Dml::PostOffice& reader)
    {
        NullReader sink;
        const Dml::ViewSpec spec(Share(Comp()), SharedUnit());
        return Done([&](Async::ActionHandler& h) { return reader.Report(spec, sink, h); });
    }

    TEST(DisposeAllConcurrency, HandlesDestroyedWhileADisposeAllRunsOnThePool)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 4);
        const boost::shared_ptr<RecordingRegistry> registry = boost::make_shared<RecordingRegistry>();
        const boost::shared_ptr<TestSupport::ScriptedPostOffice> office =
            boost::make_shared<TestSupport::ScriptedPostOffice>();
        const int kHandles = 64;

        TestSupport::FinishWithin(std::chrono::seconds(60), [&] {
            for (int round = 0; round < 40; ++round)
            {
                Dml::DisposableObjectRegistry manager;
                std::vector<EditorPtr> editors;
                std::vector<ReaderPtr> readers;
                for (int i = 0; i < kHandles; ++i)
                {
                    editors.emplace_back(new Dml::DisposableObjectEditor(registry, manager));
                    readers.emplace_back(new Dml::DisposableServerPostOffice(office, manager));
                }

                TestSupport::RecordingHandler disposed;
                std::auto_ptr<Async::Work> work(new DisposeAllWork(manager));
                const JobPtr job = Async::ExecuteWork(service.Get(), work, disposed);

                // Meanwhile every other handle goes, and new ones come and go.
                std::thread destroyer([&] {
                    for (int i = 1; i < kHandles; i += 2)
                    {
                        editors[i].reset();
                        readers[i].reset();
                    }
                });
                std::vector<EditorPtr> latecomers;
                std::thread creator([&] {
                    for (int i = 0; i < kHandles / 2; ++i)
                    {
                        latecomers.emplace_back(new Dml::DisposableObjectEditor(registry, manager));
                        if (i % 3 == 0)
                            latecomers.back().reset();
                    }
                });
                destroyer.join();
                creator.join();
                ASSERT_TRUE(disposed.WaitForCompletion());
                EXPECT_TRUE(disposed.GetResult().Succeeded());

                // The survivors were listed before the dispose-all began.
                for (int i = 0; i < kHandles; i += 2)
                {
                    EXPECT_THAT(Unregister(*editors[i]), ErrorIs(kDisposed));
                    EXPECT_THAT(Report(*readers[i]), ErrorIs(kDisposed));
                }
                // The latecomers are disposed now or by the next one.
                EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return manager.DisposeAll(h); }).Succeeded());
                for (const EditorPtr& editor : latecomers)
                {
                    if (editor)
                    {
                        EXPECT_THAT(Unregister(*editor), ErrorIs(kDisposed));
                    }
                }
            }
        });
    }

    TEST(DisposeAllConcurrency, CallsRunWhileTheirHandlesAreDisposed)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 4);
        const boost::shared_ptr<RecordingRegistry> registry = boost::make_shared<RecordingRegistry>();
        Dml::DisposableObjectRegistry manager;
        Dml::DisposableObjectEditor editor(registry, manager);

        TestSupport::FinishWithin(std::chrono::seconds(60), [&] {
            std::atomic<bool> stop(false);
            std::atomic<int> refused(0);
            std::thread caller([&] {
                while (!stop.load())
                {
                    const Common::Error result = Unregister(editor);
                    if (result.GetCode() == kDisposed)
                        ++refused;
                    else
                        EXPECT_TRUE(result.Succeeded());
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            TestSupport::RecordingHandler disposed;
            std::auto_ptr<Async::Work> work(new DisposeAllWork(manager));
            const JobPtr job = Async::ExecuteWork(service.Get(), work, disposed);
            ASSERT_TRUE(disposed.WaitForCompletion());
            EXPECT_TRUE(TestSupport::WaitUntil(std::chrono::seconds(10), [&] { return refused.load() > 0; }));
            stop.store(true);
            caller.join();
        });
    }

    TEST(DisposeAllConcurrency, ObserversComeAndGoWhileOperationsPass)
    {
        const boost::shared_ptr<Dml::Monitoring::DmlActivityMonitor> monitor =
            boost::make_shared<Dml::Monitoring::DmlActivityMonitor>();
        const boost::shared_ptr<RecordingRegistry> registry = boost::make_shared<RecordingRegistry>();
        Dml::ObjectRegistryMonitoring writer(registry, monitor);
        const boost::shared_ptr<RecordingObserver> steady = boost::make_shared<RecordingObserver>();
        ObserverScope scope(*monitor, steady);
        const int kCalls = 300;

        TestSupport::FinishWithin(std::chrono::seconds(60), [&] {
            std::atomic<bool> stop(false);
            std::thread churn([&] {
                while (!stop.load())
                {
                    const auto registration = monitor->AddObserver(boost::make_shared<RecordingObserver>());
                    monitor->RemoveObserver(registration);
                }
            });
            std::vector<std::thread> callers;
            for (int t = 0; t < 3; ++t)
            {
                callers.emplace_back([&] {
                    for (int i = 0; i < kCalls; ++i)
                        EXPECT_TRUE(Unregister(writer).Succeeded());
                });
            }
            for (std::thread& thread : callers)
                thread.join();
            stop.store(true);
            churn.join();
        });
        // Every operation had a distinct number and its two notifications.
        const std::vector<std::string> events = steady->GetEvents();
        EXPECT_EQ(events.size(), 2U * 3U * kCalls);
        std::set<std::string> starts;
        for (const std::string& event : events)
        {
            if (event.compare(0, 10, "unregister") == 0)
                starts.insert(event);
        }
        EXPECT_EQ(starts.size(), 3U * kCalls);
    }
}
