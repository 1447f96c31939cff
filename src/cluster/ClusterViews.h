#pragma once

#include "cluster/ClusterSchema.h"
#include "common/Guid.h"
#include "por/ItemProcessor.h"
#include "por/View.h"
#include "serialization/OptionalType.h"

#include <cstdint>
#include <utility>
#include <vector>

// Typed, read-only views over stored cluster objects. A view points into a
// unit somebody else owns and must not outlive it; nothing is copied.
namespace ClusterManager
{
    const std::uint32_t kClusterIntegrityViolatedCode = 0x1BE0014;
    const std::uint32_t kNodeNotFoundCode = 0x1BE0018;
    const std::uint32_t kHostNotFoundCode = 0x1BE001A;
    const std::uint32_t kResourceNotFoundCode = 0x1BE001B;

    // An application attribute: name, value.
    typedef std::pair<Common::WString, Common::WString> Attribute;

    namespace View
    {
        // A whole cluster object.
        struct Object
        {
            explicit Object(const Por::View::Unit* unit_) : unit(unit_) {}

            const Por::View::Unit* unit;
        };

        // A node, resource or application view: a flag and the viewed unit.
        class MemberView
        {
        public:
            MemberView() : is_null(1), unit(nullptr) {}

            explicit MemberView(const Por::View::Unit* unit_) : is_null(0), unit(unit_) {}

            // The guarded access: an empty view throws 0x1BE0014.
            const Por::View::Unit& Get() const;

            std::uint8_t is_null;
            const Por::View::Unit* unit;
        };

        class ClusterNode : public MemberView
        {
        public:
            using MemberView::MemberView;

            Common::WString NodeId() const;
            Common::WString NodeName() const;
            optional_type<Common::Guid> HostId() const;
            // Empty when absent; otherwise it must be an array of 16-bit strings.
            std::vector<Common::WString> NodeIPAddress() const;
        };

        class Resource : public MemberView
        {
        public:
            using MemberView::MemberView;

            // The "Resource" field: a member cannot carry its class's name.
            Common::WString ResourceText() const;
            Common::WString ResourceName() const;
            Common::WString ApplicationId() const;
            optional_type<Common::WString> OwnerNode() const;
            const Por::View::Unit& Nodes() const;
            bool HasNode(const Common::WString& nodeId) const;
            void EnumerateNodeIds(Por::ItemProcessor<const Common::WString>& processor) const;
            void EnumerateCommonProperties(Por::ItemProcessor<const Por::View::Property>& processor) const;
            void EnumeratePrivateProperties(Por::ItemProcessor<const Por::View::Property>& processor) const;
        };

        class Application : public MemberView
        {
        public:
            using MemberView::MemberView;

            Common::WString ApplicationId() const;
            Common::WString ApplicationName() const;
            optional_type<Common::WString> OwnerNode() const;
            const Por::View::Unit& Attributes() const;
            Common::WString GetAttribute(const Common::WString& name) const;
            void EnumerateAttributes(Por::ItemProcessor<const Attribute>& processor) const;
            const Por::View::Unit& Nodes() const;
            bool HasNode(const Common::WString& nodeId) const;
            void EnumerateNodeIds(Por::ItemProcessor<const Common::WString>& processor) const;
        };

        // Readers of a whole cluster object.
        namespace Cluster
        {
            const Por::View::Unit& Nodes(const Object& cluster);
            const Por::View::Unit& Resources(const Object& cluster);
            const Por::View::Unit& Applications(const Object& cluster);
            const Por::View::Unit& Hosts(const Object& cluster);

            // Members come in the composite's order; true from the processor stops.
            void EnumerateNodes(const Object& cluster, Por::ItemProcessor<const ClusterNode>& processor);
            void EnumerateResources(const Object& cluster, Por::ItemProcessor<const Resource>& processor);
            void EnumerateApplications(const Object& cluster, Por::ItemProcessor<const Application>& processor);

            // Ids are narrowed unit by unit and compared exactly.
            optional_type<ClusterNode> FindNode(const Object& cluster, const Common::WString& nodeId);
            ClusterNode GetNode(const Object& cluster, const Common::WString& nodeId);
            optional_type<Resource> FindResource(const Object& cluster, const Common::WString& resourceId);
            Resource GetResource(const Object& cluster, const Common::WString& resourceId);
            // A host entry naming a node that "Nodes" lacks throws 0x1BE0018.
            optional_type<ClusterNode> FindNodeByHost(const Object& cluster, const Common::Guid& hostId);
            ClusterNode GetNodeByHost(const Object& cluster, const Common::Guid& hostId);

            ClusterManager::ClusterType ClusterType(const Object& cluster);
            ClusterIdentity Identity(const Object& cluster);
            Common::WString ClusterText(const Object& cluster);
            const Por::View::Unit& Key(const Object& cluster);
            Common::WString GetKeyString(const Object& cluster, const Common::WString& fieldName);
            optional_type<Common::WString> LocalNodeId(const Object& cluster);
        }
    }

    namespace Detail
    {
        // Hands each property to the caller as a view of class V over its unit.
        template <class V>
        class PropertyProcessorObjectProxy : public Por::ItemProcessor<const Por::View::Property>
        {
        public:
            explicit PropertyProcessorObjectProxy(Por::ItemProcessor<const V>& processor) : m_processor(processor) {}

            bool Process(const Por::View::Property& property) override
            {
                const V view(&property.GetUnit());
                return m_processor.Process(view);
            }

        private:
            Por::ItemProcessor<const V>& m_processor;
        };

        // Hands each property's name, widened to 16 bits, to the caller.
        class PropertyNameProcessorProxy : public Por::ItemProcessor<const Por::View::Property>
        {
        public:
            explicit PropertyNameProcessorProxy(Por::ItemProcessor<const Common::WString>& processor)
                : m_processor(processor)
            {
            }

            bool Process(const Por::View::Property& property) override;

        private:
            Por::ItemProcessor<const Common::WString>& m_processor;
        };
    }
}
