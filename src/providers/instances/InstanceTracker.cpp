#include "providers/instances/InstanceTracker.h"

#include "async/OperationDescription.h"
#include "common/Error.h"
#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"
#include "common/Mutex.h"
#include "common/OrderedDrainer.h"
#include "common/Text.h"
#include "common/Trace.h"
#include "providers/instances/InstanceEvents.h"
#include "updates/UpdateRecords.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <set>
#include <thread>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const std::uint64_t kOutOfMemoryTag = 0x7A41C0E95B3D2E01ULL;
            const std::uint64_t kHandleErrorTag = 0x7A41C0E95B3D2E02ULL;
            const std::uint64_t kHandleStdExceptionTag = 0x7A41C0E95B3D2E03ULL;
            const std::uint64_t kHandleUnknownTag = 0x7A41C0E95B3D2E04ULL;
            const std::uint32_t kTraceFamily = 0x84;
            const std::uint32_t kTraceIndex = 0;

            // An instance's item enters the set also without parents.
            class RewriteInstance : public RewriteItem
            {
            public:
                RewriteInstance(
                    const Common::Guid& itemID, std::auto_ptr<Zel::Item>& item, Por::Construction::UnitFactory& factory)
                    : RewriteItem(itemID, item, factory)
                {
                }

                bool AllowsNoParents() const override { return true; }
            };

            // The Handle calls running on this thread, innermost first, so
            // that a Cancel made from inside one does not wait for itself.
            struct HandleFrame
            {
                const void* tracker;
                HandleFrame* previous;
            };

            thread_local HandleFrame* t_handleFrames = nullptr;

            bool IsZeroGuid(const Common::Guid& guid) { return guid == Common::Guid(); }

            class InstanceTrackerImpl : public InstanceTracker
            {
            public:
                InstanceTrackerImpl(InstanceItemAdapter& adapter, Por::Construction::UnitFactory* factory,
                    UpdateNotifier& notifier, EventManagement::EventSubscriber& events)
                    : m_selection(adapter.GetInstanceQuery()),
                      m_adapter(adapter),
                      m_factory(factory),
                      m_notifier(notifier),
                      m_subscriber(&events),
                      m_running(0)
                {
                }

                ~InstanceTrackerImpl() override { Cancel(); }

                // Everything of the construction after the allocation.
                void Start(InstanceManagement::InstanceAccessor& accessor)
                {
                    EventManagement::EventSubscriber* const events = m_subscriber.load();
                    const Common::Error subscribed = events->Subscribe(EventManagement::kInstanceEventClass, this);
                    if (!subscribed.Succeeded())
                    {
                        // Nothing to withdraw.
                        m_subscriber.store(nullptr);
                        throw subscribed;
                    }
                    try
                    {
                        InitialPass(accessor);
                    }
                    catch (...)
                    {
                        Cancel();
                        throw;
                    }
                }

                void Cancel() override
                {
                    EventManagement::EventSubscriber* const events = m_subscriber.exchange(nullptr);
                    if (events)
                    {
                        const Common::Error result = events->Unsubscribe(EventManagement::kInstanceEventClass, this);
                        if (!result.Succeeded())
                            Common::TraceError(Common::kTraceWarning, result);
                    }
                    WaitForOtherCalls();
                }

                Common::Error Handle(const boost::shared_ptr<const EventManagement::Event>& event) override
                {
                    CallCount count(*this);
                    // Counted in before this test, so a Cancel that has
                    // emptied the slot either sees this call or is seen.
                    if (!m_subscriber.load())
                        return Common::Error();
                    try
                    {
                        Dispatch(event.get());
                        return Common::Error();
                    }
                    catch (const Common::Error& error)
                    {
                        return Traced(error);
                    }
                    catch (const std::bad_alloc&)
                    {
                        return Traced(Common::Error(kOutOfMemoryTag, Common::kNotEnoughMemoryCode,
                            Common::GetMessageText(Common::Msg::NotEnoughMemory)));
                    }
                    catch (...)
                    {
                        Async::Detail::NamedOperationDescription description(nullptr, Common::Msg::PvkInstanceTracker,
                            kHandleErrorTag, kHandleStdExceptionTag, kHandleUnknownTag, false);
                        return Traced(Async::SafeOperationDescription::HandleCurrentException(description));
                    }
                }

                void RewriteInstanceItem(const InstanceManagement::Instance& instance) override
                {
                    if (IsZeroGuid(instance.ID))
                    {
                        // A record whose ID could not be read: its item would
                        // stand for no instance.
                        Common::Trace(Common::kTraceWarning, kTraceFamily, kTraceIndex,
                            Core::FormatOneArgument(
                                Common::GetMessageString(Common::Msg::PvkInstanceWithoutId), instance.FullPath));
                        return;
                    }
                    std::auto_ptr<Zel::Item> item = m_adapter.CreateItem(instance);
                    const RewriteInstance update(instance.ID, item, *m_factory);
                    m_notifier.Notify(update);
                }

            private:
                // Counts a Handle call in for its whole run.
                class CallCount
                {
                public:
                    explicit CallCount(InstanceTrackerImpl& tracker)
                        : m_tracker(tracker), m_frame{&tracker, t_handleFrames}
                    {
                        m_tracker.m_running.fetch_add(1);
                        t_handleFrames = &m_frame;
                    }

                    ~CallCount()
                    {
                        t_handleFrames = m_frame.previous;
                        m_tracker.m_running.fetch_sub(1);
                    }

                    CallCount(const CallCount&) = delete;
                    CallCount& operator=(const CallCount&) = delete;

                private:
                    InstanceTrackerImpl& m_tracker;
                    HandleFrame m_frame;
                };

                void InitialPass(InstanceManagement::InstanceAccessor& accessor)
                {
                    InstanceManagement::InstanceList instances;
                    Common::ThrowIfError(accessor.Query(m_adapter.GetInstanceQuery(), instances));
                    for (const InstanceManagement::Instance& instance : instances)
                    {
                        // Held across the check and the notifier's decision,
                        // so that a removal handled meanwhile either is seen
                        // here or comes after this write; the write starts
                        // once it is released, since it reaches the set's
                        // consumers.
                        Common::DeferredDrains starts;
                        {
                            Common::MutexLock lock(m_passMutex);
                            if (m_removedDuringPass.count(instance.ID) == 0)
                                RewriteInstanceItem(instance);
                        }
                        starts.Run();
                    }
                    Common::MutexLock lock(m_passMutex);
                    m_constructing = false;
                    m_removedDuringPass.clear();
                }

                void Dispatch(const EventManagement::Event* event)
                {
                    if (!event || event->EventClass != EventManagement::kInstanceEventClass)
                        return;
                    switch (event->EventKind)
                    {
                        case EventManagement::kInstanceAddedKind:
                            RewriteIfSelected(EventManagement::InstanceAddedEvent(*event).GetPayload().InstanceObject);
                            break;
                        case EventManagement::kInstanceChangedKind:
                            RewriteIfSelected(
                                EventManagement::InstanceChangedEvent(*event).GetPayload().InstanceObject);
                            break;
                        case EventManagement::kInstanceRemovedKind:
                            Remove(EventManagement::InstanceRemovedEvent(*event).GetPayload().Instance);
                            break;
                        default:
                            break;
                    }
                }

                void RewriteIfSelected(const InstanceManagement::Instance& instance)
                {
                    // An instance that left the selection keeps its old item.
                    if (m_selection.Matches(instance))
                        RewriteInstanceItem(instance);
                }

                void Remove(const Common::Guid& id)
                {
                    {
                        Common::MutexLock lock(m_passMutex);
                        if (m_constructing)
                            m_removedDuringPass.insert(id);
                    }
                    m_notifier.Remove(id);
                }

                static Common::Error Traced(const Common::Error& error)
                {
                    try
                    {
                        Common::TraceError(Common::kTraceWarning, error);
                    }
                    catch (const std::bad_alloc&)
                    {
                    }
                    return error;
                }

                void WaitForOtherCalls() const
                {
                    int own = 0;
                    for (const HandleFrame* frame = t_handleFrames; frame; frame = frame->previous)
                    {
                        if (frame->tracker == this)
                            ++own;
                    }
                    for (unsigned round = 0; m_running.load() > own; ++round)
                    {
                        if (round < 64U)
                            std::this_thread::yield();
                        else
                            std::this_thread::sleep_for(std::chrono::microseconds(100));
                    }
                }

                const InstanceManagement::InstanceFilter m_selection;
                InstanceItemAdapter& m_adapter;
                Por::Construction::UnitFactory* const m_factory;
                UpdateNotifier& m_notifier;
                std::atomic<EventManagement::EventSubscriber*> m_subscriber;
                std::atomic<int> m_running;
                Common::Mutex m_passMutex;
                // From before the subscription to the end of the initial pass.
                bool m_constructing VQA_GUARDED_BY(m_passMutex) = true;
                std::set<Common::Guid> m_removedDuringPass VQA_GUARDED_BY(m_passMutex);
            };
        }

        boost::shared_ptr<InstanceTracker> CreateInstanceTracker(InstanceItemAdapter& adapter,
            InstanceManagement::InstanceAccessor& accessor, Por::Construction::UnitFactory* factory,
            EventManagement::EventSubscriber& events, UpdateNotifier& notifier)
        {
            std::unique_ptr<InstanceTrackerImpl> tracker(new InstanceTrackerImpl(adapter, factory, notifier, events));
            tracker->Start(accessor);
            return boost::shared_ptr<InstanceTracker>(tracker.release());
        }
    }
}
