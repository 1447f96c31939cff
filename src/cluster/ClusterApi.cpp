/*
 * Presents one stored cluster unit as cluster, node, agent, resource and application objects that
 * read through views of it. CreateCluster is the way in. Lookups resolve an id, name or host GUID
 * through View::Cluster, and the factories wrap the view they get in an owned object with its own
 * share of the unit. Enumerations use an adapter on the stack that filters or wraps views and
 * hands a temporary object to the caller's processor; its result travels back to the enumeration,
 * where true means stop. Resources and applications limit lookups to their own members, while the
 * cluster object covers the whole unit.
 */
#include "cluster/ClusterApi.h"

#include "cluster/ClusterErrors.h"
#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "por/ModuleError.h"
#include "por/PropertyName.h"

#include <boost/bind/bind.hpp>
#include <boost/function.hpp>

namespace ClusterApi
{
    namespace
    {
        // One tag per throw site, so that failures sharing an error code can still be told apart:
        // both upper-casing failures carry kUnexpectedErrorCode, and kHostTextTag and
        // kHostNodeNotInMembersTag both go with kHostNotFoundCode. A new throw site needs a value
        // of its own.
        const std::uint64_t kUpperCaseNameTag = 0x7E4D2C91A6B31301ULL;
        const std::uint64_t kUpperCaseNodeNameTag = 0x7E4D2C91A6B31302ULL;
        const std::uint64_t kNodeNameNotFoundTag = 0x7E4D2C91A6B31303ULL;
        const std::uint64_t kHostTextTag = 0x7E4D2C91A6B31304ULL;
        const std::uint64_t kNodeNotInMembersTag = 0x7E4D2C91A6B31305ULL;
        const std::uint64_t kHostNodeNotInMembersTag = 0x7E4D2C91A6B31306ULL;
        const std::uint64_t kForeignResourceTag = 0x7E4D2C91A6B31307ULL;
        const std::uint64_t kNullClusterTag = 0x7E4D2C91A6B31308ULL;

        namespace View = ClusterManager::View;
        using ClusterManager::Detail::ThrowClusterError;

        // Declared ahead of the wrappers because the templates and classes below call them or pass
        // them as function pointers, and because the wrappers create one another: an application
        // makes resources, and a resource makes nodes.
        std::auto_ptr<Node> CreateNodeWrapper(const View::ClusterNode& node, const ClusterUnit& cluster);
        std::auto_ptr<NodeAgent> CreateNodeAgentWrapper(const View::ClusterNode& node, const ClusterUnit& cluster);
        std::auto_ptr<Resource> CreateResourceWrapper(const View::Resource& resource, const ClusterUnit& cluster);
        std::auto_ptr<Application> CreateApplicationWrapper(
            const View::Application& application, const ClusterUnit& cluster);

        // Which members a GeneralProcessorProxy passes on.
        struct ProcessAllItems
        {
            // A template, so the same policy fits node, resource and application views.
            template <class V>
            static bool Skips(const V&)
            {
                return false;
            }
        };

        struct ProcessingNodesWithAgent
        {
            // A null HostId marks a node that is left out of agent enumerations; the node still
            // shows up in ProcessNodes.
            static bool Skips(const View::ClusterNode& node) { return node.HostId().is_null != 0; }
        };

        // Wraps each member view and hands the object to the caller's processor.
        template <class Api, class V, class Policy>
        class GeneralProcessorProxy : public Por::ItemProcessor<const V>
        {
        public:
            // A plain function pointer, so the free factory functions fit without a functor; their
            // signature must match V and Api exactly.
            typedef std::auto_ptr<Api> (*Factory)(const V&, const ClusterUnit&);

            GeneralProcessorProxy(Por::ItemProcessor<Api>& processor, Factory factory, const ClusterUnit& cluster)
                : m_processor(processor), m_factory(factory), m_cluster(cluster)
            {
            }

            bool Process(const V& view) override
            {
                // False means "carry on", so a skipped member does not end the enumeration and the
                // caller's processor never hears of it.
                if (Policy::Skips(view))
                    return false;
                // The object is destroyed when this call returns. A processor that wants data
                // later has to copy it out rather than keep the reference or its address.
                const std::auto_ptr<Api> object = m_factory(view, m_cluster);
                return m_processor.Process(*object);
            }

        private:
            // References, not copies: the proxy must not outlive the processor or the cluster
            // pointer it was given. The callers here build it on the stack for a single
            // enumeration.
            Por::ItemProcessor<Api>& m_processor;
            Factory m_factory;
            const ClusterUnit& m_cluster;
        };

        // Node ids of a resource or application to node objects.
        template <class Api, class Policy>
        class NodeIdProcessorAdapter : public Por::ItemProcessor<const Common::WString>
        {
        public:
            typedef std::auto_ptr<Api> (*Factory)(const View::ClusterNode&, const ClusterUnit&);

            NodeIdProcessorAdapter(Por::ItemProcessor<Api>& processor, Factory factory, const ClusterUnit& cluster,
                const View::Object& clusterView)
                : m_proxy(processor, factory, cluster), m_clusterView(clusterView)
            {
            }

            bool Process(const Common::WString& nodeId) override
            {
                // The id has to be resolved to a node first, because the policy looks at the
                // node's HostId and an id alone does not carry it.
                return m_proxy.Process(View::Cluster::GetNode(m_clusterView, nodeId));
            }

        private:
            GeneralProcessorProxy<Api, View::ClusterNode, Policy> m_proxy;
            // Refers to the view held by the wrapper that started the enumeration, so the adapter
            // must not outlive that wrapper.
            const View::Object& m_clusterView;
        };

        // The two differ in policy as well as in type: node references are all passed on, agent
        // references lose the nodes whose HostId is null.
        typedef NodeIdProcessorAdapter<Node, ProcessAllItems> NodeReferenceProcessorAdapter;
        typedef NodeIdProcessorAdapter<NodeAgent, ProcessingNodesWithAgent> NodeAgentReferenceProcessorAdapter;

        // Looks for the first node whose upper-cased name equals a name that the caller has
        // already upper-cased. Searching for "Node1" means passing "NODE1", and a stored "node1"
        // then matches. A mixed-case search name would match nothing. Without a match the result
        // stays as the caller set it up.
        class FindNodeByName : public Por::ItemProcessor<const View::ClusterNode>
        {
        public:
            FindNodeByName(const Common::WString& upperName, optional_type<View::ClusterNode>& result)
                : m_upperName(upperName), m_result(result)
            {
            }

            bool Process(const View::ClusterNode& node) override
            {
                // A local copy, since ToUpper changes its argument in place.
                Common::WString name = node.NodeName();
                // A name that cannot be upper-cased aborts the whole search with an exception; it
                // is not treated as a mismatch, even if a later node would have matched.
                if (!Common::ToUpper(name))
                    ThrowClusterError(kUpperCaseNodeNameTag, kUnexpectedErrorCode, Common::Msg::UnexpectedError);
                if (name != m_upperName)
                    return false;
                m_result = optional_type<View::ClusterNode>(node);
                // Stops the enumeration, so with duplicate names the later nodes are not looked at
                // and cannot overwrite the result.
                return true;
            }

        private:
            // Both references point at locals of GetNodeByName, which outlive the enumeration.
            const Common::WString& m_upperName;
            optional_type<View::ClusterNode>& m_result;
        };

        // Lets a bound function serve where View::Cluster expects an ItemProcessor. The function's
        // result is returned unchanged, so it also decides when the enumeration stops.
        class ItemProcessorAdapter : public Por::ItemProcessor<const View::Resource>
        {
        public:
            explicit ItemProcessorAdapter(const boost::function<bool(const View::Resource&)>& function)
                : m_function(function)
            {
            }

            bool Process(const View::Resource& resource) override { return m_function(resource); }

        private:
            boost::function<bool(const View::Resource&)> m_function;
        };

        // The node operations that resources and applications share: only
        // their own nodes are found. Wrapper gives Member(), ClusterView() and Unit().
        template <class Interface, class Wrapper>
        class MemberNodeContainer : public Interface
        {
        public:
            std::auto_ptr<Node> GetNode(const Common::WString& nodeId) const override
            {
                // Membership is tested before the cluster lookup, so a node that exists in the
                // cluster but does not belong to this resource or application gives
                // kNodeNotInMembersCode, just like an unknown id.
                if (!Self().Member().HasNode(nodeId))
                    ThrowClusterError(
                        kNodeNotInMembersTag, kNodeNotInMembersCode, Common::Msg::ClusterNodeIdNotFound, nodeId);
                return CreateNodeWrapper(View::Cluster::GetNode(Self().ClusterView(), nodeId), Self().Unit());
            }

            std::auto_ptr<NodeAgent> GetNodeAgent(const Common::Guid& hostId) const override
            {
                // Here the lookup comes first: membership is recorded by node id, and the caller
                // has only the host GUID. The node found supplies the id for the test below.
                const View::ClusterNode node = View::Cluster::GetNodeByHost(Self().ClusterView(), hostId);
                // The message names the host GUID the caller asked for, not the node id found on
                // the way.
                if (!Self().Member().HasNode(node.NodeId()))
                    ThrowClusterError(kHostNodeNotInMembersTag, kHostNotFoundCode, Common::Msg::ClusterHostNotFound,
                        Common::GuidToWideString(hostId));
                return CreateNodeAgentWrapper(node, Self().Unit());
            }

            void ProcessNodes(Por::ItemProcessor<Node>& processor) const override
            {
                // Enumerates ids from the member and resolves each against the cluster view. The
                // adapter keeps references to the processor and to this wrapper's members, which
                // is fine as it dies with this call.
                NodeReferenceProcessorAdapter adapter(
                    processor, CreateNodeWrapper, Self().Unit(), Self().ClusterView());
                Self().Member().EnumerateNodeIds(adapter);
            }

            void ProcessNodeAgents(Por::ItemProcessor<NodeAgent>& processor) const override
            {
                NodeAgentReferenceProcessorAdapter adapter(
                    processor, CreateNodeAgentWrapper, Self().Unit(), Self().ClusterView());
                Self().Member().EnumerateNodeIds(adapter);
            }

        private:
            // Reaches the derived wrapper without virtual calls. The cast is valid only while
            // Wrapper itself derives from MemberNodeContainer<Interface, Wrapper>; naming another
            // class as Wrapper would be undefined behaviour.
            const Wrapper& Self() const { return static_cast<const Wrapper&>(*this); }
        };

        // Answers for the whole unit, so its node and resource lookups need no membership test.
        // The view is made from a raw pointer, which carries no ownership; the shared pointer kept
        // beside it is what holds the unit in memory.
        class ClusterWrapper : public Cluster
        {
        public:
            explicit ClusterWrapper(const ClusterUnit& cluster) : m_cluster(cluster), m_view(cluster.get()) {}

            std::auto_ptr<Node> GetNode(const Common::WString& nodeId) const override
            {
                return CreateNodeWrapper(View::Cluster::GetNode(m_view, nodeId), m_cluster);
            }

            std::auto_ptr<NodeAgent> GetNodeAgent(const Common::Guid& hostId) const override
            {
                // Unlike the version for resources and applications, this accepts the host of any
                // node in the cluster.
                return CreateNodeAgentWrapper(View::Cluster::GetNodeByHost(m_view, hostId), m_cluster);
            }

            void ProcessNodes(Por::ItemProcessor<Node>& processor) const override
            {
                GeneralProcessorProxy<Node, View::ClusterNode, ProcessAllItems> proxy(
                    processor, CreateNodeWrapper, m_cluster);
                View::Cluster::EnumerateNodes(m_view, proxy);
            }

            void ProcessNodeAgents(Por::ItemProcessor<NodeAgent>& processor) const override
            {
                // Same enumeration as ProcessNodes; the policy argument is what drops nodes with a
                // null HostId before an agent object is made.
                GeneralProcessorProxy<NodeAgent, View::ClusterNode, ProcessingNodesWithAgent> proxy(
                    processor, CreateNodeAgentWrapper, m_cluster);
                View::Cluster::EnumerateNodes(m_view, proxy);
            }

            Common::WString GetClusterText() const override { return View::Cluster::ClusterText(m_view); }

            // The id is the first half of the identity, so the two getters cannot disagree.
            Common::WString GetClusterId() const override { return GetClusterIdentity().first; }

            ClusterManager::ClusterIdentity GetClusterIdentity() const override
            {
                return View::Cluster::Identity(m_view);
            }

            ClusterManager::ClusterType GetClusterType() const override { return View::Cluster::ClusterType(m_view); }

            // Upper-cases a copy of the name and compares it with each node's upper-cased name
            // until one matches. The caller's spelling is kept in nodeName, so the not-found
            // message shows the name as it was given.
            std::auto_ptr<Node> GetNodeByName(const Common::WString& nodeName) const override
            {
                Common::WString upperName = nodeName;
                if (!Common::ToUpper(upperName))
                    ThrowClusterError(kUpperCaseNameTag, kUnexpectedErrorCode, Common::Msg::UnexpectedError);
                // Starts out null and is filled by the finder through a reference; still being
                // null after the enumeration is the sign that no node matched.
                optional_type<View::ClusterNode> found;
                FindNodeByName finder(upperName, found);
                View::Cluster::EnumerateNodes(m_view, finder);
                if (found.is_null)
                    ThrowClusterError(
                        kNodeNameNotFoundTag, kNodeNameNotFoundCode, Common::Msg::ClusterNodeNameNotFound, nodeName);
                return CreateNodeWrapper(found.value, m_cluster);
            }

            std::auto_ptr<NodeAgent> GetNodeAgent(const Common::WString& hostId) const override
            {
                // Narrowed unit by unit, as names are.
                const Por::PropertyName narrow(hostId);
                Common::Guid guid;
                // Text that is no GUID is reported as an unknown host with kHostNotFoundCode, so
                // callers need not handle malformed ids separately.
                if (!Common::GuidFromString(guid, narrow.GetText()))
                    ThrowClusterError(kHostTextTag, kHostNotFoundCode, Common::Msg::ClusterHostNotFound, hostId);
                // The Guid argument selects the other overload, so this does not recurse.
                return GetNodeAgent(guid);
            }

            void ProcessApplications(Por::ItemProcessor<Application>& processor) const override
            {
                GeneralProcessorProxy<Application, View::Application, ProcessAllItems> proxy(
                    processor, CreateApplicationWrapper, m_cluster);
                View::Cluster::EnumerateApplications(m_view, proxy);
            }

            std::auto_ptr<Resource> GetResource(const Common::WString& resourceId) const override
            {
                return CreateResourceWrapper(View::Cluster::GetResource(m_view, resourceId), m_cluster);
            }

            void ProcessResources(Por::ItemProcessor<Resource>& processor) const override
            {
                GeneralProcessorProxy<Resource, View::Resource, ProcessAllItems> proxy(
                    processor, CreateResourceWrapper, m_cluster);
                View::Cluster::EnumerateResources(m_view, proxy);
            }

        private:
            // Own share of the unit; it has to stay for as long as m_view is read.
            ClusterUnit m_cluster;
            View::Object m_view;
        };

        // A node that can be kept after the cluster object is gone, since it shares the unit
        // itself. Name and id are read from the node view on each call, while the address list is
        // read once, in the constructor.
        class NodeWrapper : public Node
        {
        public:
            // NodeIPAddress() runs here, so an exception from it comes out of the factory, and
            // thus out of GetNode or ProcessNodes, rather than out of GetIPAddresses. The view is
            // built from the parameter, not from m_cluster, so it does not depend on member order.
            NodeWrapper(const View::ClusterNode& node, const ClusterUnit& cluster)
                : m_cluster(cluster), m_addresses(node.NodeIPAddress()), m_clusterView(cluster.get()), m_node(node)
            {
            }

            Common::WString GetNodeName() const override { return m_node.NodeName(); }

            Common::WString GetClusterId() const override { return GetClusterIdentity().first; }

            ClusterManager::ClusterIdentity GetClusterIdentity() const override
            {
                return View::Cluster::Identity(m_clusterView);
            }

            Common::WString GetNodeId() const override { return m_node.NodeId(); }

            // Returns a copy of the stored list, so changes by the caller do not reach this
            // object.
            std::vector<Common::WString> GetIPAddresses() const override { return m_addresses; }

        private:
            ClusterUnit m_cluster;
            std::vector<Common::WString> m_addresses;
            View::Object m_clusterView;
            View::ClusterNode m_node;
        };

        // The agent side of the same node view. It reads no addresses, so making one for each
        // enumerated node costs less than a NodeWrapper.
        class NodeAgentWrapper : public NodeAgent
        {
        public:
            NodeAgentWrapper(const View::ClusterNode& node, const ClusterUnit& cluster)
                : m_cluster(cluster), m_clusterView(cluster.get()), m_node(node)
            {
            }

            // Objects from ProcessNodeAgents have passed the null test on HostId in
            // ProcessingNodesWithAgent; Value() is where a missing id surfaces for an object made
            // any other way.
            Common::Guid GetHostId() const override { return m_node.HostId().Value(); }

            Common::WString GetClusterId() const override { return GetClusterIdentity().first; }

            ClusterManager::ClusterIdentity GetClusterIdentity() const override
            {
                return View::Cluster::Identity(m_clusterView);
            }

            Common::WString GetNodeName() const override { return m_node.NodeName(); }

            Common::WString GetNodeId() const override { return m_node.NodeId(); }

        private:
            ClusterUnit m_cluster;
            View::Object m_clusterView;
            View::ClusterNode m_node;
        };

        // Inherits the node operations and supplies what they need. Naming itself as the second
        // template argument is what makes the cast in Self() valid.
        class ResourceWrapper : public MemberNodeContainer<Resource, ResourceWrapper>
        {
        public:
            ResourceWrapper(const View::Resource& resource, const ClusterUnit& cluster)
                : m_cluster(cluster), m_resource(resource), m_clusterView(cluster.get())
            {
            }

            // These three are public because the base template calls them and is not a friend.
            // They return references to members, so the results must not be held longer than the
            // wrapper.
            const View::Resource& Member() const { return m_resource; }
            const View::Object& ClusterView() const { return m_clusterView; }
            const ClusterUnit& Unit() const { return m_cluster; }

            Common::WString GetResourceName() const override { return m_resource.ResourceName(); }

            Common::WString GetResourceText() const override { return m_resource.ResourceText(); }

            Common::WString GetApplicationId() const override { return m_resource.ApplicationId(); }

            void ProcessCommonProperties(Por::ItemProcessor<const Por::View::Property>& processor) const override
            {
                // The caller's processor goes straight to the view without an adapter: no object
                // is made per property, and the processor's own result decides when to stop.
                m_resource.EnumerateCommonProperties(processor);
            }

            void ProcessPrivateProperties(Por::ItemProcessor<const Por::View::Property>& processor) const override
            {
                m_resource.EnumeratePrivateProperties(processor);
            }

            Common::WString GetClusterId() const override { return GetClusterIdentity().first; }

            ClusterManager::ClusterIdentity GetClusterIdentity() const override
            {
                return View::Cluster::Identity(m_clusterView);
            }

            // Passed on as read: a null result reaches the caller as null and is not turned into
            // an error.
            optional_type<Common::WString> GetOwnerNode() const override { return m_resource.OwnerNode(); }

        private:
            ClusterUnit m_cluster;
            View::Resource m_resource;
            View::Object m_clusterView;
        };

        // Node operations come from the base, as for resources; the resource operations are
        // written here. An application holds no resource list of its own in this class, so
        // ownership is decided by comparing the ApplicationId of a resource with that of the
        // application.
        class ApplicationWrapper : public MemberNodeContainer<Application, ApplicationWrapper>
        {
        public:
            ApplicationWrapper(const View::Application& application, const ClusterUnit& cluster)
                : m_application(application), m_cluster(cluster), m_clusterView(cluster.get())
            {
            }

            const View::Application& Member() const { return m_application; }
            const View::Object& ClusterView() const { return m_clusterView; }
            const ClusterUnit& Unit() const { return m_cluster; }

            Common::WString GetApplicationId() const override { return m_application.ApplicationId(); }

            Common::WString GetApplicationName() const override { return m_application.ApplicationName(); }

            optional_type<Common::WString> GetOwnerNode() const override { return m_application.OwnerNode(); }

            Common::WString GetAttribute(const Common::WString& name) const override
            {
                return m_application.GetAttribute(name);
            }

            void ProcessAttributes(Por::ItemProcessor<const ClusterManager::Attribute>& processor) const override
            {
                m_application.EnumerateAttributes(processor);
            }

            std::auto_ptr<Resource> GetResource(const Common::WString& resourceId) const override
            {
                // The search covers the whole cluster, so a hit may belong to another application.
                // If this is application "A" and the resource carries ApplicationId "B", the test
                // below throws kForeignResourceCode, worded as a resource that was not found.
                const View::Resource resource = View::Cluster::GetResource(m_clusterView, resourceId);
                if (m_application.ApplicationId() != resource.ApplicationId())
                    ThrowClusterError(
                        kForeignResourceTag, kForeignResourceCode, Common::Msg::ClusterResourceNotFound, resourceId);
                return CreateResourceWrapper(resource, m_cluster);
            }

            void ProcessResources(Por::ItemProcessor<Resource>& processor) const override
            {
                // boost::bind copies its arguments, so boost::ref is needed to reach the caller's
                // own processor. The bound this pointer and the reference stay valid because the
                // enumeration finishes before this method returns.
                ItemProcessorAdapter adapter(boost::bind(
                    &ApplicationWrapper::ProcessOwnResource, this, boost::ref(processor), boost::placeholders::_1));
                View::Cluster::EnumerateResources(m_clusterView, adapter);
            }

        private:
            // Called for each resource the cluster enumeration delivers, until one call returns
            // true. Ids are compared exactly, without the case folding used for node names.
            bool ProcessOwnResource(Por::ItemProcessor<Resource>& processor, const View::Resource& resource) const
            {
                if (m_application.ApplicationId() != resource.ApplicationId())
                    return false;
                // As in GeneralProcessorProxy, the object lives for this one call.
                const std::auto_ptr<Resource> object = CreateResourceWrapper(resource, m_cluster);
                return processor.Process(*object);
            }

            View::Application m_application;
            ClusterUnit m_cluster;
            View::Object m_clusterView;
        };

        // The factories stand after the wrapper classes because new needs the complete types. Each
        // puts the new object into an auto_ptr at once, so the caller becomes its sole owner.
        std::auto_ptr<Node> CreateNodeWrapper(const View::ClusterNode& node, const ClusterUnit& cluster)
        {
            return std::auto_ptr<Node>(new NodeWrapper(node, cluster));
        }

        std::auto_ptr<NodeAgent> CreateNodeAgentWrapper(const View::ClusterNode& node, const ClusterUnit& cluster)
        {
            return std::auto_ptr<NodeAgent>(new NodeAgentWrapper(node, cluster));
        }

        std::auto_ptr<Resource> CreateResourceWrapper(const View::Resource& resource, const ClusterUnit& cluster)
        {
            return std::auto_ptr<Resource>(new ResourceWrapper(resource, cluster));
        }

        std::auto_ptr<Application> CreateApplicationWrapper(
            const View::Application& application, const ClusterUnit& cluster)
        {
            return std::auto_ptr<Application>(new ApplicationWrapper(application, cluster));
        }
    }

    // Shares the unit rather than copying it: the returned object and whatever is obtained from it
    // each add a reference, so the unit is freed when the last of them and the caller's own
    // pointer are gone.
    std::auto_ptr<Cluster> CreateCluster(const ClusterUnit& cluster)
    {
        // Every later read would go through the pointer.
        if (!cluster)
            Por::ThrowModuleError(kNullClusterTag, Por::kNullUnitCode, Common::Msg::PorNullUnit);
        return std::auto_ptr<Cluster>(new ClusterWrapper(cluster));
    }
}
