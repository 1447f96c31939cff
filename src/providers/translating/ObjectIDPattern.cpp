#include "providers/translating/ObjectIDPattern.h"

#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"

namespace Dml
{
    namespace
    {
        const Por::PropertyName kPrimaryKey("PrimaryKey");
        const Por::PropertyName kForeignKey("ForeignKey");
        const Por::PropertyName kObjectID("ObjectID");
    }

    std::auto_ptr<Por::Construction::Unit> MakeObjectIDPattern(
        const Por::View::Unit& keyObject, Por::Construction::UnitFactory& factory)
    {
        std::auto_ptr<Por::Construction::Unit> pattern = Por::Util::CopyUnit(keyObject, factory);
        if (!Por::Util::HasTrait(*pattern, kPrimaryKey) && !Por::Util::HasTrait(*pattern, kForeignKey))
            Por::Util::AddNilTrait(*pattern, kPrimaryKey, factory);
        Por::Util::AddNilTrait(*pattern, kObjectID, factory);
        return pattern;
    }
}
