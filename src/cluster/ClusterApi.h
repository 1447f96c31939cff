#pragma once

#include "cluster/ClusterSchema.h"
#include "cluster/ClusterViews.h"
#include "common/Guid.h"
#include "common/NonCopyable.h"
#include "por/ItemProcessor.h"
#include "por/TypedAccess.h"
#include "por/View.h"
#include "serialization/OptionalType.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The object face of one stored cluster object. Every object shares the
// whole cluster object, so what a lookup returns outlives whatever made it;
// objects handed to a processor live only for that call.
namespace ClusterApi
{
    const std::uint32_t kUnexpectedErrorCode = 0x1310003;
    const std::uint32_t kNodeNotInMembersCode = 0x1310018;
    const std::uint32_t kNodeNameNotFoundCode = 0x1310019;
    const std::uint32_t kHostNotFoundCode = 0x131001A;
    const std::uint32_t kForeignResourceCode = 0x131001B;

    typedef boost::shared_ptr<const Por::View::Unit> ClusterUnit;

    class Node;
    class NodeAgent;
    class Resource;
    class Application;

    class NodeContainer : private Common::NonCopyable
    {
    public:
        virtual ~NodeContainer() {}

        virtual std::auto_ptr<Node> GetNode(const Common::WString& nodeId) const = 0;
        virtual std::auto_ptr<NodeAgent> GetNodeAgent(const Common::Guid& hostId) const = 0;
        virtual void ProcessNodes(Por::ItemProcessor<Node>& processor) const = 0;
        virtual void ProcessNodeAgents(Por::ItemProcessor<NodeAgent>& processor) const = 0;
    };

    class ResourceContainer : private Common::NonCopyable
    {
    public:
        virtual ~ResourceContainer() {}

        virtual std::auto_ptr<Resource> GetResource(const Common::WString& resourceId) const = 0;
        virtual void ProcessResources(Por::ItemProcessor<Resource>& processor) const = 0;
    };

    class Cluster : public NodeContainer, public ResourceContainer
    {
    public:
        using NodeContainer::GetNodeAgent;

        virtual Common::WString GetClusterText() const = 0;
        virtual Common::WString GetClusterId() const = 0;
        virtual ClusterManager::ClusterIdentity GetClusterIdentity() const = 0;
        virtual ClusterManager::ClusterType GetClusterType() const = 0;
        // Names match without regard to case; the first node in id order wins.
        virtual std::auto_ptr<Node> GetNodeByName(const Common::WString& nodeName) const = 0;
        // The host's GUID as text.
        virtual std::auto_ptr<NodeAgent> GetNodeAgent(const Common::WString& hostId) const = 0;
        virtual void ProcessApplications(Por::ItemProcessor<Application>& processor) const = 0;
    };

    class Node : private Common::NonCopyable
    {
    public:
        virtual ~Node() {}

        virtual Common::WString GetNodeName() const = 0;
        virtual Common::WString GetClusterId() const = 0;
        virtual ClusterManager::ClusterIdentity GetClusterIdentity() const = 0;
        virtual Common::WString GetNodeId() const = 0;
        virtual std::vector<Common::WString> GetIPAddresses() const = 0;
    };

    // A node the agent runs on.
    class NodeAgent : private Common::NonCopyable
    {
    public:
        virtual ~NodeAgent() {}

        // Throws 0xAC0001 when the node has no GUID "HostId".
        virtual Common::Guid GetHostId() const = 0;
        virtual Common::WString GetClusterId() const = 0;
        virtual ClusterManager::ClusterIdentity GetClusterIdentity() const = 0;
        virtual Common::WString GetNodeName() const = 0;
        virtual Common::WString GetNodeId() const = 0;
    };

    class Resource : public NodeContainer
    {
    public:
        virtual Common::WString GetResourceName() const = 0;
        virtual Common::WString GetResourceText() const = 0;
        virtual Common::WString GetApplicationId() const = 0;
        virtual void ProcessCommonProperties(Por::ItemProcessor<const Por::View::Property>& processor) const = 0;
        virtual void ProcessPrivateProperties(Por::ItemProcessor<const Por::View::Property>& processor) const = 0;
        virtual Common::WString GetClusterId() const = 0;
        virtual ClusterManager::ClusterIdentity GetClusterIdentity() const = 0;
        virtual optional_type<Common::WString> GetOwnerNode() const = 0;
    };

    class Application : public NodeContainer, public ResourceContainer
    {
    public:
        virtual Common::WString GetApplicationId() const = 0;
        virtual Common::WString GetApplicationName() const = 0;
        virtual optional_type<Common::WString> GetOwnerNode() const = 0;
        virtual Common::WString GetAttribute(const Common::WString& name) const = 0;
        virtual void ProcessAttributes(Por::ItemProcessor<const ClusterManager::Attribute>& processor) const = 0;
    };

    // Nothing is read until an operation asks; a null pointer throws 0xFA000B.
    std::auto_ptr<Cluster> CreateCluster(const ClusterUnit& cluster);

    // Picks the value of the property of one name, compared byte by byte,
    // and stops there; without such a property the result keeps its value.
    // A value of another kind throws the type mismatch.
    template <class Char>
    class PropertySearch : public Por::ItemProcessor<const Por::View::Property>
    {
    public:
        PropertySearch(const std::string& name, std::basic_string<Char>& result) : m_name(name), m_result(&result) {}

        bool Process(const Por::View::Property& property) override
        {
            if (m_name != property.GetName().GetText())
                return false;
            *m_result = Por::Util::GetUnitValue<std::basic_string<Char>>(property.GetUnit());
            return true;
        }

    private:
        std::string m_name;
        std::basic_string<Char>* m_result;
    };
}
