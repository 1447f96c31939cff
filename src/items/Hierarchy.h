#pragma once

#include "async/Job.h"
#include "common/NonCopyable.h"
#include "items/Item.h"
#include "items/ItemConsumers.h"
#include "items/ItemKey.h"
#include "items/ItemType.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Qarn
{
    namespace Zel
    {
        // A tree of items under one root, as hierarchy walks follow it.
        class Hierarchy : public virtual Common::NonCopyable
        {
        public:
            ~Hierarchy() override {}

            virtual ItemKey RootKey() = 0;
            // Empty when the hierarchy has no such type.
            virtual boost::shared_ptr<const ItemType> FindItemType(const std::string& typeID) = 0;
            // Synchronous: every type once, until Process answers true.
            virtual void ReportItemTypes(ItemTypeProcessor& processor) = 0;
            virtual boost::shared_ptr<Async::Job> ResolveItem(const ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
                Async::ActionHandler& handler) = 0;
            virtual boost::shared_ptr<Async::Job> ReportChildren(const ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
                Async::ActionHandler& handler) = 0;
        };

        // A 32-bit code.
        enum RouteDecision : std::uint32_t
        {
            RouteSkip = 0,
            RouteDescend = 1,
            RouteStop = 2
        };

        class HierarchyRouter : public virtual Common::NonCopyable
        {
        public:
            ~HierarchyRouter() override {}

            // May take the item over.
            virtual RouteDecision Route(std::auto_ptr<Item>& item) = 0;
        };
    }
}
