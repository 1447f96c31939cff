#pragma once

#include "common/NonCopyable.h"
#include "serialization/SerializerNodes.h"
#include "por/UnitFactory.h"
#include "serialization/Serializer.h"

#include <boost/shared_ptr.hpp>

#include <deque>
#include <memory>

namespace Por
{
    namespace Serialization
    {
        // A serializer that also takes whole units; reached by casting a
        // serializer by this interface's pointer-type name.
        class PorAwareSerializer : public ::Serialization::Serializer, private Common::NonCopyable
        {
        public:
            // Writes a deep copy of the unit; null writes a nil unit with the
            // nil trait "IsEmpty".
            virtual ::Serialization::Serializer& WriteUnit(
                const ::Serialization::FieldDescriptor& field, const View::Unit* unit) = 0;
        };

        // Turns a serialisation stream into a unit tree: element names become
        // property names, containers arrays, and pointers, optional values and
        // polymorphic objects units marked with traits. Each finished
        // top-level element replaces the unit in the result holder. After a
        // failure the serializer is to be discarded.
        class PORSerializer : public PorAwareSerializer
        {
        public:
            // Empties the result holder first; the holder must outlive the
            // serializer.
            static std::auto_ptr<::Serialization::Serializer> Create(
                Construction::UnitFactory& factory, std::auto_ptr<Construction::Unit>& result);

            Serializer& WriteBool(const ::Serialization::FieldDescriptor& field, bool value) override;
            Serializer& WriteUInt8(const ::Serialization::FieldDescriptor& field, std::uint8_t value) override;
            Serializer& WriteGuid(const ::Serialization::FieldDescriptor& field,
                const Common::GuidTemplate<Common::LittleEndian>& value) override;
            Serializer& WriteError(const ::Serialization::FieldDescriptor& field, const Common::Error& value) override;
            Serializer& WriteWideString(
                const ::Serialization::FieldDescriptor& field, const Common::WString& value) override;
            Serializer& WriteUInt32(const ::Serialization::FieldDescriptor& field, const std::uint32_t& value) override;
            Serializer& WriteDouble(const ::Serialization::FieldDescriptor& field, const double& value) override;
            Serializer& WriteUInt64(const ::Serialization::FieldDescriptor& field, const std::uint64_t& value) override;
            Serializer& WriteInt32(const ::Serialization::FieldDescriptor& field, const std::int32_t& value) override;
            Serializer& WriteInt64(const ::Serialization::FieldDescriptor& field, const std::int64_t& value) override;
            // Each byte becomes one 16-bit unit, without decoding.
            Serializer& WriteString(const ::Serialization::FieldDescriptor& field, const std::string& value) override;
            Serializer& WriteInt16(const ::Serialization::FieldDescriptor& field, const std::int16_t& value) override;
            Serializer& WriteUInt16(const ::Serialization::FieldDescriptor& field, const std::uint16_t& value) override;
            Serializer& WriteBytes(
                const ::Serialization::FieldDescriptor& field, const std::vector<std::uint8_t>& value) override;
            ::Serialization::RecordWords& CopyRecordWord(::Serialization::RecordWords& record) override;
            ::Serialization::FieldDescriptor GetCurrentField() override;
            Serializer& BeginElement(const ::Serialization::FieldDescriptor& field) override;
            // With no element open nothing changes.
            Serializer& EndElement(const ::Serialization::FieldDescriptor& field) override;
            Serializer& SetVersion(std::uint64_t version) override;
            std::uint64_t GetVersion() override;
            Serializer& WriteUnit(const ::Serialization::FieldDescriptor& field, const View::Unit* unit) override;

        private:
            PORSerializer(Construction::UnitFactory& factory, std::auto_ptr<Construction::Unit>& result);

            void WriteValueUnit(const ::Serialization::FieldDescriptor& field, UnitPtr unit);
            ProcessingNode& Top();
            void Push(NodeRegistry::NodeCreator creator, const ::Serialization::FieldDescriptor& field);
            // The pending element gets its node now that its kind is known.
            void PushPending(NodeRegistry::NodeCreator creator);

            std::deque<boost::shared_ptr<ProcessingNode>> m_stack;
            BridgeNode m_root;
            ::Serialization::FieldDescriptor m_pending;
            bool m_hasPending;
            std::auto_ptr<Construction::Unit>& m_result;
            Construction::UnitFactory& m_factory;
            std::uint64_t m_version;
        };
    }
}
