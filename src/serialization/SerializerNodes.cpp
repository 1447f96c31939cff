/*
 * Builds the unit for a serialized element from the units of its children. A node takes units
 * through AddChild while its element is open; Close shapes them into m_unit and ends in
 * SimpleNode::Close, which adds the descriptor's traits and passes the unit to the parent.
 * Children must therefore close before their parent. A unit has one owner at a time, since copying
 * an auto_ptr moves the unit and leaves the source null. NodeRegistry picks the node type for
 * names that stand for containers, pointers and optional values.
 */
#include "serialization/SerializerNodes.h"

#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "por/ArrayAccess.h"
#include "por/ModuleError.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"

#include <cstring>

namespace Por
{
    namespace Serialization
    {
        namespace
        {
            const std::uint64_t kNoValueTag = 0x5E3A1C07D94B2601ULL;
            const std::uint64_t kPointerChildTag = 0x5E3A1C07D94B2602ULL;
            const std::uint64_t kOptionalChildTag = 0x5E3A1C07D94B2603ULL;

            PropertyName OwnedName(const std::string& text) { return PropertyName(Common::WidenString(text)); }

            UnitPtr MakeText(const std::string& text, Construction::UnitFactory& factory)
            {
                return factory.CreateValue(Common::WidenString(text));
            }

            // Moves the unit out of the caller's field, leaving that null, or makes a nil unit so
            // that there is something to carry the traits.
            UnitPtr ValueOrNil(UnitPtr& unit, Construction::UnitFactory& factory)
            {
                return unit.get() ? unit : factory.CreateNil();
            }

            [[noreturn]] void ThrowUnknownChild(
                std::uint64_t tag, std::uint32_t messageIndex, const std::string& element, const std::string& child)
            {
                ThrowModuleError(tag, kSerializationErrorCode, messageIndex, Common::WidenString(element),
                    Common::WidenString(child));
            }

            Construction::CompositeValue& GetComposite(Construction::Unit& unit)
            {
                Util::Detail::UnitValueCastVisitor<Construction::CompositeValue, Construction::NullVisitor> caster;
                unit.Accept(caster);
                if (!caster.GetResult())
                    Util::ThrowValueTypeMismatch();
                return *caster.GetResult();
            }

            void ApplyMetaInfo(Construction::Unit& unit, const ::Serialization::MetaInfoTraitList& traits,
                Construction::UnitFactory& factory)
            {
                if (!traits)
                    return;
                for (const ::Serialization::MetaInfoTrait& trait : *traits)
                {
                    // Any other kind gives no value, which the factory refuses.
                    UnitPtr value;
                    if (trait.GetKind() == "StringValue")
                        value = factory.CreateValue(trait.GetValue());
                    else if (trait.GetKind() == "NilValue")
                        value = factory.CreateNil();
                    Util::AddTrait(unit, trait.GetName(), value, factory);
                }
            }
        }

        void ApplyFieldTraits(
            Construction::Unit& unit, const ::Serialization::FieldDescriptor& field, Construction::UnitFactory& factory)
        {
            if (field.version != 0)
            {
                // std::uint64_t is unsigned long on some platforms; the cast gives CreateValue the
                // same integer type on all of them.
                UnitPtr version = factory.CreateValue(static_cast<unsigned long long>(field.version));
                Util::AddTrait(unit, "Version", version, factory);
            }
            ApplyMetaInfo(unit, field.typeTraits, factory);
            ApplyMetaInfo(unit, field.fieldTraits, factory);
        }

        SimpleNode::SimpleNode(
            ProcessingNode* parent, const ::Serialization::FieldDescriptor& field, Construction::UnitFactory& factory)
            : m_parent(parent), m_field(field), m_unit(), m_factory(factory)
        {
        }

        // Returning the auto_ptr moves the unit to the caller, so a second call gives null. After
        // Close only the root still has one, as other nodes have handed theirs to the parent.
        UnitPtr SimpleNode::ReleaseUnit() { return m_unit; }

        const ::Serialization::FieldDescriptor& SimpleNode::GetField() const { return m_field; }

        void SimpleNode::Close()
        {
            if (!m_parent)
                return;
            if (!m_unit.get())
                ThrowModuleError(kNoValueTag, kSerializationErrorCode, Common::Msg::PorSerializeNoValue,
                    Common::WidenString(m_field.name));
            // Traits must go on before the hand-over: passing m_unit by value empties it, and
            // *m_unit would then dereference null.
            ApplyFieldTraits(*m_unit, m_field, m_factory);
            m_parent->AddChild(m_field, m_unit);
        }

        // The child's name is dropped; the parent later sees this node's own field. Of several
        // children the last stays, as the assignment deletes the unit held before.
        void BridgeNode::AddChild(const ::Serialization::FieldDescriptor&, UnitPtr unit) { m_unit = unit; }

        void CompositeNode::AddChild(const ::Serialization::FieldDescriptor& child, UnitPtr unit)
        {
            // An auto_ptr cannot be a vector element, because copying it empties the source. The
            // shared holder owns the unit instead, and frees it if the node is never closed.
            m_children.push_back(
                Common::MakeShared<NamedAutoPtrHolder<Construction::Unit>>(OwnedName(child.name), unit));
        }

        void CompositeNode::Close()
        {
            // The pair ClassID and Object, in either order, collapses into the object: ClassID "A"
            // with Object {x: 1} becomes {x: 1} with the trait "IsPolymorph" = "A". With a third
            // child, or an Object that is not a composite, they stay ordinary properties.
            if (m_children.size() == 2)
            {
                NamedAutoPtrHolder<Construction::Unit>* classId = nullptr;
                NamedAutoPtrHolder<Construction::Unit>* object = nullptr;
                for (const auto& child : m_children)
                {
                    if (!classId && std::strcmp(child->GetName().GetText(), "ClassID") == 0)
                        classId = child.get();
                    else if (!object && std::strcmp(child->GetName().GetText(), "Object") == 0)
                        object = child.get();
                }
                if (classId && object && Util::IsComposite(*object->Get()))
                {
                    // This empties the object's holder. With m_unit set, the block below is
                    // skipped, which would otherwise read that holder.
                    m_unit = object->Get();
                    Util::AddTrait(*m_unit, "IsPolymorph", classId->Get(), m_factory);
                    m_children.clear();
                }
            }
            if (!m_unit.get())
            {
                // A record without children still gets a unit, an empty composite, so
                // SimpleNode::Close does not fail on it.
                UnitPtr composite = m_factory.CreateComposite();
                Construction::CompositeValue& value = GetComposite(*composite);
                for (const auto& child : m_children)
                    value.Add(m_factory.CreateProperty(child->GetName(), child->Get()));
                m_children.clear();
                m_unit = composite;
            }
            SimpleNode::Close();
        }

        void ContainerNode::AddChild(const ::Serialization::FieldDescriptor&, UnitPtr unit)
        {
            m_elements.push_back(Common::MakeShared<AutoPtrHolder<Construction::Unit>>(unit));
        }

        void ContainerNode::Close()
        {
            UnitPtr array = m_factory.CreateArray();
            // The element name, such as "map", is kept as the trait's value, because the array
            // form is the same for all registered containers. An empty container still gives an
            // array with this trait.
            UnitPtr name = MakeText(m_field.name, m_factory);
            Util::AddTrait(*array, "IsContainer", name, m_factory);
            Construction::ArrayValue& elements = GetArrayValue(*array);
            for (const auto& element : m_elements)
                elements.PushBack(element->Get());
            m_elements.clear();
            m_unit = array;
            SimpleNode::Close();
        }

        void RawPtrNode::AddChild(const ::Serialization::FieldDescriptor& child, UnitPtr unit)
        {
            if (child.name == "ptr_mark")
                m_mark = unit;
            else if (child.name == "ptr_value")
                m_value = unit;
            else
                ThrowUnknownChild(
                    kPointerChildTag, Common::Msg::PorSerializePointerUnknownNode, m_field.name, child.name);
        }

        void RawPtrNode::Close()
        {
            UnitPtr unit = ValueOrNil(m_value, m_factory);
            UnitPtr kind = MakeText("raw_ptr", m_factory);
            Util::AddTrait(*unit, "IsReference", kind, m_factory);
            Util::AddTrait(*unit, "ptr_mark", m_mark, m_factory);
            m_unit = unit;
            SimpleNode::Close();
        }

        void SmartPtrNode::AddChild(const ::Serialization::FieldDescriptor& child, UnitPtr unit)
        {
            // Only ClassID is told apart; a child of any other name is taken as the object, where
            // RawPtrNode would throw.
            if (child.name == "ClassID")
                m_classId = unit;
            else
                m_object = unit;
        }

        void SmartPtrNode::Close()
        {
            // A pointer without an object becomes nil but keeps its reference trait, whose value
            // is the element name, for example "shared_ptr".
            UnitPtr unit = ValueOrNil(m_object, m_factory);
            UnitPtr kind = MakeText(m_field.name, m_factory);
            Util::AddTrait(*unit, "IsReference", kind, m_factory);
            if (m_classId.get())
                Util::AddTrait(*unit, "IsPolymorph", m_classId, m_factory);
            m_unit = unit;
            SimpleNode::Close();
        }

        void OptionalTypeNode::AddChild(const ::Serialization::FieldDescriptor& child, UnitPtr unit)
        {
            if (child.name == "is_null" || child.name == "is_init")
            {
                // The name that arrived is kept beside the unit, because Close uses it as the
                // trait name, so "is_null" and "is_init" stay distinct.
                m_flag.SetName(OwnedName(child.name));
                m_flag.Get() = unit;
            }
            else if (child.name == "value")
            {
                // The inner node sets IsOptional in its own Close, before its unit gets here.
                // Without the wrapper, the outer Close would put a second IsOptional and flag on
                // the same unit. An inner value 5 becomes {value: 5}, with the inner marks on the
                // 5 and the outer ones on the composite.
                if (Util::HasTrait(*unit, "IsOptional"))
                {
                    // An optional inside an optional keeps its own marks one level down.
                    UnitPtr wrapper = m_factory.CreateComposite();
                    Util::AddProperty(*wrapper, "value", unit, m_factory);
                    Util::AddNilTrait(*wrapper, "IsRecursive", m_factory);
                    m_value = wrapper;
                }
                else
                {
                    m_value = unit;
                }
            }
            else
            {
                ThrowUnknownChild(
                    kOptionalChildTag, Common::Msg::PorSerializeOptionalUnknownNode, m_field.name, child.name);
            }
        }

        void OptionalTypeNode::Close()
        {
            UnitPtr unit = ValueOrNil(m_value, m_factory);
            UnitPtr kind = MakeText(m_field.name, m_factory);
            Util::AddTrait(*unit, "IsOptional", kind, m_factory);
            Util::AddTrait(*unit, m_flag.GetName(), m_flag.Get(), m_factory);
            m_unit = unit;
            SimpleNode::Close();
        }

        const NodeRegistry& NodeRegistry::Instance()
        {
            // Built once, race-free, on the first call from any thread.
            static const NodeRegistry registry;
            return registry;
        }

        NodeRegistry::NodeCreator NodeRegistry::Find(const std::string& elementName) const
        {
            const auto found = m_creators.find(elementName);
            return found == m_creators.end() ? nullptr : found->second;
        }

        NodeRegistry::NodeRegistry()
        {
            // The map is filled only here and read through a const instance afterwards, so lookups
            // need no lock. A new node type needs the three constructor parameters that CreateNode
            // passes.
            for (const char* name : {"vector", "map", "multimap", "set", "list"})
                m_creators[name] = &CreateNode<ContainerNode>;
            m_creators["raw_ptr"] = &CreateNode<RawPtrNode>;
            m_creators["shared_ptr"] = &CreateNode<SmartPtrNode>;
            m_creators["auto_ptr"] = &CreateNode<SmartPtrNode>;
            for (const char* name : {"optional_type", "optional", "checked_type"})
                m_creators[name] = &CreateNode<OptionalTypeNode>;
        }
    }
}
