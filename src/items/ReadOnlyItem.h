#pragma once

#include "items/Item.h"

#include <typeinfo>

namespace Qarn
{
    namespace Zel
    {
        // Every operation returns a copy of its field. The data unit is
        // shared with clones, never copied: CopyItemDeep gives an item whose
        // data is its own.
        class ReadOnlyItem : public Item
        {
        public:
            // The data is taken over; null gives an item without data.
            ReadOnlyItem(const ItemKey& key, const Common::WString& pathElement, const std::vector<ItemKey>& parents,
                const Common::WString& displayedName, std::auto_ptr<Por::View::Unit> data);
            // The path element is the key's LocalID.
            ReadOnlyItem(const ItemKey& key, const Common::WString& displayedName, std::auto_ptr<Por::View::Unit> data);
            ReadOnlyItem(const ItemKey& key, const std::vector<ItemKey>& parents, const Common::WString& displayedName,
                std::auto_ptr<Por::View::Unit> data);
            ReadOnlyItem(const ReadOnlyItem& other);

            ItemKey Key() const override;
            Common::WString PathElement() const override;
            Common::WString DisplayedName() const override;
            boost::shared_ptr<const Por::View::Unit> Data() const override;
            std::vector<ItemKey> Parents() const override;
            std::auto_ptr<Item> Clone() const override;

        private:
            friend const ItemKey* HeldKey(const Item& item);

            Common::WString m_pathElement;
            std::vector<ItemKey> m_parents;
            ItemKey m_key;
            Common::WString m_displayedName;
            boost::shared_ptr<const Por::View::Unit> m_data;
        };

        // The key the item keeps for as long as it lives, or null: lets a
        // reader that only looks at the key do without the copy of Key. Only
        // a ReadOnlyItem itself answers, by its exact type, which costs no
        // more than the virtual call did.
        inline const ItemKey* HeldKey(const Item& item)
        {
            if (typeid(item) != typeid(ReadOnlyItem))
                return nullptr;
            return &static_cast<const ReadOnlyItem&>(item).m_key;
        }
    }
}
