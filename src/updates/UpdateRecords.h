#pragma once

#include "common/Guid.h"
#include "common/NonCopyable.h"
#include "items/Item.h"
#include "items/ItemKey.h"
#include "por/UnitFactory.h"

#include <memory>

// One change of one item of a restrained item set. A record only computes
// items; the notifier decides what reaches the store.
namespace Qarn
{
    namespace Pvk
    {
        class Update : private Common::NonCopyable
        {
        public:
            // The current item with this change applied; `current` stays as it is.
            virtual std::auto_ptr<Zel::Item> Apply(const Zel::Item& current) const = 0;
            // The item for an ID that has no earlier state.
            virtual std::auto_ptr<Zel::Item> MakeNewItem() const = 0;
            // Chosen by the record's maker, independent of the item's key.
            virtual Common::Guid GetItemID() const = 0;
            // True: an item without parents still counts as present.
            virtual bool AllowsNoParents() const = 0;
        };

        class UpdateBase : public Update
        {
        public:
            UpdateBase(const Common::Guid& itemID, Por::Construction::UnitFactory& factory);

            Common::Guid GetItemID() const override;
            bool AllowsNoParents() const override;

        protected:
            Por::Construction::UnitFactory& GetUnitFactory() const { return m_factory; }

        private:
            Por::Construction::UnitFactory& m_factory;
            const Common::Guid m_itemID;
        };

        // Records that carry a whole new description of the item.
        class FullItemUpdateBase : public UpdateBase
        {
        public:
            // Takes the item out of `item`, which is left empty.
            FullItemUpdateBase(
                const Common::Guid& itemID, std::auto_ptr<Zel::Item>& item, Por::Construction::UnitFactory& factory);

            // A deep copy of the held item.
            std::auto_ptr<Zel::Item> MakeNewItem() const override;

        protected:
            const Zel::Item& HeldItem() const { return *m_item; }

        private:
            const std::auto_ptr<Zel::Item> m_item;
        };

        // Replaces the item whatever it was.
        class RewriteItem : public FullItemUpdateBase
        {
        public:
            RewriteItem(
                const Common::Guid& itemID, std::auto_ptr<Zel::Item>& item, Por::Construction::UnitFactory& factory);

            // MakeNewItem, so that a derived record's own new item is used.
            std::auto_ptr<Zel::Item> Apply(const Zel::Item& current) const override;
        };

        // Merges the new description into the known one: empty parts keep
        // the known ones, parents are only ever added, data is laid over.
        class ConsolidateItem : public FullItemUpdateBase
        {
        public:
            ConsolidateItem(
                const Common::Guid& itemID, std::auto_ptr<Zel::Item>& item, Por::Construction::UnitFactory& factory);

            std::auto_ptr<Zel::Item> Apply(const Zel::Item& current) const override;
        };

        class ParentUpdate : public UpdateBase
        {
        public:
            ParentUpdate(
                const Common::Guid& itemID, const Zel::ItemKey& parent, Por::Construction::UnitFactory& factory);

        protected:
            const Zel::ItemKey& Parent() const { return m_parent; }

        private:
            const Zel::ItemKey m_parent;
        };

        // Drops every occurrence of one parent key; made when that parent
        // disappears.
        class RemoveParent : public ParentUpdate
        {
        public:
            RemoveParent(
                const Common::Guid& itemID, const Zel::ItemKey& parent, Por::Construction::UnitFactory& factory);

            std::auto_ptr<Zel::Item> Apply(const Zel::Item& current) const override;
            // An empty placeholder: its key is empty, so it is never stored.
            std::auto_ptr<Zel::Item> MakeNewItem() const override;
        };
    }
}
