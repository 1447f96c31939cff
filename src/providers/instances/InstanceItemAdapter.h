#pragma once

#include "cluster/InstanceQuery.h"
#include "items/Item.h"
#include "items/ItemType.h"
#include "typemeta/Instance.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <memory>

namespace Qarn
{
    namespace Pvk
    {
        typedef std::list<boost::shared_ptr<Zel::ItemType>> ItemTypeList;

        // What differs between the instance kinds: the item types served,
        // which instances belong to the provider and what item each becomes.
        // Implemented by the instance add-ons; called from the host's job and
        // event threads, so implementations only read their own constants.
        class InstanceItemAdapter
        {
        public:
            virtual ~InstanceItemAdapter() {}

            virtual ItemTypeList GetProvidedItemTypes() = 0;
            virtual std::auto_ptr<Zel::Item> CreateItem(const InstanceManagement::Instance& instance) = 0;
            virtual InstanceManagement::InstanceQuery GetInstanceQuery() = 0;
        };
    }
}
