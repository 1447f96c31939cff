#pragma once

#include "async/Job.h"
#include "common/NonCopyable.h"
#include "items/ItemConsumers.h"
#include "items/ItemKey.h"
#include "items/ItemUpdates.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Qarn
{
    namespace Zel
    {
        // The item operations the host calls. Each returns at once with the
        // running job and completes the handler exactly once; items reach the
        // consumer one at a time until it answers true. The query may be
        // empty.
        //
        // Exceptions: a call may throw only before any job exists, and only
        // for a request that cannot be made: a query that is neither empty
        // nor a composite where a provider must add to it, and a failure
        // while the view specification is built (the translating provider
        // and those that serve through it). Then no job is returned and the
        // handler is not called. Once a job exists nothing is thrown: its
        // failures reach the handler, and what the consumer, the processor
        // or an update consumer throws is traced at level 3 and the job goes
        // on (ClientCalls.h).
        //
        // Handles and threads: the caller may let go of the job at any time,
        // on any thread, also before its handler has been completed. The
        // operation then lives on until what it waits for has completed, so
        // nothing it started completes into freed memory; a job still waiting
        // when its last handle goes is cancelled where the provider can end
        // it early. The handler is completed exactly once either way (the
        // rule of Async::Job, async/Job.h); the handler, the consumer, the
        // processor and the subscription holder are used until then.
        // Completions and items arrive on any thread: inside the call, or on
        // the thread that completes what the operation waited for (a host
        // service thread, a post office's completion).
        class ItemProvider : public virtual Common::NonCopyable
        {
        public:
            ~ItemProvider() override {}

            // Process once per served type, then completion.
            virtual boost::shared_ptr<Async::Job> ReportProvidedTypes(
                ItemTypeProcessor& processor, Async::ActionHandler& handler) const = 0;

            virtual boost::shared_ptr<Async::Job> ResolveItem(const ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
                Async::ActionHandler& handler) const = 0;

            // On success the subscription for the changes that follow is left
            // in `subscription`.
            virtual boost::shared_ptr<Async::Job> SubscribeOnItem(const ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
                std::auto_ptr<ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const = 0;

            virtual boost::shared_ptr<Async::Job> FindChild(const ItemKey& parent, const ItemName& name,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
                Async::ActionHandler& handler) const = 0;

            virtual boost::shared_ptr<Async::Job> ReportChildren(const ItemKey& parent,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
                Async::ActionHandler& handler) const = 0;

            virtual boost::shared_ptr<Async::Job> SubscribeOnChildren(const ItemKey& parent,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
                std::auto_ptr<ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const = 0;
        };
    }
}
