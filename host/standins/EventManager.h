#pragma once

#include "HostContext.h"
#include "common/Error.h"
#include "providers/instances/EventManagement.h"

#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Host
{
    struct EventSubscription
    {
        std::uint32_t eventClass;
        EventManagement::EventHandler* handler;
    };

    // Component 132: delivers each published event to every handler
    // subscribed to its class, in subscription order. Once Unsubscribe has
    // returned, no new call of that handler starts; with SetUnsubscribeWaits
    // it also waits for the calls running on other threads.
    class EventManager : public Component, public EventManagement::EventManager
    {
    public:
        EventManager();

        // "Subscribe" or "Unsubscribe": every later call returns `error`. A
        // failed Subscribe subscribes nothing; a failed Unsubscribe still
        // withdraws the subscription.
        void FailOn(const std::string& operation, const Common::Error& error);
        void SetUnsubscribeWaits(bool waits);

        std::vector<EventSubscription> GetSubscriptions() const;
        std::uint32_t GetSubscribeCount() const;
        std::uint32_t GetUnsubscribeCount() const;

        Common::Error Subscribe(std::uint32_t eventClass, EventManagement::EventHandler* handler) override;
        Common::Error Unsubscribe(std::uint32_t eventClass, EventManagement::EventHandler* handler) override;

        // On the caller's thread; the handlers' results in delivery order.
        std::vector<Common::Error> Publish(const boost::shared_ptr<const EventManagement::Event>& event);
        // Each of `threads` threads publishes the next event not yet taken;
        // returns when all are delivered, with every result.
        std::vector<Common::Error> PublishFromThreads(
            const std::vector<boost::shared_ptr<const EventManagement::Event>>& events, unsigned threads);

    private:
        struct RunningCall
        {
            EventManagement::EventHandler* handler;
            std::thread::id thread;
        };

        bool IsSubscribed(std::uint32_t eventClass, EventManagement::EventHandler* handler) const;
        bool RunsElsewhere(EventManagement::EventHandler* handler) const;

        mutable std::mutex m_mutex;
        std::condition_variable m_callEnded;
        std::vector<EventSubscription> m_subscriptions;
        std::vector<RunningCall> m_running;
        std::map<std::string, Common::Error> m_failures;
        std::uint32_t m_subscribeCount = 0;
        std::uint32_t m_unsubscribeCount = 0;
        bool m_unsubscribeWaits = false;
    };
}
