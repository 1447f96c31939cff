#include "items/Item.h"

#include "por/ops/UnitEquality.h"

namespace Qarn
{
    namespace Zel
    {
        bool ItemsDiffer(const Item& left, const Item& right)
        {
            if (!(left.Key() == right.Key()) || left.PathElement() != right.PathElement() ||
                left.DisplayedName() != right.DisplayedName() || left.Parents() != right.Parents())
                return true;
            const boost::shared_ptr<const Por::View::Unit> leftData = left.Data();
            const boost::shared_ptr<const Por::View::Unit> rightData = right.Data();
            if (!leftData || !rightData)
                return static_cast<bool>(leftData) != static_cast<bool>(rightData);
            return !Por::Util::UnitsEqual(*leftData, *rightData);
        }
    }
}
