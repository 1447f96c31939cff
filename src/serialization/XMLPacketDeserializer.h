#pragma once

#include "serialization/Deserializer.h"
#include "serialization/XmlNode.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace Serialization
{
    // Reads a text or binary XML packet, parsed once at construction. Any
    // bytes are accepted: a packet that does not parse leaves the
    // deserializer empty, and its reads fail.
    //
    // A read by name takes the next unread child of the current element; when
    // that child bears another name, the element's children are searched
    // from the first (unless the descriptor asks for the next one only).
    // Every lookup uses up one child position.
    //
    // Texts are converted as the C library reads numbers: leading blanks and
    // a sign are accepted, reading stops at the first other character, text
    // without digits gives 0, and integers are cut to the destination's width.
    class XMLPacketDeserializer : public Deserializer
    {
    public:
        // The bytes need to live only while the constructor runs. Running out
        // of memory throws the out-of-memory Common::Error.
        static std::unique_ptr<XMLPacketDeserializer> Create(
            const char* bytes, std::uint32_t size, std::uint64_t version);
        XMLPacketDeserializer(const char* bytes, std::uint32_t size, std::uint64_t version);

        Deserializer& ReadBool(const FieldDescriptor& field, bool& value) override;
        Deserializer& ReadUInt8(const FieldDescriptor& field, std::uint8_t& value) override;
        // Text that is no GUID fails the read and leaves the value as it was.
        Deserializer& ReadGuid(
            const FieldDescriptor& field, Common::GuidTemplate<Common::LittleEndian>& value) override;
        // The error chain's binary form, as Base64.
        Deserializer& ReadError(const FieldDescriptor& field, Common::Error& value) override;
        Deserializer& ReadWideString(const FieldDescriptor& field, Common::WString& value) override;
        Deserializer& ReadUInt32(const FieldDescriptor& field, std::uint32_t& value) override;
        // Whatever the process locale, "." is the decimal separator; text that
        // is no number leaves the value as it was.
        Deserializer& ReadDouble(const FieldDescriptor& field, double& value) override;
        Deserializer& ReadUInt64(const FieldDescriptor& field, std::uint64_t& value) override;
        Deserializer& ReadInt32(const FieldDescriptor& field, std::int32_t& value) override;
        Deserializer& ReadInt64(const FieldDescriptor& field, std::int64_t& value) override;
        // The low byte of each unit.
        Deserializer& ReadString(const FieldDescriptor& field, std::string& value) override;
        Deserializer& ReadInt16(const FieldDescriptor& field, std::int16_t& value) override;
        Deserializer& ReadUInt16(const FieldDescriptor& field, std::uint16_t& value) override;
        // Base64.
        Deserializer& ReadBytes(const FieldDescriptor& field, std::vector<std::uint8_t>& value) override;
        FieldDescriptor PeekNextElement() override;
        // An entered element's "version" attribute, when a number other than
        // 0, is its version; otherwise it has its parent's.
        Deserializer& EnterElement(const FieldDescriptor& field) override;
        // Only the current element can be left, and never the root.
        Deserializer& LeaveElement(const FieldDescriptor& field) override;
        std::uint64_t GetVersion() override;

    private:
        typedef std::vector<std::unique_ptr<xml_node>>::const_iterator ChildIterator;

        struct OpenElement
        {
            ChildIterator first;
            ChildIterator next;
            ChildIterator end;
        };

        static OpenElement Children(const xml_node& element);

        // Enters the field's element, converts the current element's first
        // text piece, and leaves again.
        template <class Convert>
        void ReadContent(const FieldDescriptor& field, std::uint64_t noDataTag, Convert convert);
        xml_node* FindChild(const FieldDescriptor& field);

        xml_document m_document;
        xml_node* m_root;
        xml_node* m_current;
        std::deque<std::uint64_t> m_versions;
        std::vector<OpenElement> m_open;
    };
}
