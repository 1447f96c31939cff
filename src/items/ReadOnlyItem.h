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

            // The fields themselves, for a reader that holds the item and
            // needs no copies (AsReadOnly).
            const ItemKey& HeldKey() const { return m_key; }
            const Common::WString& HeldPathElement() const { return m_pathElement; }
            const Common::WString& HeldDisplayedName() const { return m_displayedName; }
            const boost::shared_ptr<const Por::View::Unit>& HeldData() const { return m_data; }
            const std::vector<ItemKey>& HeldParents() const { return m_parents; }

        private:
            Common::WString m_pathElement;
            std::vector<ItemKey> m_parents;
            ItemKey m_key;
            Common::WString m_displayedName;
            boost::shared_ptr<const Por::View::Unit> m_data;
        };

        // The item itself when it keeps its fields for as long as it lives,
        // or null: lets a reader do without the copies its operations
        // return. Only a ReadOnlyItem itself answers, by its exact type,
        // which costs no more than a virtual call.
        inline const ReadOnlyItem* AsReadOnly(const Item& item)
        {
            if (typeid(item) != typeid(ReadOnlyItem))
                return nullptr;
            return &static_cast<const ReadOnlyItem&>(item);
        }

        // The key the item keeps for as long as it lives, or null.
        inline const ItemKey* HeldKey(const Item& item)
        {
            const ReadOnlyItem* const held = AsReadOnly(item);
            return held ? &held->HeldKey() : nullptr;
        }
    }
}
