/*
 * Reads nodes, resources, applications and hosts out of one stored cluster unit, leaving the unit
 * where it is. A caller starts from an Object, goes through the Cluster readers to a member
 * collection and gets back a view that holds a pointer to the member's unit; the view's own
 * methods then fetch fields by schema name. The helpers at the top settle what a miss means:
 * ReadKeyed throws, while ReadOptional and FindMember report it as null. Nothing is cached, so
 * each call looks its field up again.
 */
#include "cluster/ClusterViews.h"

#include "cluster/ClusterErrors.h"
#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "por/ArrayAccess.h"
#include "por/PropertyName.h"
#include "por/TypedAccess.h"
#include "por/UnitRef.h"
#include "por/UnitUtilities.h"
#include "por/ValueTypeIndex.h"

namespace ClusterManager
{
    namespace
    {
        // Each of the four throw sites passes its own tag beside the error code, so a tag used
        // twice would no longer tell the sites apart.
        const std::uint64_t kEmptyViewTag = 0x3C7A19E0B5D21401ULL;
        const std::uint64_t kNodeNotFoundTag = 0x3C7A19E0B5D21402ULL;
        const std::uint64_t kHostNotFoundTag = 0x3C7A19E0B5D21403ULL;
        const std::uint64_t kResourceNotFoundTag = 0x3C7A19E0B5D21404ULL;

        // Schema constants and ids known only at run time go through the same conversion, so both
        // are matched against stored names in the same form.
        Por::PropertyName Narrow(const Common::WChar* name) { return Por::PropertyName(name); }
        Por::PropertyName Narrow(const Common::WString& name) { return Por::PropertyName(name); }

        // Looks for a property of the holder and nothing else, unlike ReadKeyed, which also
        // accepts a map-shaped array. The result refers to the stored unit, so it is valid no
        // longer than the holder.
        const Por::View::Unit& ReadStrict(const Por::View::Unit& holder, const Common::WChar* name)
        {
            return Por::Util::GetProperty(holder, Narrow(name)).GetUnit();
        }

        // A composite's property or a map-shaped array's "second"; a miss throws 0xFA0016.
        const Por::View::Unit& ReadKeyed(const Por::View::Unit& holder, const Por::PropertyName& name)
        {
            return *Por::Util::ViewUnitRef(&holder).FindMapValue(name).Get();
        }

        // The string is returned by value and stays usable after the holder is gone, unlike the
        // references the unit readers return.
        Common::WString ReadKeyedString(const Por::View::Unit& holder, const Por::PropertyName& name)
        {
            return Por::Util::GetUnitValue<Common::WString>(ReadKeyed(holder, name));
        }

        Common::WString ReadKeyedString(const Por::View::Unit& holder, const Common::WChar* name)
        {
            return ReadKeyedString(holder, Narrow(name));
        }

        // Absent, or of another kind: empty.
        template <class T>
        optional_type<T> ReadOptional(const Por::View::Unit& holder, const Common::WChar* name)
        {
            const Por::View::Property* property = Por::Util::FindProperty(holder, Narrow(name));
            // The null test must come first, since the kind is read through the property.
            // Comparing kinds before reading means GetUnitValue runs on a matching unit only: a
            // HostId stored as a string gives an empty Guid optional.
            if (property == nullptr || Por::Util::GetValueTypeIndex(property->GetUnit()) != Por::ValueKindOf<T>::value)
                return optional_type<T>();
            return optional_type<T>(Por::Util::GetUnitValue<T>(property->GetUnit()));
        }

        // Member collections are keyed by id: the property name is the id and the property's unit
        // is the member. The pointer leads into the collection and is null when no such id exists.
        const Por::View::Unit* FindMember(const Por::View::Unit& members, const Common::WString& id)
        {
            const Por::View::Property* property = Por::Util::FindProperty(members, Narrow(id));
            return property == nullptr ? nullptr : &property->GetUnit();
        }

        // A miss becomes an empty optional and not a view around a null pointer, so a view found
        // here passes the guard in MemberView::Get.
        template <class V>
        optional_type<V> FindMemberView(const Por::View::Unit& members, const Common::WString& id)
        {
            const Por::View::Unit* member = FindMember(members, id);
            return member == nullptr ? optional_type<V>() : optional_type<V>(V(member));
        }

        // V is deduced from the processor's type, which decides the view class the members are
        // wrapped in. The proxy lives on the stack and refers to the caller's processor, so both
        // are needed only until the enumeration returns.
        template <class V>
        void EnumerateMembers(const Por::View::Unit& members, Por::ItemProcessor<const V>& processor)
        {
            Detail::PropertyProcessorObjectProxy<V> proxy(processor);
            Por::Util::EnumerateProperties(members, proxy);
        }

        // Reports just the property names, which are the member ids; the units behind them are not
        // read.
        void EnumerateNames(const Por::View::Unit& members, Por::ItemProcessor<const Common::WString>& processor)
        {
            Detail::PropertyNameProcessorProxy proxy(processor);
            Por::Util::EnumerateProperties(members, proxy);
        }

        class StringProcessor : public Por::ItemProcessor<const Por::View::Unit>
        {
        public:
            explicit StringProcessor(std::vector<Common::WString>& strings) : m_strings(strings) {}

            bool Process(const Por::View::Unit& element) override
            {
                m_strings.push_back(Por::Util::GetUnitValue<Common::WString>(element));
                // False asks for the next element, so the whole array is collected.
                return false;
            }

        private:
            std::vector<Common::WString>& m_strings;
        };

        class AttributeProcessorProxy : public Por::ItemProcessor<const Por::View::Property>
        {
        public:
            explicit AttributeProcessorProxy(Por::ItemProcessor<const Attribute>& processor) : m_processor(processor) {}

            bool Process(const Por::View::Property& property) override
            {
                // The pair is a local built for this one call. A processor that wants to keep a
                // name or value has to copy it before returning. Its return value is passed on, so
                // it can stop the enumeration early.
                const Attribute attribute(Common::WidenCString(property.GetName().GetText()),
                    Por::Util::GetUnitValue<Common::WString>(property.GetUnit()));
                return m_processor.Process(attribute);
            }

        private:
            Por::ItemProcessor<const Attribute>& m_processor;
        };
    }

    namespace Detail
    {
        bool PropertyNameProcessorProxy::Process(const Por::View::Property& property)
        {
            const Common::WString name = Common::WidenCString(property.GetName().GetText());
            return m_processor.Process(name);
        }
    }

    namespace View
    {
        const Por::View::Unit& MemberView::Get() const
        {
            // Both tests are needed: the pointer constructor clears is_null whatever it is given,
            // so a view built from nullptr has is_null 0 and is caught only by the second test.
            if (is_null != 0 || unit == nullptr)
                Detail::ThrowClusterError(
                    kEmptyViewTag, kClusterIntegrityViolatedCode, Common::Msg::ClusterIntegrityViolated);
            return *unit;
        }

        // Read through ReadKeyed, so a node without this field throws instead of yielding an empty
        // string; the same holds for NodeName.
        Common::WString ClusterNode::NodeId() const { return ReadKeyedString(Get(), Schema::kNodeId); }

        Common::WString ClusterNode::NodeName() const { return ReadKeyedString(Get(), Schema::kNodeName); }

        // An empty result covers both a node that has no host id and one whose field is not a
        // Guid; a caller cannot tell the two apart.
        optional_type<Common::Guid> ClusterNode::HostId() const
        {
            return ReadOptional<Common::Guid>(Get(), Schema::kHostId);
        }

        std::vector<Common::WString> ClusterNode::NodeIPAddress() const
        {
            std::vector<Common::WString> addresses;
            const Por::View::Property* property = Por::Util::FindProperty(Get(), Narrow(Schema::kNodeIpAddress));
            if (property == nullptr)
                return addresses;
            // The appender writes straight into the local vector, which therefore has to be
            // declared before it and outlive the enumeration.
            StringProcessor appender(addresses);
            Por::GetArrayValue(property->GetUnit()).Enumerate(appender);
            return addresses;
        }

        Common::WString Resource::ResourceText() const { return ReadKeyedString(Get(), Schema::kResource); }

        Common::WString Resource::ResourceName() const { return ReadKeyedString(Get(), Schema::kResourceName); }

        Common::WString Resource::ApplicationId() const { return ReadKeyedString(Get(), Schema::kApplicationId); }

        // Having no owner is an ordinary state here and gives an empty optional, whereas the three
        // string fields above must be present.
        optional_type<Common::WString> Resource::OwnerNode() const
        {
            return ReadOptional<Common::WString>(Get(), Schema::kOwnerNode);
        }

        const Por::View::Unit& Resource::Nodes() const { return ReadStrict(Get(), Schema::kNodes); }

        // Only the presence of the id counts; whatever is stored under it is not looked at.
        bool Resource::HasNode(const Common::WString& nodeId) const { return FindMember(Nodes(), nodeId) != nullptr; }

        void Resource::EnumerateNodeIds(Por::ItemProcessor<const Common::WString>& processor) const
        {
            EnumerateNames(Nodes(), processor);
        }

        // Properties reach the processor as they are stored, with no proxy in between, so the
        // processor has to deal with names and value kinds itself. The private properties below
        // are handled in the same way.
        void Resource::EnumerateCommonProperties(Por::ItemProcessor<const Por::View::Property>& processor) const
        {
            Por::Util::EnumerateProperties(ReadKeyed(Get(), Narrow(Schema::kResourceCommonProperties)), processor);
        }

        void Resource::EnumeratePrivateProperties(Por::ItemProcessor<const Por::View::Property>& processor) const
        {
            Por::Util::EnumerateProperties(ReadKeyed(Get(), Narrow(Schema::kResourcePrivateProperties)), processor);
        }

        Common::WString Application::ApplicationId() const { return ReadKeyedString(Get(), Schema::kApplicationId); }

        Common::WString Application::ApplicationName() const
        {
            return ReadKeyedString(Get(), Schema::kApplicationName);
        }

        optional_type<Common::WString> Application::OwnerNode() const
        {
            return ReadOptional<Common::WString>(Get(), Schema::kOwnerNode);
        }

        const Por::View::Unit& Application::Attributes() const
        {
            return ReadStrict(Get(), Schema::kApplicationAttributes);
        }

        // Goes through GetProperty and not FindProperty, so there is no null result to test for.
        // The value must be readable as a string, as it must in EnumerateAttributes.
        Common::WString Application::GetAttribute(const Common::WString& name) const
        {
            const Por::View::Property& attribute = Por::Util::GetProperty(Attributes(), Narrow(name));
            return Por::Util::GetUnitValue<Common::WString>(attribute.GetUnit());
        }

        void Application::EnumerateAttributes(Por::ItemProcessor<const Attribute>& processor) const
        {
            AttributeProcessorProxy proxy(processor);
            Por::Util::EnumerateProperties(Attributes(), proxy);
        }

        const Por::View::Unit& Application::Nodes() const { return ReadStrict(Get(), Schema::kNodes); }

        bool Application::HasNode(const Common::WString& nodeId) const
        {
            return FindMember(Nodes(), nodeId) != nullptr;
        }

        void Application::EnumerateNodeIds(Por::ItemProcessor<const Common::WString>& processor) const
        {
            EnumerateNames(Nodes(), processor);
        }

        namespace Cluster
        {
            // An Object has no empty flag and no guarded access like MemberView::Get. The readers
            // in this namespace dereference its pointer directly, so it must be non-null before
            // any of them is called.
            const Por::View::Unit& Nodes(const Object& cluster) { return ReadStrict(*cluster.unit, Schema::kNodes); }

            const Por::View::Unit& Resources(const Object& cluster)
            {
                return ReadStrict(*cluster.unit, Schema::kResources);
            }

            const Por::View::Unit& Applications(const Object& cluster)
            {
                return ReadStrict(*cluster.unit, Schema::kApplications);
            }

            const Por::View::Unit& Hosts(const Object& cluster) { return ReadStrict(*cluster.unit, Schema::kHosts); }

            // The type of the processor selects ClusterNode as the view class; the two functions
            // below get Resource and Application in the same way.
            void EnumerateNodes(const Object& cluster, Por::ItemProcessor<const ClusterNode>& processor)
            {
                EnumerateMembers(Nodes(cluster), processor);
            }

            void EnumerateResources(const Object& cluster, Por::ItemProcessor<const Resource>& processor)
            {
                EnumerateMembers(Resources(cluster), processor);
            }

            void EnumerateApplications(const Object& cluster, Por::ItemProcessor<const Application>& processor)
            {
                EnumerateMembers(Applications(cluster), processor);
            }

            optional_type<ClusterNode> FindNode(const Object& cluster, const Common::WString& nodeId)
            {
                return FindMemberView<ClusterNode>(Nodes(cluster), nodeId);
            }

            // Turns the empty optional of FindNode into an error that carries the missing id. Use
            // FindNode where absence is a normal outcome. The returned view still points into the
            // cluster's unit.
            ClusterNode GetNode(const Object& cluster, const Common::WString& nodeId)
            {
                const optional_type<ClusterNode> node = FindNode(cluster, nodeId);
                if (node.is_null)
                    Detail::ThrowClusterError(
                        kNodeNotFoundTag, kNodeNotFoundCode, Common::Msg::ClusterNodeIdNotFound, nodeId);
                return node.value;
            }

            optional_type<Resource> FindResource(const Object& cluster, const Common::WString& resourceId)
            {
                return FindMemberView<Resource>(Resources(cluster), resourceId);
            }

            Resource GetResource(const Object& cluster, const Common::WString& resourceId)
            {
                const optional_type<Resource> resource = FindResource(cluster, resourceId);
                if (resource.is_null)
                    Detail::ThrowClusterError(
                        kResourceNotFoundTag, kResourceNotFoundCode, Common::Msg::ClusterResourceNotFound, resourceId);
                return resource.value;
            }

            // Works in two steps: the Guid's text form selects an entry in Hosts, and the NodeId
            // in that entry selects the node. The text from GuidToWideString must equal the stored
            // name exactly. An empty optional means only that Hosts has no such entry.
            optional_type<ClusterNode> FindNodeByHost(const Object& cluster, const Common::Guid& hostId)
            {
                const Por::View::Unit* entry = FindMember(Hosts(cluster), Common::GuidToWideString(hostId));
                if (entry == nullptr)
                    return optional_type<ClusterNode>();
                const Common::WString nodeId =
                    Por::Util::GetUnitValue<Common::WString>(ReadStrict(*entry, Schema::kNodeId));
                // GetNode is used here instead of FindNode so that a broken link between the two
                // collections is not mistaken for an unknown host.
                return optional_type<ClusterNode>(GetNode(cluster, nodeId));
            }

            // Two different errors can leave this call: kHostNotFoundCode when the host has no
            // entry, and kNodeNotFoundCode, raised further down, when the entry names an absent
            // node.
            ClusterNode GetNodeByHost(const Object& cluster, const Common::Guid& hostId)
            {
                const optional_type<ClusterNode> node = FindNodeByHost(cluster, hostId);
                if (node.is_null)
                    Detail::ThrowClusterError(kHostNotFoundTag, kHostNotFoundCode, Common::Msg::ClusterHostNotFound,
                        Common::GuidToWideString(hostId));
                return node.value;
            }

            ClusterManager::ClusterType ClusterType(const Object& cluster)
            {
                const Por::View::Unit& type = ReadStrict(*cluster.unit, Schema::kClusterType);
                const Common::WString name = ReadKeyedString(type, Schema::kClusterTypeName);
                const Common::WString id = ReadKeyedString(type, Schema::kClusterTypeId);
                // The id goes first although the name is read first. Both are strings, so swapping
                // them would still compile. The qualified type name is required because this
                // function hides the typedef of the same name.
                return ClusterManager::ClusterType(id, name);
            }

            // Combines two sources: the cluster id comes from the Key composite, the type id from
            // the ClusterType composite and not from the Key.
            ClusterIdentity Identity(const Object& cluster)
            {
                const ClusterManager::ClusterType type = ClusterType(cluster);
                return ClusterIdentity(GetKeyString(cluster, Schema::kClusterId), GetTypeId(type));
            }

            Common::WString ClusterText(const Object& cluster)
            {
                return ReadKeyedString(*cluster.unit, Schema::kCluster);
            }

            const Por::View::Unit& Key(const Object& cluster) { return ReadStrict(*cluster.unit, Schema::kKey); }

            // Takes a string object and not just a schema constant, so key fields chosen at run
            // time can be read too. A field the key lacks throws, as in the other ReadKeyed
            // callers.
            Common::WString GetKeyString(const Object& cluster, const Common::WString& fieldName)
            {
                return ReadKeyedString(Key(cluster), Narrow(fieldName));
            }

            optional_type<Common::WString> LocalNodeId(const Object& cluster)
            {
                return ReadOptional<Common::WString>(*cluster.unit, Schema::kLocalNodeId);
            }
        }
    }

    // The id is a constant, so GetTypeId on the result is usable even while the name is still
    // empty.
    ClusterType GetFailoverClusterType()
    {
        return ClusterType(kFailoverClusterTypeId, Common::GetMessageString(Common::Msg::FailoverClusterTypeName));
    }
}
