#pragma once

#include "common/Error.h"
#include "common/NonCopyable.h"
#include "items/ItemProvider.h"
#include "items/ItemType.h"
#include "por/UnitFactory.h"
#include "updates/UpdateNotifier.h"

#include <boost/shared_ptr.hpp>

#include <memory>

// A set of items that its owner feeds one update at a time, kept in a
// private in-memory store and served back as items.
namespace Qarn
{
    namespace Pvk
    {
        namespace RestrainedItemSetProvider
        {
            template <class N>
            class EngineTemplate : public virtual Common::NonCopyable
            {
            public:
                // Valid while the engine lives.
                virtual N& GetUpdateNotifier() = 0;
                // A handle that keeps the private store answering after the
                // engine is gone.
                virtual boost::shared_ptr<Zel::ItemProvider> GetItemProvider() = 0;
                // Blocks until the type is stored; the registry's result.
                virtual Common::Error RegisterItemType(const Zel::ItemType& type) = 0;
            };

            // For N = UpdateNotifier or VersionedUpdateNotifier. The factory
            // is not owned and must outlive the engine and every handle of
            // its item provider.
            template <class N>
            std::auto_ptr<EngineTemplate<N>> CreateEngine(Por::Construction::UnitFactory& factory);

            // Outside the interface, for an owner that must know its feed
            // was stored: the item writes the calling thread notifies between
            // the two calls are watched, whichever thread starts them, and
            // the second, on that thread, blocks until they have completed
            // and answers the first that failed (empty when none did); a
            // write that could not start rethrows its exception there. For
            // N = UpdateNotifier.
            template <class N>
            void WatchWrites(EngineTemplate<N>& engine);
            template <class N>
            Common::Error AwaitWatchedWrites(EngineTemplate<N>& engine);
        }
    }
}
