#pragma once

#include "common/NonCopyable.h"
#include "por/PropertyName.h"
#include "por/UnitFactory.h"
#include "serialization/FieldDescriptor.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The element tree that the unit serializer builds while a record writes
// itself: one node per open element, each turning what it receives into one
// unit that it hands to its parent when it closes.
namespace Por
{
    namespace Serialization
    {
        typedef std::auto_ptr<Construction::Unit> UnitPtr;

        template <class T>
        class AutoPtrHolder : private Common::NonCopyable
        {
        public:
            explicit AutoPtrHolder(std::auto_ptr<T> unit = std::auto_ptr<T>()) : m_unit(unit) {}

            std::auto_ptr<T>& Get() { return m_unit; }

        private:
            std::auto_ptr<T> m_unit;
        };

        template <class T>
        class NamedAutoPtrHolder : public AutoPtrHolder<T>
        {
        public:
            NamedAutoPtrHolder() {}

            NamedAutoPtrHolder(const PropertyName& name, std::auto_ptr<T> unit) : AutoPtrHolder<T>(unit), m_name(name)
            {
            }

            const PropertyName& GetName() const { return m_name; }
            void SetName(const PropertyName& name) { m_name = name; }

        private:
            PropertyName m_name;
        };

        // The traits a descriptor gives a unit: "Version" when it has one,
        // then each meta-information entry of the type, then of the field.
        void ApplyFieldTraits(Construction::Unit& unit, const ::Serialization::FieldDescriptor& field,
            Construction::UnitFactory& factory);

        class ProcessingNode : private Common::NonCopyable
        {
        public:
            virtual ~ProcessingNode() {}

            virtual UnitPtr ReleaseUnit() = 0;
            // Takes over the child's unit.
            virtual void AddChild(const ::Serialization::FieldDescriptor& child, UnitPtr unit) = 0;
            virtual const ::Serialization::FieldDescriptor& GetField() const = 0;
            // Finishes the node and hands its unit to the parent.
            virtual void Close() = 0;
        };

        class SimpleNode : public ProcessingNode
        {
        public:
            SimpleNode(ProcessingNode* parent, const ::Serialization::FieldDescriptor& field,
                Construction::UnitFactory& factory);

            UnitPtr ReleaseUnit() override;
            const ::Serialization::FieldDescriptor& GetField() const override;
            // The root does nothing; any other node without a unit fails.
            void Close() override;

        protected:
            ProcessingNode* m_parent;
            ::Serialization::FieldDescriptor m_field;
            UnitPtr m_unit;
            Construction::UnitFactory& m_factory;
        };

        // A field whose whole value is one child: a value written with an
        // empty name, or a registered element.
        class BridgeNode : public SimpleNode
        {
        public:
            using SimpleNode::SimpleNode;
            void AddChild(const ::Serialization::FieldDescriptor& child, UnitPtr unit) override;
        };

        class CompositeNode : public SimpleNode
        {
        public:
            using SimpleNode::SimpleNode;
            void AddChild(const ::Serialization::FieldDescriptor& child, UnitPtr unit) override;
            void Close() override;

        private:
            std::vector<boost::shared_ptr<NamedAutoPtrHolder<Construction::Unit>>> m_children;
        };

        class ContainerNode : public SimpleNode
        {
        public:
            using SimpleNode::SimpleNode;
            void AddChild(const ::Serialization::FieldDescriptor& child, UnitPtr unit) override;
            void Close() override;

        private:
            std::vector<boost::shared_ptr<AutoPtrHolder<Construction::Unit>>> m_elements;
        };

        class RawPtrNode : public SimpleNode
        {
        public:
            using SimpleNode::SimpleNode;
            void AddChild(const ::Serialization::FieldDescriptor& child, UnitPtr unit) override;
            void Close() override;

        private:
            UnitPtr m_mark;
            UnitPtr m_value;
        };

        class SmartPtrNode : public SimpleNode
        {
        public:
            using SimpleNode::SimpleNode;
            void AddChild(const ::Serialization::FieldDescriptor& child, UnitPtr unit) override;
            void Close() override;

        private:
            UnitPtr m_classId;
            UnitPtr m_object;
        };

        class OptionalTypeNode : public SimpleNode
        {
        public:
            using SimpleNode::SimpleNode;
            void AddChild(const ::Serialization::FieldDescriptor& child, UnitPtr unit) override;
            void Close() override;

        private:
            NamedAutoPtrHolder<Construction::Unit> m_flag;
            UnitPtr m_value;
        };

        template <class Node>
        boost::shared_ptr<ProcessingNode> CreateNode(
            ProcessingNode* parent, const ::Serialization::FieldDescriptor& field, Construction::UnitFactory& factory)
        {
            return boost::shared_ptr<ProcessingNode>(new Node(parent, field, factory));
        }

        // Element names that stand for containers, pointers and optional
        // values, compared byte for byte; any other name is a record field.
        class NodeRegistry : private Common::NonCopyable
        {
        public:
            typedef boost::shared_ptr<ProcessingNode> (*NodeCreator)(ProcessingNode* parent,
                const ::Serialization::FieldDescriptor& field, Construction::UnitFactory& factory);

            // Built on first use; any thread may ask.
            static const NodeRegistry& Instance();

            // Null for a name that is not registered.
            NodeCreator Find(const std::string& elementName) const;

        private:
            NodeRegistry();

            std::map<std::string, NodeCreator> m_creators;
        };
    }
}
