/*
 * Builds the units that select stored cluster objects. A key composite is filled with the known
 * properties, then wrapped in an object that names the class. For a query by type, the key is
 * first extended with a "ValueIn" list of the accepted type ids. Units travel by auto_ptr, so
 * passing one on gives up ownership of it.
 */
#include "cluster/ClusterQuery.h"

#include "cluster/ClusterSchema.h"
#include "por/PropertyName.h"
#include "por/UnitBuilder.h"
#include "por/UnitUtilities.h"

namespace ClusterManager
{
    namespace
    {
        void AddValue(Por::Construction::Unit& composite, const Common::WChar* name,
            std::auto_ptr<Por::Construction::Unit> value, Por::Construction::UnitFactory& factory)
        {
            Por::Util::AddProperty(composite, Por::PropertyName(name), value, factory);
        }
    }

    std::auto_ptr<Por::Construction::Unit> MakeClusterKey(const optional_type<Common::WString>& clusterId,
        const optional_type<Common::WString>& typeId, const optional_type<Common::Guid>& hostId, bool aggregated,
        Por::Construction::UnitFactory& factory)
    {
        std::auto_ptr<Por::Construction::Unit> key = factory.CreateComposite();
        if (!clusterId.is_null)
            AddValue(*key, Schema::kClusterId, factory.CreateValue(clusterId.value), factory);
        if (!typeId.is_null)
            AddValue(*key, Schema::kClusterTypeId, factory.CreateValue(typeId.value), factory);
        // Written in both cases, so a key for single objects states false explicitly.
        AddValue(*key, Schema::kIsAggregated, factory.CreateValue(aggregated), factory);
        // A host given together with aggregated = true is dropped without an error; the resulting
        // key has no "HostId".
        if (!aggregated && !hostId.is_null)
            AddValue(*key, Schema::kHostId, factory.CreateValue(hostId.value), factory);
        return key;
    }

    // Takes over the key: the caller's auto_ptr is null after the call.
    std::auto_ptr<Por::Construction::Unit> MakeKeyedObject(const Common::WString& className,
        std::auto_ptr<Por::Construction::Unit> key, Por::Construction::UnitFactory& factory)
    {
        std::auto_ptr<Por::Construction::Unit> object = factory.CreateComposite();
        std::auto_ptr<Por::Construction::Unit> classValue = factory.CreateValue(className);
        Por::Util::AddTrait(*object, Por::PropertyName(Schema::kIs), classValue, factory);
        Por::Util::AddProperty(*object, Por::PropertyName(Schema::kKey), key, factory);
        return object;
    }

    std::auto_ptr<Por::Construction::Unit> MakeClusterQuery(const optional_type<Common::Guid>& hostId,
        const std::vector<Common::WString>& typeIds, Por::Construction::UnitFactory& factory)
    {
        // The type id is passed as null because the property is added below in its list form. At
        // this point the key holds "IsAggregated" = false and, if given, "HostId".
        std::auto_ptr<Por::Construction::Unit> key =
            MakeClusterKey(optional_type<Common::WString>(), optional_type<Common::WString>(), hostId, false, factory);

        // "ClusterTypeID" = "" carrying "ValueIn" = [ids...], laid over the key.
        Por::Util::UnitBuilderPtr builder = Por::Util::CreateUnitBuilder(key, factory);
        Por::Util::BuildComposite(builder);
        Por::Util::BuildProperty(builder, Por::PropertyName(Schema::kClusterTypeId));
        Por::Util::BuildEmptyString(builder);
        Por::Util::BuildTrait(builder, Por::PropertyName(Schema::kValueIn));
        Por::Util::BuildArray(builder);
        // Each value needs its own BuildEnd, or the next id would not become its sibling in the
        // array. An empty typeIds leaves an empty list.
        for (const Common::WString& typeId : typeIds)
        {
            Por::Util::BuildValue(builder, typeId);
            Por::Util::BuildEnd(builder);
        }
        // Closes the array, the empty string and the composite, innermost first. Names of
        // properties and traits take no end: with two ids, five values are opened and BuildEnd
        // runs five times.
        Por::Util::BuildEnd(builder);
        Por::Util::BuildEnd(builder);
        Por::Util::BuildEnd(builder);
        key = Por::Util::BuildResult(builder);

        return MakeKeyedObject(Schema::kClusterClass, key, factory);
    }

    std::auto_ptr<Por::Construction::Unit> MakeClusterQuery(const optional_type<Common::Guid>& hostId,
        const Common::WString& typeId, Por::Construction::UnitFactory& factory)
    {
        // One id becomes a list of one, so both forms yield the same shape of query.
        return MakeClusterQuery(hostId, std::vector<Common::WString>(1, typeId), factory);
    }
}
