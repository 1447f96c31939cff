#pragma once

#include "common/NonCopyable.h"
#include "common/Types.h"
#include "items/ItemKey.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

namespace Qarn
{
    namespace Zel
    {
        // Items travel as owning pointers from producers to consumers. The
        // host calls these by their slots: a helper added for speed stays
        // outside (HeldKey in ReadOnlyItem.h).
        class Item : public virtual Common::NonCopyable
        {
        public:
            ~Item() override {}

            virtual ItemKey Key() const = 0;
            // The item's name as one element of a path.
            virtual Common::WString PathElement() const = 0;
            virtual Common::WString DisplayedName() const = 0;
            // May be empty.
            virtual boost::shared_ptr<const Por::View::Unit> Data() const = 0;
            virtual std::vector<ItemKey> Parents() const = 0;
            virtual std::auto_ptr<Item> Clone() const = 0;
        };

        // False when key, path element, displayed name, parents (in order)
        // and data (values and traits) all agree; lets updates that change
        // nothing be skipped.
        bool ItemsDiffer(const Item& left, const Item& right);
    }
}
