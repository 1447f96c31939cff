/*
 * Turns one change into the next state of one item, built as a new item and never by altering the
 * current one. MakeNewItem serves an ID without earlier state, Apply one that has some: a rewrite
 * gives a copy of the item it holds, a consolidation merges part by part, and a parent removal
 * filters the parent list and carries the rest over. Applying leaves a record unchanged, so it can
 * be applied again. Records keep the unit factory by reference, so it must outlive them.
 */
#include "updates/UpdateRecords.h"

#include "items/CopyItemDeep.h"
#include "items/ReadOnlyItem.h"
#include "por/UnitOverlay.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            // The placeholder RemoveParent gives for an ID with no earlier state.
            class ItemSubstitute : public Zel::ReadOnlyItem
            {
            public:
                ItemSubstitute()
                    : Zel::ReadOnlyItem(Zel::ItemKey(), Common::WString(), std::auto_ptr<Por::View::Unit>())
                {
                }
            };

            const Zel::ItemKey& EmptyKey()
            {
                // Built on the first call and kept until the program ends, so a reference to it
                // may be held past the statement that asked for it.
                static const Zel::ItemKey empty;
                return empty;
            }

            // The replacement unless it is the empty key.
            const Zel::ItemKey& ChooseKey(const Zel::ItemKey& current, const Zel::ItemKey& replacement)
            {
                // With current K1, a replacement K2 gives K2 and an empty one gives K1. The result
                // refers to one of the two arguments, so a caller must copy it if either is a
                // temporary.
                return replacement == EmptyKey() ? current : replacement;
            }

            const Common::WString& ChooseText(const Common::WString& current, const Common::WString& replacement)
            {
                // An empty text means "not told", so it cannot clear a known one: "a" with ""
                // stays "a", and "a" with "b" becomes "b".
                return replacement.empty() ? current : replacement;
            }

            std::auto_ptr<Por::View::Unit> Overlay(const boost::shared_ptr<const Por::View::Unit>& first,
                const boost::shared_ptr<const Por::View::Unit>& second, Por::Construction::UnitFactory& factory)
            {
                // Either pointer may be null here. RemoveParent passes a null second one to get a
                // unit of its own from the first alone.
                return std::auto_ptr<Por::View::Unit>(Por::OverlayUnits(first.get(), second.get(), factory).release());
            }

            // Multiset union: a key listed m times on one side and n on the
            // other is listed max(m, n) times.
            std::vector<Zel::ItemKey> MergeParents(std::vector<Zel::ItemKey> current, std::vector<Zel::ItemKey> added)
            {
                // set_union needs both lists sorted. They are by-value copies, so the items they
                // came from keep their order, but the result is in key order: {B, A, A} with {A,
                // C} gives {A, A, B, C}.
                std::sort(current.begin(), current.end());
                std::sort(added.begin(), added.end());
                std::vector<Zel::ItemKey> merged;
                // The size without any overlap is the upper bound, 3 + 2 = 5 for the lists above,
                // so appending never reallocates.
                merged.reserve(current.size() + added.size());
                std::set_union(current.begin(), current.end(), added.begin(), added.end(), std::back_inserter(merged));
                return merged;
            }
        }

        UpdateBase::UpdateBase(const Common::Guid& itemID, Por::Construction::UnitFactory& factory)
            : m_factory(factory), m_itemID(itemID)
        {
        }

        Common::Guid UpdateBase::GetItemID() const { return m_itemID; }

        // The strict default: an item left without parents does not count as stored unless a
        // derived record overrides this.
        bool UpdateBase::AllowsNoParents() const { return false; }

        // The item must not be null, because MakeNewItem and HeldItem dereference it unchecked.
        FullItemUpdateBase::FullItemUpdateBase(
            const Common::Guid& itemID, std::auto_ptr<Zel::Item>& item, Por::Construction::UnitFactory& factory)
            : UpdateBase(itemID, factory), m_item(item)
        {
        }

        std::auto_ptr<Zel::Item> FullItemUpdateBase::MakeNewItem() const
        {
            return Zel::CopyItemDeep(*m_item, GetUnitFactory());
        }

        RewriteItem::RewriteItem(
            const Common::Guid& itemID, std::auto_ptr<Zel::Item>& item, Por::Construction::UnitFactory& factory)
            : FullItemUpdateBase(itemID, item, factory)
        {
        }

        std::auto_ptr<Zel::Item> RewriteItem::Apply(const Zel::Item&) const { return MakeNewItem(); }

        ConsolidateItem::ConsolidateItem(
            const Common::Guid& itemID, std::auto_ptr<Zel::Item>& item, Por::Construction::UnitFactory& factory)
            : FullItemUpdateBase(itemID, item, factory)
        {
        }

        std::auto_ptr<Zel::Item> ConsolidateItem::Apply(const Zel::Item& current) const
        {
            const Zel::Item& fresh = HeldItem();
            const Zel::ItemKey key = ChooseKey(current.Key(), fresh.Key());
            const Common::WString displayedName = ChooseText(current.DisplayedName(), fresh.DisplayedName());
            const Common::WString pathElement = ChooseText(current.PathElement(), fresh.PathElement());
            // A parent that the new description no longer lists stays; only a rewrite or a
            // RemoveParent takes one away.
            const std::vector<Zel::ItemKey> parents = MergeParents(current.Parents(), fresh.Parents());
            // The order matters: the known data is the base and the new data goes on top.
            std::auto_ptr<Por::View::Unit> data = Overlay(current.Data(), fresh.Data(), GetUnitFactory());
            // The path element comes before the parents and the displayed name after them. Both
            // are of the same type, so swapping them would still compile.
            return std::auto_ptr<Zel::Item>(new Zel::ReadOnlyItem(key, pathElement, parents, displayedName, data));
        }

        ParentUpdate::ParentUpdate(
            const Common::Guid& itemID, const Zel::ItemKey& parent, Por::Construction::UnitFactory& factory)
            : UpdateBase(itemID, factory), m_parent(parent)
        {
        }

        RemoveParent::RemoveParent(
            const Common::Guid& itemID, const Zel::ItemKey& parent, Por::Construction::UnitFactory& factory)
            : ParentUpdate(itemID, parent, factory)
        {
        }

        std::auto_ptr<Zel::Item> RemoveParent::Apply(const Zel::Item& current) const
        {
            // An item that is a ReadOnlyItem is read through its held parts, any other through the
            // general interface. Both ways must give the same result, so a change to one belongs
            // in the other too.
            if (const Zel::ReadOnlyItem* const held = Zel::AsReadOnly(current))
            {
                std::vector<Zel::ItemKey> parents = held->HeldParents();
                // Removing P from {A, P, B, P} leaves {A, B} in the old order, and a list without
                // P stays as it is. The key compared with is the record's own member, not a list
                // element, so shifting the elements cannot change it.
                parents.erase(std::remove(parents.begin(), parents.end(), Parent()), parents.end());
                std::auto_ptr<Por::View::Unit> data =
                    Overlay(held->HeldData(), boost::shared_ptr<const Por::View::Unit>(), GetUnitFactory());
                // With an empty replacement ChooseKey always gives the held key, so losing a
                // parent never changes an item's key.
                return std::auto_ptr<Zel::Item>(new Zel::ReadOnlyItem(ChooseKey(held->HeldKey(), EmptyKey()),
                    held->HeldPathElement(), parents, held->HeldDisplayedName(), data));
            }
            const Zel::ItemKey key = ChooseKey(current.Key(), EmptyKey());
            std::vector<Zel::ItemKey> parents = current.Parents();
            parents.erase(std::remove(parents.begin(), parents.end(), Parent()), parents.end());
            std::auto_ptr<Por::View::Unit> data =
                Overlay(current.Data(), boost::shared_ptr<const Por::View::Unit>(), GetUnitFactory());
            return std::auto_ptr<Zel::Item>(
                new Zel::ReadOnlyItem(key, current.PathElement(), parents, current.DisplayedName(), data));
        }

        std::auto_ptr<Zel::Item> RemoveParent::MakeNewItem() const
        {
            return std::auto_ptr<Zel::Item>(new ItemSubstitute);
        }
    }
}
