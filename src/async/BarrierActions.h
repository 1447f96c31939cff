#pragma once

#include "async/Errors.h"
#include "async/JobControl.h"
#include "common/Mutex.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <list>

namespace Async
{
    namespace Detail
    {
        // The handler of one action started under a barrier job: it lives in
        // the job's running or cancelled list and hands the result to
        // Owner::OnActionCompleted with its list position and index.
        template <class Owner>
        class BarrierActionHandler : public ActionHandler
        {
        public:
            typedef std::list<BarrierActionHandler> List;

            BarrierActionHandler(Owner& owner, std::uint32_t index) : m_owner(&owner), m_index(index) {}
            // A copy gets a fresh job control.
            BarrierActionHandler(const BarrierActionHandler& other)
                : ActionHandler(), m_owner(other.m_owner), m_index(other.m_index)
            {
            }

            void Complete(const Common::Error& result) override
            {
                // This handler and its job control are destroyed during the call.
                Owner* const owner = m_owner;
                const typename List::iterator position = m_position;
                const std::uint32_t index = m_index;
                const Common::Error copy = result;
                owner->OnActionCompleted(position, index, copy);
            }

            void Perform(Action& action) { m_control.Perform(action, *this, m_owner); }
            void Cancel() { m_control.Cancel(); }

        private:
            template <class>
            friend class BarrierActions;

            Owner* m_owner;
            std::uint32_t m_index;
            JobControl m_control;
            typename List::iterator m_position;
        };

        // The running and cancelled handlers of a barrier job; every member but
        // Cancel is called under the job's mutex.
        template <class Owner>
        class BarrierActions
        {
        public:
            typedef BarrierActionHandler<Owner> Handler;
            typedef typename Handler::List List;

            Handler& Add(Owner& owner, std::uint32_t index)
            {
                m_running.push_back(Handler(owner, index));
                const typename List::iterator position = --m_running.end();
                position->m_position = position;
                return *position;
            }

            // After a cancel the handler stays in the cancelled list.
            void Remove(typename List::iterator position)
            {
                if (!m_running.empty())
                    m_running.erase(position);
            }

            bool IsRunning() const { return !m_running.empty(); }

            // Moves the running handlers to the cancelled list, where they stay
            // until they complete, and makes the first error a cancellation
            // unless it is a failure already. The caller hands what it returns
            // to Cancel once it has let the mutex go.
            boost::shared_ptr<List> TakeRunning(Common::Error& firstError, std::uint64_t cancelledTag)
            {
                if (m_running.empty())
                    return boost::shared_ptr<List>();
                m_cancelled.reset(new List);
                m_cancelled->swap(m_running);
                if (firstError.Succeeded())
                    firstError = MakeCancelledError(cancelledTag);
                return m_cancelled;
            }

            static void Cancel(const boost::shared_ptr<List>& taken)
            {
                if (!taken)
                    return;
                for (Handler& handler : *taken)
                    handler.Cancel();
            }

        private:
            List m_running;
            boost::shared_ptr<List> m_cancelled;
        };
    }
}
