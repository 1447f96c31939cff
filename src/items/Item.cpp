/*
 * Decides whether two items differ, testing the key, names and parents first and the data trees
 * last. Two read-only items are compared through their held members, any other pair through the
 * virtual getters. Both branches must test the same fields, or the answer would depend on the
 * class of the items.
 */
#include "items/Item.h"

#include "items/ReadOnlyItem.h"
#include "por/ops/UnitEquality.h"

namespace Qarn
{
    namespace Zel
    {
        namespace
        {
            bool DataDiffer(const boost::shared_ptr<const Por::View::Unit>& left,
                const boost::shared_ptr<const Por::View::Unit>& right)
            {
                // Two empty pointers agree and one empty pointer differs from a present unit; past
                // this test both can be dereferenced.
                if (!left || !right)
                    return static_cast<bool>(left) != static_cast<bool>(right);
                return !Por::Util::UnitsEqual(*left, *right);
            }
        }

        bool ItemsDiffer(const Item& left, const Item& right)
        {
            const ReadOnlyItem* const heldLeft = AsReadOnly(left);
            const ReadOnlyItem* const heldRight = AsReadOnly(right);
            if (heldLeft && heldRight)
            {
                if (!(heldLeft->HeldKey() == heldRight->HeldKey()) ||
                    heldLeft->HeldPathElement() != heldRight->HeldPathElement() ||
                    heldLeft->HeldDisplayedName() != heldRight->HeldDisplayedName() ||
                    heldLeft->HeldParents() != heldRight->HeldParents())
                    return true;
                return DataDiffer(heldLeft->HeldData(), heldRight->HeldData());
            }
            // ItemKey declares only operator==, hence the negated form.
            if (!(left.Key() == right.Key()) || left.PathElement() != right.PathElement() ||
                left.DisplayedName() != right.DisplayedName() || left.Parents() != right.Parents())
                return true;
            return DataDiffer(left.Data(), right.Data());
        }
    }
}
