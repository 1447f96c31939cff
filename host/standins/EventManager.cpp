/*
 * Delivers events to subscribed handlers and tracks the calls in progress, so that withdrawing a
 * handler can wait for them. Publish copies the matching handlers under the mutex, then calls each
 * with the mutex free, so handlers may call back in. Each call stands in m_running while it lasts,
 * and that is what Unsubscribe waits on.
 */
#include "EventManager.h"

#include <algorithm>
#include <atomic>

namespace Host
{
    EventManager::EventManager() { Offer<EventManagement::EventManager>(this); }

    void EventManager::FailOn(const std::string& operation, const Common::Error& error)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures[operation] = error;
    }

    void EventManager::SetUnsubscribeWaits(bool waits)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_unsubscribeWaits = waits;
    }

    std::vector<EventSubscription> EventManager::GetSubscriptions() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_subscriptions;
    }

    std::uint32_t EventManager::GetSubscribeCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_subscribeCount;
    }

    std::uint32_t EventManager::GetUnsubscribeCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_unsubscribeCount;
    }

    Common::Error EventManager::Subscribe(std::uint32_t eventClass, EventManagement::EventHandler* handler)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the failure check, so refused calls count too.
        ++m_subscribeCount;
        const auto failure = m_failures.find("Subscribe");
        if (failure != m_failures.end())
            return failure->second;
        m_subscriptions.push_back({eventClass, handler});
        return Common::Error();
    }

    Common::Error EventManager::Unsubscribe(std::uint32_t eventClass, EventManagement::EventHandler* handler)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_unsubscribeCount;
        // Removes one entry at most: a pair subscribed twice needs two calls, and an unknown pair
        // is no error.
        const auto found = std::find_if(m_subscriptions.begin(), m_subscriptions.end(),
            [&](const EventSubscription& s) { return s.eventClass == eventClass && s.handler == handler; });
        if (found != m_subscriptions.end())
            m_subscriptions.erase(found);
        // The entry is erased first, because the wait frees the mutex and Publish could otherwise
        // start new calls meanwhile.
        if (m_unsubscribeWaits)
            m_callEnded.wait(lock, [&]() { return !RunsElsewhere(handler); });
        const auto failure = m_failures.find("Unsubscribe");
        return failure == m_failures.end() ? Common::Error() : failure->second;
    }

    // The caller must hold m_mutex; locking it again here would deadlock.
    bool EventManager::IsSubscribed(std::uint32_t eventClass, EventManagement::EventHandler* handler) const
    {
        return std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
            [&](const EventSubscription& s) { return s.eventClass == eventClass && s.handler == handler; });
    }

    // Needs m_mutex held. Calls on the current thread are left out, or a handler that unsubscribes
    // itself inside Handle would wait for its own return. The event class is ignored, so a call
    // for another class also delays Unsubscribe.
    bool EventManager::RunsElsewhere(EventManagement::EventHandler* handler) const
    {
        const std::thread::id self = std::this_thread::get_id();
        return std::any_of(m_running.begin(), m_running.end(),
            [&](const RunningCall& call) { return call.handler == handler && call.thread != self; });
    }

    std::vector<Common::Error> EventManager::Publish(const boost::shared_ptr<const EventManagement::Event>& event)
    {
        // A null event goes to the handlers of class 0, which receive the null pointer.
        const std::uint32_t eventClass = event ? event->EventClass : 0U;
        std::vector<EventManagement::EventHandler*> handlers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const EventSubscription& s : m_subscriptions)
            {
                if (s.eventClass == eventClass)
                    handlers.push_back(s.handler);
            }
        }
        std::vector<Common::Error> results;
        for (EventManagement::EventHandler* handler : handlers)
        {
            const RunningCall call{handler, std::this_thread::get_id()};
            {
                // Checked again: an earlier handler may have withdrawn it.
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!IsSubscribed(eventClass, handler))
                    continue;
                // Check and entry share one lock, so an Unsubscribe either comes first and the
                // call is skipped, or comes later and sees it running.
                m_running.push_back(call);
            }
            Common::Error result = handler->Handle(event);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // A nested Publish can add an equal entry for the same handler and thread; it
                // makes no difference which of them is erased.
                const auto mine = std::find_if(m_running.begin(), m_running.end(),
                    [&](const RunningCall& r) { return r.handler == call.handler && r.thread == call.thread; });
                m_running.erase(mine);
            }
            m_callEnded.notify_all();
            results.push_back(result);
        }
        return results;
    }

    std::vector<Common::Error> EventManager::PublishFromThreads(
        const std::vector<boost::shared_ptr<const EventManagement::Event>>& events, unsigned threads)
    {
        std::atomic<std::size_t> next(0);
        std::mutex resultsMutex;
        std::vector<Common::Error> results;
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < threads; ++i)
        {
            workers.emplace_back([&]() {
                // Each increment claims one index. With 3 events and 2 threads the counter gives
                // out 0 to 4: 0, 1 and 2 are published, 3 and 4 end the two loops.
                for (std::size_t taken = next++; taken < events.size(); taken = next++)
                {
                    const std::vector<Common::Error> delivered = Publish(events[taken]);
                    // Locked only after Publish, so deliveries can overlap. One event's results
                    // stay together, but the order of the events varies.
                    std::lock_guard<std::mutex> lock(resultsMutex);
                    results.insert(results.end(), delivered.begin(), delivered.end());
                }
            });
        }
        // The workers use this method's locals by reference, so they must end before it returns.
        for (std::thread& worker : workers)
            worker.join();
        return results;
    }
}
