#include "async/ActionHive.h"

#include "async/ActionAdaptor.h"
#include "async/ActionRecords.h"
#include "async/DetachController.h"
#include "async/Event.h"
#include "async/FullBarrier.h"
#include "async/StepComposition.h"
#include "async/HeldJob.h"
#include "common/MessageCatalogue.h"

#include <boost/enable_shared_from_this.hpp>

#include <map>
#include <vector>

namespace Async
{
    namespace ActionHive
    {
        namespace
        {
            const std::uint64_t kWaitJobTag = 0xFC286C8D5EA1BE09ULL;
            const std::uint64_t kDetachedHiveTag = 0xFC286C8D5EA1BE0FULL;

            class ConsolidatingCompletionQueue : public Detail::Queue<Common::Error>
            {
            protected:
                Common::Error Prepare(const Common::Error& result) override
                {
                    return ChainHolds(result, kCancelledCode) ? Common::GetEmptyError() : result;
                }

                void Merge(Items& items, const Common::Error& result) override
                {
                    if (!result.Succeeded() && items.front().Succeeded())
                        items.front() = result;
                }

                void PutBack(Items& items, const Common::Error& result) override
                {
                    if (items.empty())
                        items.push_back(result);
                    else if (!result.Succeeded())
                        items.front() = result;
                }
            };

            typedef std::map<void*, boost::shared_ptr<ActionRecord>> Records;

            // Held by shared pointer and owning its completion queue, so that a
            // record completing on another thread keeps both alive while the
            // hive is detached or destroyed.
            class RecordsDriver : public CompletionHandler, public boost::enable_shared_from_this<RecordsDriver>
            {
            public:
                explicit RecordsDriver(std::auto_ptr<ObjectQueue<Common::Error>> completions)
                    : m_completions(completions.release()), m_event(new Event(false)), m_closed(false)
                {
                }

                ObjectQueue<Common::Error>& GetCompletions() { return *m_completions; }

                ~RecordsDriver()
                {
                    m_event.reset();
                    m_pending.clear();
                    m_active.clear();
                }

                void Add(std::auto_ptr<Action>& action) { AddPending(ActionRecordFactory().CreateRunOnce(action)); }
                void* AddCyclic(std::auto_ptr<Action>& action)
                {
                    return AddPending(ActionRecordFactory().CreateCyclic(action));
                }
                void Remove(void* handle);
                void StartPending();
                boost::shared_ptr<Job> StopAll(ActionHandler& handler);
                // Before the detach stops the records: a wait racing it on
                // another thread then starts no run that the stop would miss
                // and that would complete into a released driver.
                void Close();

                bool Complete(ActionRecord& record, const Common::Error& result) override;

            private:
                // Waits for the event, so that an idle hive notices additions.
                class Waiting : public Action
                {
                public:
                    explicit Waiting(const boost::shared_ptr<Event>& event) : m_event(event.get()), m_held(event) {}

                    boost::shared_ptr<Job> Execute(ActionHandler& handler) override { return m_event->Wait(handler); }

                private:
                    Event* m_event;
                    boost::shared_ptr<Event> m_held;
                };

                // Made for one completion; keeps a dropped record until the
                // completion is over.
                class RecordRecycler : public RecyclePolicy
                {
                public:
                    RecordRecycler(RecordsDriver& driver, void* handle) : m_driver(&driver), m_handle(handle) {}

                    void Reuse() override { m_driver->ReturnToPending(m_handle); }
                    void Discard() override { m_dropped = m_driver->DropActive(m_handle); }

                private:
                    RecordsDriver* m_driver;
                    void* m_handle;
                    boost::shared_ptr<ActionRecord> m_dropped;
                };

                void* AddPending(std::auto_ptr<ActionRecord> record);
                void ReturnToPending(void* handle);
                boost::shared_ptr<ActionRecord> DropActive(void* handle);

                const boost::shared_ptr<ObjectQueue<Common::Error>> m_completions;
                boost::shared_ptr<Event> m_event;
                // Guards the two maps and the closed flag.
                Common::Mutex m_mutex;
                Records m_active VQA_GUARDED_BY(m_mutex);
                Records m_pending VQA_GUARDED_BY(m_mutex);
                bool m_closed VQA_GUARDED_BY(m_mutex);
            };

            void* RecordsDriver::AddPending(std::auto_ptr<ActionRecord> record)
            {
                const boost::shared_ptr<ActionRecord> held(record.release());
                void* const handle = held->GetHandle();
                Common::MutexLock lock(m_mutex);
                m_pending[handle] = held;
                // May complete the idle waiting record, and through it a wait,
                // on this thread before the call returns.
                m_event->Set();
                return handle;
            }

            void RecordsDriver::StartPending()
            {
                Records taken;
                {
                    Common::MutexLock lock(m_mutex);
                    if (m_closed)
                        return;
                    if (m_pending.empty())
                    {
                        std::auto_ptr<Action> waiting(new Waiting(m_event));
                        const boost::shared_ptr<ActionRecord> record(
                            ActionRecordFactory().CreateRunOnce(waiting).release());
                        m_pending[record->GetHandle()] = record;
                    }
                    m_event->Reset();
                    for (const Records::value_type& entry : m_pending)
                        m_active[entry.first] = entry.second;
                    taken.swap(m_pending);
                }
                for (const Records::value_type& entry : taken)
                    entry.second->Start(*this);
            }

            void RecordsDriver::Close()
            {
                Common::MutexLock lock(m_mutex);
                m_closed = true;
            }

            bool RecordsDriver::Complete(ActionRecord& record, const Common::Error& result)
            {
                // Empty only while the driver itself is being destroyed.
                const boost::shared_ptr<RecordsDriver> self = weak_from_this().lock();
                const Common::Error copy = result;
                RecordRecycler recycler(*this, record.GetHandle());
                record.Recycle(recycler);
                return static_cast<ObjectConsumer<Common::Error>&>(*m_completions).Consume(copy);
            }

            void RecordsDriver::ReturnToPending(void* handle)
            {
                Common::MutexLock lock(m_mutex);
                const Records::iterator found = m_active.find(handle);
                if (found == m_active.end())
                    return;
                m_pending[handle] = found->second;
                m_active.erase(found);
            }

            boost::shared_ptr<ActionRecord> RecordsDriver::DropActive(void* handle)
            {
                boost::shared_ptr<ActionRecord> dropped;
                Common::MutexLock lock(m_mutex);
                const Records::iterator found = m_active.find(handle);
                if (found != m_active.end())
                {
                    dropped = found->second;
                    m_active.erase(found);
                }
                return dropped;
            }

            void RecordsDriver::Remove(void* handle)
            {
                boost::shared_ptr<ActionRecord> active;
                boost::shared_ptr<ActionRecord> dropped;
                {
                    Common::MutexLock lock(m_mutex);
                    const Records::iterator pending = m_pending.find(handle);
                    if (pending != m_pending.end())
                    {
                        dropped = pending->second;
                        m_pending.erase(pending);
                    }
                    else
                    {
                        const Records::iterator found = m_active.find(handle);
                        if (found != m_active.end())
                            active = found->second;
                    }
                }
                std::auto_ptr<Action> removeAction;
                if (active && active->Remove(removeAction))
                    Add(removeAction);
            }

            boost::shared_ptr<Job> RecordsDriver::StopAll(ActionHandler& handler)
            {
                Records collected;
                {
                    Common::MutexLock lock(m_mutex);
                    collected = m_active;
                    collected.insert(m_pending.begin(), m_pending.end());
                }
                const boost::shared_ptr<BarrierDebugTracer> tracer(new BarrierDebugTracer);
                FullBarrier barrier(*tracer);
                for (const Records::value_type& entry : collected)
                {
                    std::auto_ptr<Action> removeAction;
                    if (!entry.second->Remove(removeAction))
                        continue;
                    Action* const remove = removeAction.get();
                    auto stop = [remove](ActionHandler& stopHandler) { return remove->Execute(stopHandler); };
                    // The record lives until its remove job is released.
                    Detail::ActionAdaptor<decltype(stop), boost::shared_ptr<ActionRecord>> stopper(stop, entry.second);
                    barrier.Execute(stopper);
                }
                return Detail::MakeLifeCycleJob(barrier.Wait(handler), tracer);
            }

            // Held until its read of the queue has completed, so that the
            // queue never holds a freed reader. The last copy of the handle
            // cancels a read still waiting.
            class WaitForEventsJob : public BaseMethodComposition<WaitForEventsJob>,
                                     public ObjectConsumer<Common::Error>
            {
            public:
                explicit WaitForEventsJob(ObjectQueue<Common::Error>& queue) : m_queue(&queue), m_received(false) {}

                EntityDescription Describe() const override
                {
                    return MakeCatalogueDescription(kWaitJobTag, Common::Msg::AsyncActionHiveWaitJob);
                }

                boost::shared_ptr<Job> FirstStep(ActionHandler& handler) override
                {
                    return static_cast<ObjectReader<Common::Error>&>(*m_queue).Read(*this, handler);
                }

                // Records what arrived; the wait succeeds whatever it was.
                bool Consume(const Common::Error& result) override
                {
                    m_received = true;
                    if (m_recorded.Succeeded() && !result.Succeeded())
                        m_recorded = result;
                    return false;
                }

            private:
                ObjectQueue<Common::Error>* m_queue;
                bool m_received;
                Common::Error m_recorded;
            };

            boost::shared_ptr<Job> StartWaitForEventsJob(ObjectQueue<Common::Error>& queue, ActionHandler& handler)
            {
                return HeldJob::Start<WaitForEventsJob>(
                    handler,
                    [](const boost::shared_ptr<WaitForEventsJob>& job, ActionHandler& relay) {
                        job->Start(relay);
                        return job;
                    },
                    queue);
            }

            class DetachableHive : public Hive
            {
            public:
                DetachableHive() : m_driver(new RecordsDriver(CreateCompletionQueue())) {}

                void Add(std::auto_ptr<Action> action) override
                {
                    if (const boost::shared_ptr<RecordsDriver> driver = GetDriver())
                        driver->Add(action);
                }

                void* AddCyclic(std::auto_ptr<Action> action) override
                {
                    const boost::shared_ptr<RecordsDriver> driver = GetDriver();
                    return driver ? driver->AddCyclic(action) : nullptr;
                }

                void Remove(void* handle) override
                {
                    if (const boost::shared_ptr<RecordsDriver> driver = GetDriver())
                        driver->Remove(handle);
                }

                boost::shared_ptr<Job> WaitForEvents(ActionHandler& handler) override
                {
                    const boost::shared_ptr<RecordsDriver> driver = GetDriver();
                    if (!driver)
                        return CompleteWithError(handler, MakeLogicError(kDetachedHiveTag));
                    driver->StartPending();
                    return StartWaitForEventsJob(driver->GetCompletions(), handler);
                }

                std::auto_ptr<Action> CreateStopAction() override { return MakeStopAction(GetDriver()); }

                void Detach(const boost::shared_ptr<void>& keepAlive) override
                {
                    boost::shared_ptr<RecordsDriver> driver;
                    {
                        Common::MutexLock lock(m_mutex);
                        driver.swap(m_driver);
                    }
                    if (!driver)
                        return;
                    driver->Close();
                    const std::auto_ptr<Action> stop = MakeStopAction(driver);
                    DetachController::KeepAlive kept;
                    kept.push_back(keepAlive);
                    kept.push_back(driver);
                    driver.reset();
                    DetachController::Detach(kept, *stop);
                }

            private:
                // The stop action holds the driver, so that it may run after a detach.
                static std::auto_ptr<Action> MakeStopAction(const boost::shared_ptr<RecordsDriver>& driver)
                {
                    auto stop = [driver](ActionHandler& handler) {
                        return driver ? driver->StopAll(handler)
                                      : CompleteWithError(handler, MakeLogicError(kDetachedHiveTag));
                    };
                    return std::auto_ptr<Action>(new Detail::ActionAdaptor<decltype(stop)>(stop));
                }

                // The driver is used with the lock released: adding may complete
                // a wait whose client calls the hive again on this thread. The
                // handle keeps it alive through a detach on another thread.
                boost::shared_ptr<RecordsDriver> GetDriver()
                {
                    Common::MutexLock lock(m_mutex);
                    return m_driver;
                }

                // Guards the driver handle.
                Common::Mutex m_mutex;
                boost::shared_ptr<RecordsDriver> m_driver VQA_GUARDED_BY(m_mutex);
            };
        }

        std::auto_ptr<Hive> Create() { return std::auto_ptr<Hive>(new DetachableHive); }

        std::auto_ptr<ObjectQueue<Common::Error>> CreateCompletionQueue()
        {
            return std::auto_ptr<ObjectQueue<Common::Error>>(new ConsolidatingCompletionQueue);
        }
    }
}
