#include "dml/post/LastTimestamp.h"

#include "dml/post/AsyncAdaptors.h"
#include "dml/post/ReentrantPostOffice.h"
#include "dml/store/QueryOptions.h"
#include "por/ModuleError.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"
#include "por/ValueTypes.h"

namespace Dml
{
    std::int64_t ReadLastTimestamp(PostOffice& office, Por::Construction::UnitFactory& factory)
    {
        const boost::shared_ptr<const Por::View::Unit> selection(factory.CreateComposite().release());

        std::auto_ptr<Por::Construction::Unit> sortKey = factory.CreateComposite();
        // Only the name and the kind of the key matter.
        std::auto_ptr<Por::Construction::Unit> stamp = factory.CreateValue(static_cast<long long>(0));
        Por::Util::AddProperty(*sortKey, "DmlTimeStamp", stamp, factory);

        std::auto_ptr<Por::Construction::Unit> options = factory.CreateComposite();
        Query::AddDescendingSort(*options, *sortKey, factory);
        Query::SetLimit(*options, 1, factory);
        const ViewSpec specification(selection, boost::shared_ptr<const Por::View::Unit>(options.release()));

        InvalidObjectRegistry registry;
        const DataEnvironment environment(&office, &registry, factory);
        SingleObjectReader reader(factory);
        ReportSynchronously(environment, specification, reader);

        const std::auto_ptr<Por::Construction::Unit> last = reader.TakeObject();
        if (!last.get())
            return 0;
        // A missing stamp is a value of no kind, not a missing property.
        const Por::View::Property* stamped = Por::Util::FindProperty(*last, "DmlTimeStamp");
        if (!stamped)
            Por::Util::ThrowTypeMismatch(Por::Kind::Int64, Por::Kind::None);
        return Por::Util::GetUnitValue<long long>(stamped->GetUnit());
    }
}
