#include "serialization/PORSerializer.h"

#include "common/Text.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"

namespace Por
{
    namespace Serialization
    {
        using ::Serialization::FieldDescriptor;

        std::auto_ptr<::Serialization::Serializer> PORSerializer::Create(
            Construction::UnitFactory& factory, std::auto_ptr<Construction::Unit>& result)
        {
            result.reset();
            return std::auto_ptr<::Serialization::Serializer>(new PORSerializer(factory, result));
        }

        PORSerializer::PORSerializer(Construction::UnitFactory& factory, std::auto_ptr<Construction::Unit>& result)
            : m_stack(),
              m_root(nullptr, FieldDescriptor(""), factory),
              m_pending(""),
              m_hasPending(false),
              m_result(result),
              m_factory(factory),
              m_version(0)
        {
            RegisterInterface<PorAwareSerializer>(this);
        }

        ::Serialization::Serializer& PORSerializer::WriteBool(const FieldDescriptor& field, bool value)
        {
            WriteValueUnit(field, m_factory.CreateValue(value));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteUInt8(const FieldDescriptor& field, std::uint8_t value)
        {
            WriteValueUnit(field, m_factory.CreateValue(static_cast<unsigned char>(value)));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteGuid(
            const FieldDescriptor& field, const Common::GuidTemplate<Common::LittleEndian>& value)
        {
            WriteValueUnit(field, m_factory.CreateValue(value));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteError(const FieldDescriptor& field, const Common::Error& value)
        {
            WriteValueUnit(field, m_factory.CreateValue(value));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteWideString(
            const FieldDescriptor& field, const Common::WString& value)
        {
            WriteValueUnit(field, m_factory.CreateValue(value));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteUInt32(
            const FieldDescriptor& field, const std::uint32_t& value)
        {
            WriteValueUnit(field, m_factory.CreateValue(value));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteDouble(const FieldDescriptor& field, const double& value)
        {
            WriteValueUnit(field, m_factory.CreateValue(value));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteUInt64(
            const FieldDescriptor& field, const std::uint64_t& value)
        {
            WriteValueUnit(field, m_factory.CreateValue(static_cast<unsigned long long>(value)));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteInt32(const FieldDescriptor& field, const std::int32_t& value)
        {
            WriteValueUnit(field, m_factory.CreateValue(value));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteInt64(const FieldDescriptor& field, const std::int64_t& value)
        {
            WriteValueUnit(field, m_factory.CreateValue(static_cast<long long>(value)));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteString(const FieldDescriptor& field, const std::string& value)
        {
            WriteValueUnit(field, m_factory.CreateValue(Common::WidenString(value)));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteInt16(const FieldDescriptor& field, const std::int16_t& value)
        {
            WriteValueUnit(field, m_factory.CreateValue(static_cast<short>(value)));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteUInt16(
            const FieldDescriptor& field, const std::uint16_t& value)
        {
            WriteValueUnit(field, m_factory.CreateValue(static_cast<unsigned short>(value)));
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::WriteBytes(
            const FieldDescriptor& field, const std::vector<std::uint8_t>& value)
        {
            WriteValueUnit(field, m_factory.CreateValue(ByteVector(value.begin(), value.end())));
            return *this;
        }

        ::Serialization::RecordWords& PORSerializer::CopyRecordWord(::Serialization::RecordWords& record)
        {
            record.second = record.first;
            return record;
        }

        FieldDescriptor PORSerializer::GetCurrentField()
        {
            if (m_hasPending)
                return m_pending;
            return m_stack.empty() ? m_root.GetField() : m_stack.back()->GetField();
        }

        ::Serialization::Serializer& PORSerializer::BeginElement(const FieldDescriptor& field)
        {
            const NodeRegistry::NodeCreator creator = NodeRegistry::Instance().Find(field.name);
            if (!creator)
            {
                // The kind of a record field shows only with what comes next.
                if (m_hasPending)
                    PushPending(&CreateNode<CompositeNode>);
                m_pending = field;
                m_hasPending = true;
                return *this;
            }
            if (m_hasPending)
                PushPending(&CreateNode<BridgeNode>);
            Push(creator, field);
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::EndElement(const FieldDescriptor&)
        {
            if (m_hasPending)
                PushPending(&CreateNode<CompositeNode>);
            if (m_stack.empty())
                return *this;
            m_stack.back()->Close();
            m_stack.pop_back();
            if (m_stack.empty())
                m_result = m_root.ReleaseUnit();
            return *this;
        }

        ::Serialization::Serializer& PORSerializer::SetVersion(std::uint64_t version)
        {
            m_version = version;
            return *this;
        }

        std::uint64_t PORSerializer::GetVersion() { return m_version; }

        ::Serialization::Serializer& PORSerializer::WriteUnit(const FieldDescriptor& field, const View::Unit* unit)
        {
            UnitPtr copy;
            if (unit)
            {
                copy = Util::CopyUnit(*unit, m_factory);
            }
            else
            {
                copy = m_factory.CreateNil();
                Util::AddNilTrait(*copy, "IsEmpty", m_factory);
            }
            WriteValueUnit(field, copy);
            return *this;
        }

        void PORSerializer::WriteValueUnit(const FieldDescriptor& field, UnitPtr unit)
        {
            ApplyFieldTraits(*unit, field, m_factory);
            if (m_hasPending)
            {
                PushPending(field.name.empty() ? &CreateNode<BridgeNode> : &CreateNode<CompositeNode>);
            }
            else if (m_stack.empty())
            {
                m_result = unit;
                return;
            }
            Top().AddChild(field, unit);
        }

        ProcessingNode& PORSerializer::Top()
        {
            if (m_stack.empty())
                return m_root;
            return *m_stack.back();
        }

        void PORSerializer::Push(NodeRegistry::NodeCreator creator, const FieldDescriptor& field)
        {
            boost::shared_ptr<ProcessingNode> node = creator(&Top(), field, m_factory);
            m_stack.push_back(node);
        }

        void PORSerializer::PushPending(NodeRegistry::NodeCreator creator)
        {
            Push(creator, m_pending);
            m_hasPending = false;
            m_pending = FieldDescriptor("");
        }
    }
}
