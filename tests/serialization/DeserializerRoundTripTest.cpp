// Records written through the serializer interface as XML packets and read
// back through the deserializer, in text and in both binary layouts.
#include "serialization/ContainerSerializers.h"
#include "serialization/XMLPacketDeserializer.h"
#include "serialization/XmlPacketReader.h"
#include "support/XmlPackets.h"
#include "standins/XmlTextSerializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
    using Serialization::Deserializer;
    using Serialization::DeserializerFieldScope;
    using Serialization::FieldDescriptor;
    using Serialization::Serializer;
    using Serialization::SerializerFieldScope;
    using Serialization::VersionScope;

    FieldDescriptor F(const char* name) { return FieldDescriptor(name); }

    FieldDescriptor Versioned(const char* name, const VersionScope& scope)
    {
        FieldDescriptor field(name);
        field.version = scope.GetElementVersion();
        return field;
    }

    // Written at version 2 by its parent's code; the port came with version 2.
    struct Endpoint
    {
        Common::WString host;
        std::uint16_t port = 0;

        void Write(Serializer& s) const
        {
            VersionScope version(s, 2);
            SerializerFieldScope scope(s, Versioned("Endpoint", version));
            s.WriteWideString(F("Host"), host).WriteUInt16(F("Port"), port);
        }

        void Read(Deserializer& d)
        {
            DeserializerFieldScope scope(d, F("Endpoint"));
            d.ReadWideString(F("Host"), host);
            if (d.GetVersion() >= 2)
                d.ReadUInt16(F("Port"), port);
        }
    };

    struct Record
    {
        bool flag = false;
        std::uint8_t small = 0;
        Common::Guid id = {};
        Common::Error failure;
        Common::WString name;
        std::uint32_t count = 0;
        double ratio = 0;
        std::uint64_t big = 0;
        std::int32_t delta = 0;
        std::int64_t stamp = 0;
        std::string tag;
        std::int16_t level = 0;
        std::uint16_t word = 0;
        std::vector<std::uint8_t> blob;
        std::vector<Common::WString> aliases;
        std::multimap<Common::WString, Common::WString> parameters;
        optional_type<std::int64_t> due;
        std::uint32_t kind = 0;
        Endpoint endpoint;

        void Write(Serializer& s) const
        {
            VersionScope version(s, 3);
            SerializerFieldScope scope(s, Versioned("Record", version));
            s.WriteBool(F("Flag"), flag).WriteUInt8(F("Small"), small).WriteGuid(F("Id"), id);
            s.WriteError(F("Failure"), failure).WriteWideString(F("Name"), name).WriteUInt32(F("Count"), count);
            s.WriteDouble(F("Ratio"), ratio).WriteUInt64(F("Big"), big).WriteInt32(F("Delta"), delta);
            s.WriteInt64(F("Stamp"), stamp).WriteString(F("Tag"), tag).WriteInt16(F("Level"), level);
            s.WriteUInt16(F("Word"), word).WriteBytes(F("Blob"), blob);
            Serialization::SerializeVector(s, F("Aliases"), aliases);
            {
                SerializerFieldScope field(s, F("Parameters"));
                SerializerFieldScope multimap(s, F("multimap"));
                for (const auto& entry : parameters)
                {
                    SerializerFieldScope item(s, F("item"));
                    s.WriteWideString(F("first"), entry.first).WriteWideString(F("second"), entry.second);
                }
            }
            {
                SerializerFieldScope field(s, F("Due"));
                SerializerFieldScope optional(s, F("optional_type"));
                s.WriteBool(F("is_null"), due.is_null != 0);
                if (!due.is_null)
                    s.WriteInt64(F("value"), due.value);
            }
            s.WriteUInt32(F("Kind"), kind);
            endpoint.Write(s);
        }

        // Deliberately not in the written order.
        void Read(Deserializer& d)
        {
            DeserializerFieldScope scope(d, F("Record"));
            EXPECT_EQ(3U, d.GetVersion());
            endpoint.Read(d);
            EXPECT_EQ(3U, d.GetVersion());
            Serialization::ReadU32Field(d, F("Kind"), kind);
            Serialization::DeserializeOptional(d, F("Due"), due);
            {
                DeserializerFieldScope field(d, F("Parameters"));
                Serialization::DeserializeMultimap(d, parameters);
            }
            {
                DeserializerFieldScope field(d, F("Aliases"));
                DeserializerFieldScope vector(d, F("vector"));
                aliases.clear();
                while (d.PeekNextElement() == F("item"))
                {
                    aliases.emplace_back();
                    d.ReadWideString(F("item"), aliases.back());
                }
            }
            d.ReadBytes(F("Blob"), blob).ReadUInt16(F("Word"), word).ReadInt16(F("Level"), level);
            d.ReadString(F("Tag"), tag).ReadInt64(F("Stamp"), stamp).ReadInt32(F("Delta"), delta);
            d.ReadUInt64(F("Big"), big).ReadDouble(F("Ratio"), ratio).ReadUInt32(F("Count"), count);
            d.ReadWideString(F("Name"), name).ReadError(F("Failure"), failure).ReadGuid(F("Id"), id);
            d.ReadUInt8(F("Small"), small).ReadBool(F("Flag"), flag);
        }
    };

    void ExpectSame(const Record& expected, const Record& actual, const std::string& form)
    {
        EXPECT_EQ(expected.flag, actual.flag) << form;
        EXPECT_EQ(expected.small, actual.small) << form;
        EXPECT_EQ(expected.id, actual.id) << form;
        EXPECT_EQ(expected.failure.GetCode(), actual.failure.GetCode()) << form;
        EXPECT_EQ(expected.failure.GetSubError().GetCode(), actual.failure.GetSubError().GetCode()) << form;
        EXPECT_EQ(expected.name, actual.name) << form;
        EXPECT_EQ(expected.count, actual.count) << form;
        EXPECT_EQ(expected.ratio, actual.ratio) << form;
        EXPECT_EQ(expected.big, actual.big) << form;
        EXPECT_EQ(expected.delta, actual.delta) << form;
        EXPECT_EQ(expected.stamp, actual.stamp) << form;
        EXPECT_EQ(expected.tag, actual.tag) << form;
        EXPECT_EQ(expected.level, actual.level) << form;
        EXPECT_EQ(expected.word, actual.word) << form;
        EXPECT_EQ(expected.blob, actual.blob) << form;
        EXPECT_EQ(expected.aliases, actual.aliases) << form;
        EXPECT_EQ(expected.parameters, actual.parameters) << form;
        EXPECT_EQ(expected.due.is_null, actual.due.is_null) << form;
        EXPECT_EQ(expected.due.value, actual.due.value) << form;
        EXPECT_EQ(expected.kind, actual.kind) << form;
        EXPECT_EQ(expected.endpoint.host, actual.endpoint.host) << form;
        EXPECT_EQ(expected.endpoint.port, actual.endpoint.port) << form;
    }

    // The text packet, and the same tree in both binary layouts.
    std::vector<std::pair<std::string, std::string>> Forms(const std::string& text)
    {
        std::vector<std::pair<std::string, std::string>> forms{{"text", text}};
        Serialization::buf_ifile<char> file(text.data(), static_cast<std::uint32_t>(text.size()));
        Serialization::xml_document tree;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        EXPECT_TRUE(Serialization::parse_xml_packet(tree, file, line, column)) << text;
        if (tree)
        {
            forms.emplace_back("old layout", TestSupport::BinaryXmlWriter(1).Element(*tree).Bytes());
            forms.emplace_back("new layout", TestSupport::BinaryXmlWriter(2).Element(*tree).Bytes());
        }
        return forms;
    }

    Record Sample()
    {
        Record record;
        record.flag = true;
        record.small = 250;
        Common::GuidFromString(record.id, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
        record.failure = Common::Error(0x10, 0x9C0003, u"outer");
        record.failure.SetSubError(Common::Error(0x11, 0x40002, u"inner"));
        record.name = u"  two  spaces, <markup> & \t tab \U0001F600 \u00E9 ";
        record.count = 4000000000U;
        record.ratio = -1.0 / 3.0;
        record.big = 18446744073709551615U;
        record.delta = -2147483647 - 1;
        record.stamp = -9000000000000000000;
        record.tag = std::string("bytes \xE9\xFF ok");
        record.level = -32768;
        record.word = 65535;
        record.blob = {0, 1, 2, 0xFD, 0xFE, 0xFF};
        record.aliases = {u"first", u"", u" spaced "};
        record.parameters = {{u"k", u"1"}, {u"k", u"2"}, {u"a", u"x"}};
        record.due = optional_type<std::int64_t>(-7);
        record.kind = 12;
        record.endpoint.host = u"host.example";
        record.endpoint.port = 8443;
        return record;
    }

    TEST(DeserializerRoundTripTest, ARecordReadsBackFromEveryForm)
    {
        for (const Record& written : {Sample(), Record()})
        {
            Host::XmlTextSerializer serializer("Packet");
            written.Write(serializer);
            EXPECT_EQ(0U, serializer.GetVersion());
            for (const auto& form : Forms(serializer.Packet()))
            {
                auto d = Serialization::XMLPacketDeserializer::Create(
                    form.second.data(), static_cast<std::uint32_t>(form.second.size()), 1);
                Record read;
                read.due = optional_type<std::int64_t>(5);
                read.Read(*d);
                EXPECT_EQ(1U, d->GetVersion());
                ExpectSame(written, read, form.first);
            }
        }
    }

    TEST(DeserializerRoundTripTest, AnOlderRecordLacksWhatCameWithALaterVersion)
    {
        // As written before the endpoint had a version of its own.
        const std::string packet = "<Packet><Endpoint version='1'><Host>h</Host></Endpoint></Packet>";
        auto d =
            Serialization::XMLPacketDeserializer::Create(packet.data(), static_cast<std::uint32_t>(packet.size()), 1);
        Endpoint endpoint;
        endpoint.port = 3;
        endpoint.Read(*d);
        EXPECT_EQ(u"h", endpoint.host);
        EXPECT_EQ(3U, endpoint.port);
    }
}
