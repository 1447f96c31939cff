#pragma once

#include "async/Job.h"
#include "items/Hierarchy.h"
#include "items/ItemKey.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Qarn
{
    namespace Zel
    {
        // The keys from a walk's root down to the key one nested walk
        // follows. A walk does not follow a child already on its path, so
        // hierarchies whose reports form a cycle end; the same key under
        // another path is followed again.
        class HierarchyPath
        {
        public:
            HierarchyPath(ItemKey key, const boost::shared_ptr<const HierarchyPath>& enclosing);

            const ItemKey& Key() const { return m_key; }
            bool Holds(const ItemKey& key) const;

        private:
            ItemKey m_key;
            boost::shared_ptr<const HierarchyPath> m_enclosing;
        };

        namespace Detail
        {
            // A router that is handed the key the walk has already taken from
            // the item, so that the key is read once per item; walks call it
            // in place of Route. The key may be the item's own (HeldKey):
            // the router does not read it once it has given the item away.
            class KeyedHierarchyRouter : public HierarchyRouter
            {
            public:
                virtual RouteDecision RouteWithKey(std::auto_ptr<Item>& item, const ItemKey& key) = 0;
                // False when RouteWithKey never answers descend for the key;
                // the walk then keeps no copy of it.
                virtual bool MayDescend(const ItemKey& key) const = 0;
            };
        }

        // Routes the root's item, then walks below it as long as the router
        // answers descend. The hierarchy and the router must outlive the job.
        boost::shared_ptr<Async::Job> BeginFollowHierarchy(Hierarchy& hierarchy, const ItemKey& rootKey,
            const boost::shared_ptr<const Por::View::Unit>& query, HierarchyRouter& router,
            Async::ActionHandler& handler);

        // Walks the children of the key, not its own item; the stop flag is
        // the whole walk's and must outlive the job.
        boost::shared_ptr<Async::Job> FollowHierarchy(Hierarchy& hierarchy, const ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, HierarchyRouter& router, bool& stop,
            Async::ActionHandler& handler);
        // The same for the last key of the path, below the walks of the keys
        // before it.
        boost::shared_ptr<Async::Job> FollowHierarchy(Hierarchy& hierarchy,
            const boost::shared_ptr<const HierarchyPath>& path, const boost::shared_ptr<const Por::View::Unit>& query,
            HierarchyRouter& router, bool& stop, Async::ActionHandler& handler);
    }
}
