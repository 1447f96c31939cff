/*
 * Builds the unit tree of a cluster from a plain table of rows, and supplies one ready-made table.
 * Build goes through the table section by section: small helpers turn a row or an optional field
 * into a unit, and Put attaches it to its parent under a name. Each unit is owned by one pointer
 * until it is handed on, and the root finally passes into the returned ClusterUnit. A test can
 * take Standard(), change a few cells and build the variant.
 */
#include "support/ClusterFixtures.h"

#include "por/ArrayAccess.h"
#include "por/InMemoryUnitFactory.h"
#include "por/PropertyName.h"
#include "por/UnitUtilities.h"

#include <memory>

namespace ClusterFixtures
{
    namespace
    {
        // Copying an auto_ptr moves the ownership, so a unit passed to Put leaves the caller's
        // pointer null and must not be used through it again. The type was removed in C++17, so
        // this code needs a library that still offers it.
        typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

        Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

        // Takes `value` by value, so the caller has given it up even if AddProperty throws.
        void Put(Por::Construction::Unit& composite, const WString& name, UnitPtr value)
        {
            Por::Util::AddProperty(composite, Por::PropertyName(name), value, Factory());
        }

        void Put(Por::Construction::Unit& composite, const char16_t* name, UnitPtr value)
        {
            Put(composite, WString(name), value);
        }

        UnitPtr Text(const WString& text) { return Factory().CreateValue(text); }

        // Keeps order and duplicates. An empty vector gives an empty array, which is not the same
        // as a missing property.
        UnitPtr StringArray(const std::vector<WString>& strings)
        {
            UnitPtr array = Factory().CreateArray();
            for (const WString& text : strings)
                Por::GetArrayValue(*array).PushBack(Text(text));
            return array;
        }

        // An Absent field adds no property at all, so a reader meets a missing name and not an
        // empty value. For the other kinds only the member that matches `kind` is read.
        void PutField(Por::Construction::Unit& composite, const char16_t* name, const Field& field)
        {
            switch (field.kind)
            {
                case Field::Absent:
                    return;
                case Field::Text:
                    Put(composite, name, Text(field.text));
                    return;
                case Field::Guid:
                    Put(composite, name, Factory().CreateValue(field.guid));
                    return;
                case Field::Strings:
                    Put(composite, name, StringArray(field.strings));
                    return;
                case Field::Flag:
                    Put(composite, name, Factory().CreateValue(field.flag));
                    return;
            }
        }

        UnitPtr StringComposite(const Strings& strings)
        {
            UnitPtr composite = Factory().CreateComposite();
            // The key is widened one char at a time, which is right for ASCII names such as "Type"
            // but does not decode UTF-8.
            for (const auto& entry : strings)
                Put(*composite, Common::WString(entry.first.begin(), entry.first.end()), Text(entry.second));
            return composite;
        }

        // Member sets whose values nobody reads.
        UnitPtr IdSet(const std::vector<WString>& ids)
        {
            UnitPtr composite = Factory().CreateComposite();
            // Membership lies in the property name: the ids N1 and N2 give two nil properties with
            // those names.
            for (const WString& id : ids)
                Put(*composite, id, Factory().CreateNil());
            return composite;
        }

        UnitPtr MapPair(const WString& first, const WString& second)
        {
            UnitPtr pair = Factory().CreateComposite();
            Put(*pair, u"first", Text(first));
            Put(*pair, u"second", Text(second));
            return pair;
        }

        // Writes the same two values in one of two shapes: a composite with a property for each,
        // or an array of first/second pairs. Code that reads the type has to handle both, and in
        // the array the ID comes before the name.
        UnitPtr ClusterType(const ClusterTable& table)
        {
            if (!table.typeAsMap)
            {
                UnitPtr type = Factory().CreateComposite();
                Put(*type, u"ClusterTypeName", Text(table.typeName));
                Put(*type, u"ClusterTypeID", Text(table.typeId));
                return type;
            }
            UnitPtr map = Factory().CreateArray();
            Por::GetArrayValue(*map).PushBack(MapPair(u"ClusterTypeID", table.typeId));
            Por::GetArrayValue(*map).PushBack(MapPair(u"ClusterTypeName", table.typeName));
            return map;
        }

        // The id and name are written for every row, while the host id and addresses may be
        // missing. In Standard(), N2 has no NodeIPAddress, whereas N3 has an empty one and no
        // HostId.
        UnitPtr Node(const NodeRow& row)
        {
            UnitPtr node = Factory().CreateComposite();
            Put(*node, u"NodeId", Text(row.id));
            Put(*node, u"NodeName", Text(row.name));
            PutField(*node, u"HostId", row.hostId);
            PutField(*node, u"NodeIPAddress", row.addresses);
            return node;
        }

        // The row's own id is not stored in here; Build uses it as the property name under
        // Resources. Empty property lists still produce empty composites, as for R3 in Standard().
        UnitPtr Resource(const ResourceRow& row)
        {
            UnitPtr resource = Factory().CreateComposite();
            Put(*resource, u"Resource", Text(row.text));
            Put(*resource, u"ResourceName", Text(row.name));
            Put(*resource, u"ApplicationId", Text(row.applicationId));
            PutField(*resource, u"OwnerNode", row.ownerNode);
            Put(*resource, u"Nodes", IdSet(row.nodes));
            Put(*resource, u"ResourceCommonProperties", StringComposite(row.commonProperties));
            Put(*resource, u"ResourcePrivateProperties", StringComposite(row.privateProperties));
            return resource;
        }

        // The row has both a key and an id: Build files the unit under the key, such as app-1,
        // while the id A1 is stored inside. Resources refer to the id, so finding a resource's
        // application means comparing ApplicationId values and not property names.
        UnitPtr Application(const ApplicationRow& row)
        {
            UnitPtr application = Factory().CreateComposite();
            Put(*application, u"ApplicationId", Text(row.id));
            Put(*application, u"ApplicationName", Text(row.name));
            PutField(*application, u"OwnerNode", row.ownerNode);
            Put(*application, u"ApplicationAttributes", StringComposite(row.attributes));
            Put(*application, u"Nodes", IdSet(row.nodes));
            return application;
        }

        // Only the first group varies. 0x0000BEEF gives 0000BEEF-1A2B-3C4D-9E8F-706152433425, the
        // text that Standard() uses as a host key, so a change to the fixed groups must be made
        // there too.
        Common::Guid MakeGuid(std::uint32_t data1)
        {
            Common::Guid guid = {data1, 0x1A2B, 0x3C4D, {0x9E, 0x8F, 0x70, 0x61, 0x52, 0x43, 0x34, 0x25}};
            return guid;
        }
    }

    // These are set by a function call and not by constant expressions, so static initialisers in
    // other files must not count on them or on Standard().
    const Common::Guid kHostA = MakeGuid(0xABCDEF01);
    const Common::Guid kHostB = MakeGuid(0x0000BEEF);
    // Has no row among the hosts of Standard(), so a lookup there finds nothing.
    const Common::Guid kHostUnknown = MakeGuid(0x12345678);

    // The other makers start from this value and set the kind and one member, which leaves the
    // unused members at their defaults. The initialisers are positional and must follow the member
    // order of Field.
    Field None() { return Field{Field::Absent, WString(), Common::Guid(), {}, false}; }

    Field Str(const WString& text)
    {
        Field field = None();
        field.kind = Field::Text;
        field.text = text;
        return field;
    }

    Field GuidOf(const Common::Guid& guid)
    {
        Field field = None();
        field.kind = Field::Guid;
        field.guid = guid;
        return field;
    }

    Field List(const std::vector<WString>& strings)
    {
        Field field = None();
        field.kind = Field::Strings;
        field.strings = strings;
        return field;
    }

    Field Bool(bool flag)
    {
        Field field = None();
        field.kind = Field::Flag;
        field.flag = flag;
        return field;
    }

    // The sections are added even when their rows are empty, so a table without nodes gives an
    // empty Nodes composite; only the optional fields can leave a name out.
    ClusterUnit Build(const ClusterTable& table)
    {
        UnitPtr cluster = Factory().CreateComposite();
        UnitPtr className = Text(u"ClusterManager::Cluster");
        Por::Util::AddTrait(*cluster, Por::PropertyName("Is"), className, Factory());

        UnitPtr key = Factory().CreateComposite();
        Put(*key, u"ClusterID", Text(table.clusterId));
        // The type id appears here and again under ClusterType, both from the same cell, so the
        // two agree in every table.
        Put(*key, u"ClusterTypeID", Text(table.typeId));
        Put(*key, u"IsAggregated", Factory().CreateValue(table.aggregated));
        PutField(*key, u"HostId", table.keyHostId);
        Put(*cluster, u"Key", key);

        Put(*cluster, u"Cluster", Text(table.clusterText));
        Put(*cluster, u"ClusterType", ClusterType(table));
        PutField(*cluster, u"LocalNodeId", table.localNodeId);

        UnitPtr nodes = Factory().CreateComposite();
        for (const NodeRow& row : table.nodes)
            Put(*nodes, row.id, Node(row));
        Put(*cluster, u"Nodes", nodes);

        UnitPtr hosts = Factory().CreateComposite();
        // Links a host to its node: the property name is the host's GUID as text, and the entry
        // holds the node id.
        for (const HostRow& row : table.hosts)
        {
            UnitPtr entry = Factory().CreateComposite();
            Put(*entry, u"NodeId", Text(row.nodeId));
            Put(*hosts, row.key, entry);
        }
        Put(*cluster, u"Hosts", hosts);

        UnitPtr resources = Factory().CreateComposite();
        for (const ResourceRow& row : table.resources)
            Put(*resources, row.id, Resource(row));
        Put(*cluster, u"Resources", resources);

        UnitPtr applications = Factory().CreateComposite();
        for (const ApplicationRow& row : table.applications)
            Put(*applications, row.key, Application(row));
        Put(*cluster, u"Applications", applications);

        // Until this release the auto_ptr frees the partly built tree if a step throws.
        return ClusterUnit(cluster.release());
    }

    // The rows mix present, absent and empty cells on purpose-built links: R1 and R2 belong to A1
    // and R3 to A2, while R2 and app-2 name no owner node. N3 has neither a HostId nor a host row.
    // The values are positional, so they must follow the member order of the table and row types.
    ClusterTable Standard()
    {
        return ClusterTable{u"CL-1", u"94C56055-B971-4ec5-AD6E-86252D459DF0", u"Failover", false, false, GuidOf(kHostA),
            u"cluster text", Str(u"N1"),
            {
                {u"N1", u"alpha", GuidOf(kHostA), List({u"10.0.0.1", u"10.0.0.2"})},
                {u"N2", u"beta", GuidOf(kHostB), None()},
                {u"N3", u"gamma", None(), List({})},
            },
            {
                {u"ABCDEF01-1A2B-3C4D-9E8F-706152433425", u"N1"},
                {u"0000BEEF-1A2B-3C4D-9E8F-706152433425", u"N2"},
            },
            {
                {u"R1", u"res one", u"Disk 1", u"A1", Str(u"N1"), {u"N1", u"N2"}, {{"Type", u"Physical Disk"}},
                    {{"DiskId", u"7"}}},
                {u"R2", u"res two", u"VM 1", u"A1", None(), {u"N2"}, {{"Name", u"vm"}, {"Type", u"Virtual Machine"}},
                    {{"VmID", u"{42}"}}},
                {u"R3", u"res three", u"IP 1", u"A2", Str(u"N3"), {u"N3"}, {}, {}},
            },
            {
                {u"app-1", u"A1", u"First group", Str(u"N1"), {{"Kind", u"vm"}, {"State", u"online"}}, {u"N1", u"N2"}},
                {u"app-2", u"A2", u"Second group", None(), {}, {u"N3"}},
            }};
    }
}
