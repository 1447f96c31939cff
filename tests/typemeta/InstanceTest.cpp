// Instance records and instance event payloads read from text and binary XML
// packets, member by member.
#include "typemeta/Instance.h"

#include "serialization/XMLPacketDeserializer.h"
#include "serialization/XmlPacketReader.h"
#include "support/ErrorCode.h"
#include "support/XmlPackets.h"
#include "standins/XmlTextSerializer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using InstanceManagement::Instance;
    using InstanceManagement::Events::InstanceRemoved;
    using InstanceManagement::Events::InstanceUpdate;
    using Serialization::Deserializer;
    using Serialization::FieldDescriptor;
    using Serialization::Serializer;
    using Serialization::SerializerFieldScope;
    using Serialization::XMLPacketDeserializer;
    using TestSupport::CodeOf;
    // Parameters flattened in iteration order. Comparing two of these checks the order of entries
    // that share a key as well as their contents, and a literal list can stand as the expected
    // value.
    typedef std::vector<std::pair<Common::WString, Common::WString>> Pairs;
    // Element names that the writer skips. A name is matched at both levels of the record, so
    // "Trigger" and "Time" work just like the top-level members.
    typedef std::set<std::string> Omitted;

    FieldDescriptor F(const char* name) { return FieldDescriptor(name); }

    // Uses EXPECT because an ASSERT macro returns without a value and does not compile in a
    // function that returns one. A bad literal is therefore reported together with its text, and
    // the test goes on.
    Common::Guid MakeGuid(const char* text)
    {
        Common::Guid guid = {};
        EXPECT_TRUE(Common::GuidFromString(guid, text)) << text;
        return guid;
    }

    // The host's form of an instance record, as the module expects to read
    // it; elements named in `omitted` are left out.
    void WriteInstance(Serializer& s, const Instance& v, const Omitted& omitted = Omitted())
    {
        auto wanted = [&](const char* name) { return omitted.count(name) == 0; };
        if (wanted("ID"))
            s.WriteGuid(F("ID"), v.ID);
        // The braces matter here and below: they end the scope object before the next member is
        // written, so that "HostID" follows "Type" as a sibling instead of landing inside it.
        if (wanted("Type"))
        {
            SerializerFieldScope type(s, F("Type"));
            s.WriteUInt32(F(""), v.Type);
        }
        if (wanted("HostID"))
            s.WriteGuid(F("HostID"), v.HostID);
        if (wanted("FullPath"))
            s.WriteWideString(F("FullPath"), v.FullPath);
        if (wanted("Parameters"))
        {
            // Each entry ends up as Parameters/multimap/item with "first" and "second" inside, the
            // same nesting that the literal packets further down spell out. An empty map still
            // gets its two outer elements.
            SerializerFieldScope field(s, F("Parameters"));
            SerializerFieldScope multimap(s, F("multimap"));
            for (const auto& entry : v.Parameters)
            {
                SerializerFieldScope item(s, F("item"));
                s.WriteWideString(F("first"), entry.first).WriteWideString(F("second"), entry.second);
            }
        }
        if (wanted("LastBackup"))
            s.WriteInt64(F("LastBackup"), v.LastBackup);
        if (wanted("BackupStatus"))
            s.WriteUInt32(F("BackupStatus"), v.BackupStatus);
        if (wanted("NextBackupTime"))
        {
            // Omitting "NextBackupTime" drops both parts, while omitting "Trigger" or "Time"
            // leaves the enclosing element in place. The reader has to cope with these as separate
            // cases.
            SerializerFieldScope next(s, F("NextBackupTime"));
            if (wanted("Trigger"))
                s.WriteUInt32(F("Trigger"), v.NextBackupTime.Trigger);
            if (wanted("Time"))
            {
                SerializerFieldScope time(s, F("Time"));
                SerializerFieldScope optional(s, F("optional_type"));
                s.WriteBool(F("is_null"), v.NextBackupTime.Time.is_null != 0);
                // A null time is written with "is_null" and no "value" element. After reading such
                // a record back, the value compared is whatever the reader left there, not
                // something from the packet.
                if (!v.NextBackupTime.Time.is_null)
                    s.WriteInt64(F("value"), v.NextBackupTime.Time.value);
            }
        }
        if (wanted("LastBackupTry"))
            s.WriteInt64(F("LastBackupTry"), v.LastBackupTry);
    }

    // Wraps the record in an element of the given name, which is how records appear as members of
    // event payloads. The omissions apply inside the record and cannot remove the wrapper.
    void WriteInstanceField(Serializer& s, const char* name, const Instance& v, const Omitted& omitted = Omitted())
    {
        SerializerFieldScope field(s, F(name));
        WriteInstance(s, v, omitted);
    }

    // A payload inside an event element, with a sibling after it.
    std::string EventPacket(const std::function<void(Serializer&)>& payload)
    {
        // The root element is "Event", and a payload that writes nothing still leaves a
        // "PackedObject" element for the reader to enter.
        Host::XmlTextSerializer s("Event");
        {
            SerializerFieldScope packed(s, F("PackedObject"));
            payload(s);
        }
        // Written after the inner block has closed "PackedObject". ReadPayload expects this same
        // 7, so the two must be changed together, as must the literal packets that end in "After".
        s.WriteUInt32(F("After"), 7);
        return s.Packet();
    }

    // Parses a text packet into a tree and writes that tree out in binary form, so both forms of a
    // test packet come from one source. Text that does not parse is reported, and without a tree
    // the result is an empty string.
    std::string BinaryForm(const std::string& text)
    {
        Serialization::buf_ifile<char> file(text.data(), static_cast<std::uint32_t>(text.size()));
        Serialization::xml_document tree;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        EXPECT_TRUE(Serialization::parse_xml_packet(tree, file, line, column)) << text;
        return tree ? TestSupport::BinaryXmlWriter(2).Element(*tree).Bytes() : std::string();
    }

    // The caller owns the returned deserializer. The packet is passed by pointer and length, so
    // zero bytes inside a binary packet do not cut it short.
    std::unique_ptr<XMLPacketDeserializer> Over(const std::string& packet)
    {
        return XMLPacketDeserializer::Create(packet.data(), static_cast<std::uint32_t>(packet.size()), 0);
    }

    // Reads the payload of an event packet; the event element is current
    // again afterwards, and its next child is still there.
    template <class Record>
    void ReadPayload(const std::string& packet, Record& record)
    {
        // The record is not reset first: whatever the caller put into it is what a missing member
        // should still hold afterwards. Record needs a static Serialize that takes the
        // deserializer and the record and returns the deserializer.
        auto d = Over(packet);
        d->EnterElement(F("PackedObject"));
        Deserializer& returned = Record::Serialize(*d, record);
        EXPECT_EQ(d.get(), &returned);
        d->LeaveElement(F("PackedObject"));
        // Finding the sibling shows that Serialize entered and left elements in balance, even when
        // members were missing or broken. An element left open would make this lookup happen in
        // the wrong place. Starting from 0 makes a read that stores nothing visible.
        std::uint32_t after = 0;
        d->ReadUInt32(F("After"), after);
        EXPECT_EQ(7U, after);
    }

    Instance Sample(const char* id, const Common::WString& path)
    {
        Instance v;
        v.ID = MakeGuid(id);
        // Above 2147483647, the largest signed 32-bit value, so reading or writing the type as
        // signed would show up in the comparison.
        v.Type = 4000000001U;
        v.HostID = MakeGuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
        v.FullPath = path;
        // Two entries share the key "Type". Iteration gives Server=s1, Type=vmwesx, Type=second:
        // sorted by key, with equal keys in the order they were inserted.
        v.Parameters = {{u"Type", u"vmwesx"}, {u"Server", u"s1"}, {u"Type", u"second"}};
        v.LastBackup = -9000000000000000000;
        v.BackupStatus = 3;
        v.NextBackupTime.Trigger = 12;
        v.NextBackupTime.Time = optional_type<std::int64_t>(1700000000123);
        // Close to the upper end of the 64-bit range and odd. Doubles of this size are 1024 apart,
        // so a detour through floating point would change the number. LastBackup covers the
        // negative end in the same way.
        v.LastBackupTry = 9000000000000000001;
        return v;
    }

    // What the reader fills in before any packet: all different from Sample.
    Instance Previous()
    {
        Instance v;
        v.ID = MakeGuid("11111111-2222-3333-4444-555555555555");
        v.Type = 9;
        v.HostID = MakeGuid("66666666-7777-8888-9999-AAAAAAAAAAAA");
        v.FullPath = u"old";
        // The key "Held" does not occur in Sample, so a test can tell entries added to the map
        // from entries that replaced it.
        v.Parameters = {{u"Held", u"before"}};
        v.LastBackup = 1;
        v.BackupStatus = 2;
        v.NextBackupTime.Trigger = 5;
        v.NextBackupTime.Time = optional_type<std::int64_t>(6);
        v.LastBackupTry = 7;
        return v;
    }

    // Compares member by member with EXPECT, so one run reports all the differences. The context
    // names the row or member being checked, which is needed because several tests call this more
    // than once.
    void ExpectSame(const Instance& expected, const Instance& actual, const std::string& context)
    {
        EXPECT_EQ(expected.ID, actual.ID) << context;
        EXPECT_EQ(expected.Type, actual.Type) << context;
        EXPECT_EQ(expected.HostID, actual.HostID) << context;
        EXPECT_EQ(expected.FullPath, actual.FullPath) << context;
        EXPECT_EQ(Pairs(expected.Parameters.begin(), expected.Parameters.end()),
            Pairs(actual.Parameters.begin(), actual.Parameters.end()))
            << context;
        EXPECT_EQ(expected.LastBackup, actual.LastBackup) << context;
        EXPECT_EQ(expected.BackupStatus, actual.BackupStatus) << context;
        EXPECT_EQ(expected.NextBackupTime.Trigger, actual.NextBackupTime.Trigger) << context;
        EXPECT_EQ(expected.NextBackupTime.Time.is_null, actual.NextBackupTime.Time.is_null) << context;
        // Checked for null times as well. A null time therefore matches only if its unused value
        // agrees too, which catches a stale value left behind a set null flag.
        EXPECT_EQ(expected.NextBackupTime.Time.value, actual.NextBackupTime.Time.value) << context;
        EXPECT_EQ(expected.LastBackupTry, actual.LastBackupTry) << context;
    }

    TEST(InstanceRecordTest, FullRecordsOfTheThreeKindsFromTextPackets)
    {
        // The path holds markup characters, quotes and a non-ASCII letter, so the text must be
        // escaped on writing and decoded on reading to compare equal.
        const Instance current = Sample("A1B2C3D4-0001-0002-0003-000000000004", u"Cluster/Node <1> & \"vm\" \u00E9");
        const Instance before = Sample("A1B2C3D4-0001-0002-0003-000000000005", u"");

        Instance instance;
        ReadPayload(EventPacket([&](Serializer& s) { WriteInstance(s, current); }), instance);
        ExpectSame(current, instance, "instance");

        // Both members are full records with the same element names inside. Their IDs and paths
        // differ, so a reader that fills the wrong member, or stays inside the first one, is
        // noticed.
        InstanceUpdate update;
        ReadPayload(EventPacket([&](Serializer& s) {
            WriteInstanceField(s, "InstanceObject", current);
            WriteInstanceField(s, "Previous", before);
        }),
            update);
        ExpectSame(current, update.InstanceObject, "update, instance object");
        ExpectSame(before, update.Previous, "update, previous");

        InstanceRemoved removed;
        ReadPayload(EventPacket([&](Serializer& s) {
            s.WriteGuid(F("Instance"), current.ID);
            WriteInstanceField(s, "Object", current);
        }),
            removed);
        EXPECT_EQ(current.ID, removed.Instance);
        ExpectSame(current, removed.Object, "removed, object");
    }

    TEST(InstanceRecordTest, UpdateFromABinaryPacket)
    {
        // U+1F600 lies outside the basic plane and takes two UTF-16 units, so the path also checks
        // that surrogate pairs survive the binary form.
        const Instance current = Sample("A1B2C3D4-0001-0002-0003-000000000004", u"vm \U0001F600");
        Instance before = Sample("A1B2C3D4-0001-0002-0003-000000000005", u"vm");
        // Gives one of the two records a null time, so the binary packet carries an
        // "optional_type" both with and without a "value" element.
        before.NextBackupTime.Time = optional_type<std::int64_t>();
        const std::string binary = BinaryForm(EventPacket([&](Serializer& s) {
            WriteInstanceField(s, "InstanceObject", current);
            WriteInstanceField(s, "Previous", before);
        }));
        ASSERT_FALSE(binary.empty());
        // A text packet starts with '<'. Without this check the test could pass by reading text
        // again and leave the binary reader unused.
        ASSERT_NE('<', binary[0]);
        InstanceUpdate update;
        ReadPayload(binary, update);
        ExpectSame(current, update.InstanceObject, "instance object");
        ExpectSame(before, update.Previous, "previous");
    }

    // One member missing per row: it keeps what the record held, the others
    // are read; parameters read are added to those held.
    TEST(InstanceRecordTest, AMissingMemberKeepsItsValueAndTheRestIsRead)
    {
        const Instance packet = Sample("A1B2C3D4-0001-0002-0003-000000000004", u"vm");
        const Instance held = Previous();
        // Builds the record expected after reading into a copy of held. The parameters start with
        // the held entry and gain those of the packet, giving Held=before, Server=s1, Type=vmwesx,
        // Type=second. The callback then puts back the member that the packet lacked.
        auto expectation = [&](const std::function<void(Instance&)>& keep) {
            Instance expected = packet;
            expected.Parameters = held.Parameters;
            expected.Parameters.insert(packet.Parameters.begin(), packet.Parameters.end());
            keep(expected);
            return expected;
        };
        // Each row pairs an element name with the step that restores the held value. "Parameters"
        // must undo the merge made by expectation, and "Trigger" and "Time" restore half of
        // NextBackupTime while the other half comes from the packet.
        const struct Row
        {
            const char* omitted;
            std::function<void(Instance&)> keep;
        } rows[] = {
            {"ID", [&](Instance& e) { e.ID = held.ID; }},
            {"Type", [&](Instance& e) { e.Type = held.Type; }},
            {"HostID", [&](Instance& e) { e.HostID = held.HostID; }},
            {"FullPath", [&](Instance& e) { e.FullPath = held.FullPath; }},
            {"Parameters", [&](Instance& e) { e.Parameters = held.Parameters; }},
            {"LastBackup", [&](Instance& e) { e.LastBackup = held.LastBackup; }},
            {"BackupStatus", [&](Instance& e) { e.BackupStatus = held.BackupStatus; }},
            {"NextBackupTime", [&](Instance& e) { e.NextBackupTime = held.NextBackupTime; }},
            {"Trigger", [&](Instance& e) { e.NextBackupTime.Trigger = held.NextBackupTime.Trigger; }},
            {"Time", [&](Instance& e) { e.NextBackupTime.Time = held.NextBackupTime.Time; }},
            {"LastBackupTry", [&](Instance& e) { e.LastBackupTry = held.LastBackupTry; }},
        };
        for (const Row& row : rows)
        {
            // A fresh copy per row is needed because reading adds parameters to the map; a shared
            // record would collect entries from earlier rows.
            Instance read = held;
            ReadPayload(EventPacket([&](Serializer& s) { WriteInstance(s, packet, {row.omitted}); }), read);
            ExpectSame(expectation(row.keep), read, row.omitted);
        }

        // An element that newer writers add is passed over.
        std::string extended = EventPacket([&](Serializer& s) { WriteInstance(s, packet); });
        // Placed between "Type" and "HostID", so members on both sides of the unknown element have
        // to be read. The search needs the literal tag in the text; if it were absent, insert
        // would throw std::out_of_range.
        extended.insert(extended.find("<HostID>"), "<Extra>1</Extra>");
        Instance all = held;
        ReadPayload(extended, all);
        // The callback restores nothing, since no member is missing here.
        ExpectSame(expectation([](Instance&) {}), all, "extra element");

        // A member written after a later one is taken as absent: writers
        // keep the order, and the reader's lookups are not spent on it.
        std::string swapped = EventPacket([&](Serializer& s) { WriteInstance(s, packet); });
        // Cuts out the element from its own tag up to the next member's tag, which relies on
        // WriteInstance writing "FullPath" directly after "HostID".
        const std::string hostId =
            swapped.substr(swapped.find("<HostID>"), swapped.find("<FullPath>") - swapped.find("<HostID>"));
        swapped.erase(swapped.find(hostId), hostId.size());
        // The order becomes ID, Type, FullPath, HostID, Parameters. The misplaced host ID is
        // expected to stay at its held value, while "Parameters" and the members after it are
        // still read.
        swapped.insert(swapped.find("<Parameters>"), hostId);
        Instance reordered = held;
        ReadPayload(swapped, reordered);
        ExpectSame(expectation([&](Instance& e) { e.HostID = held.HostID; }), reordered, "member after a later one");

        // Nothing of the record in the payload at all.
        Instance read = held;
        ReadPayload(EventPacket([](Serializer&) {}), read);
        ExpectSame(held, read, "empty payload");
    }

    TEST(InstanceRecordTest, TextsThatDoNotConvertReadAsTheConverterReadsThem)
    {
        // A GUID that does not parse fails its member; numbers read as far as
        // they go.
        const std::string packet =
            "<Event><PackedObject><ID>not-a-guid</ID><Type>12abc</Type><LastBackup>-5x</LastBackup>"
            "<BackupStatus></BackupStatus></PackedObject><After>7</After></Event>";
        // Previous holds Type 9, LastBackup 1 and BackupStatus 2, none of which equals an expected
        // number, so 12, -5 and 0 must come from the packet.
        Instance read = Previous();
        ReadPayload(packet, read);
        EXPECT_EQ(Previous().ID, read.ID);
        EXPECT_EQ(12U, read.Type);
        EXPECT_EQ(-5, read.LastBackup);
        // An element that is present but empty reads as 0 and overwrites the held 2, unlike an
        // element that is missing, which would have kept it.
        EXPECT_EQ(0U, read.BackupStatus);
        EXPECT_EQ(u"old", read.FullPath);
    }

    TEST(InstanceRecordTest, ParametersOfOneNameKeepPacketOrder)
    {
        const std::string packet = "<Event><PackedObject><Parameters><multimap>"
                                   "<item><first>b</first><second>1</second></item>"
                                   "<item><first>a</first><second>x</second></item>"
                                   "<item><first>b</first><second>2</second></item>"
                                   "<item><first>b</first><second>0</second></item>"
                                   "</multimap></Parameters></PackedObject><After>7</After></Event>";
        Instance read;
        read.Parameters = {{u"b", u"held"}};
        ReadPayload(packet, read);
        // Key "a" comes first although its item is second in the packet, because the map sorts by
        // key. Under "b" the held entry leads and the packet's 1, 2, 0 follow in arrival order;
        // the final 0 shows that values are not sorted. The extra parentheses keep the commas in
        // the braces from splitting the macro's arguments.
        EXPECT_EQ((Pairs{{u"a", u"x"}, {u"b", u"held"}, {u"b", u"1"}, {u"b", u"2"}, {u"b", u"0"}}),
            Pairs(read.Parameters.begin(), read.Parameters.end()));

        // An item without "second" ends the parameters: the items before it
        // stay, and the members after "Parameters" are still read.
        const std::string broken =
            "<Event><PackedObject><Parameters><multimap>"
            "<item><first>k</first><second>1</second></item>"
            "<item><first>k</first></item>"
            "<item><first>k</first><second>3</second></item>"
            "</multimap></Parameters><LastBackupTry>8</LastBackupTry></PackedObject><After>7</After></Event>";
        Instance partial;
        ReadPayload(broken, partial);
        // The third item is complete but is not read, because reading stopped at the second one.
        // No entry with a missing value is added for the broken item either.
        EXPECT_EQ((Pairs{{u"k", u"1"}}), Pairs(partial.Parameters.begin(), partial.Parameters.end()));
        EXPECT_EQ(8, partial.LastBackupTry);
    }

    // Expected units as an independent XML parser decodes the references.
    TEST(InstanceRecordTest, ParameterTextsDecodeEntitiesAndCharacterReferences)
    {
        const std::string packet = "<Event><PackedObject><Parameters><multimap>"
                                   "<item><first>a&amp;b</first><second>&#x4E2D;&lt;&#20013;&gt;</second></item>"
                                   "<item><first>\xF0\x9F\x98\x80</first><second>&#x1F600;&quot;&apos;</second></item>"
                                   "</multimap></Parameters></PackedObject><After>7</After></Event>";
        // The same packet is read as text and as binary. In the binary form the references were
        // already resolved when the tree was built, so both routes must arrive at the same units.
        for (const std::string& form : {packet, BinaryForm(packet)})
        {
            Instance read;
            ReadPayload(form, read);
            // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00. The key arrives as UTF-8 bytes and the value as a character
            // reference, and both must yield this pair.
            const Common::WString emoji{0xD83D, 0xDE00};
            const Common::WString quotes{0xD83D, 0xDE00, 0x0022, 0x0027};
            // The first value writes one character twice, as hexadecimal 4E2D and as decimal
            // 20013, which are the same number.
            EXPECT_EQ((Pairs{{Common::WString{0x61, 0x26, 0x62}, Common::WString{0x4E2D, 0x3C, 0x4E2D, 0x3E}},
                          {emoji, quotes}}),
                Pairs(read.Parameters.begin(), read.Parameters.end()));
        }
    }

    TEST(NextExecutionTimeTest, TimeIsNullUnlessIsNullIsFalse)
    {
        // Each row gives the "Time" part of a packet and the time expected after reading it over a
        // held, non-null 6. Once "optional_type" has been entered the held time is gone: the
        // result is null with value 0 unless "is_null" is 0 and a value follows.
        const struct Case
        {
            const char* name;
            std::string time;
            std::uint8_t isNull;
            std::int64_t value;
        } cases[] = {
            {"is_null true, value not read",
                "<Time><optional_type><is_null>1</is_null><value>99</value></optional_type></Time>", 1, 0},
            {"without is_null", "<Time><optional_type><value>99</value></optional_type></Time>", 1, 0},
            {"empty optional_type", "<Time><optional_type/></Time>", 1, 0},
            {"with a value", "<Time><optional_type><is_null>0</is_null><value>-42</value></optional_type></Time>", 0,
                -42},
            {"is_null false, value missing", "<Time><optional_type><is_null>0</is_null></optional_type></Time>", 1, 0},
            // Failures before "optional_type" was entered keep the held time.
            {"without optional_type", "<Time><value>99</value></Time>", 0, 6},
            {"without Time", "", 0, 6},
        };
        for (const Case& c : cases)
        {
            TaskManagement::NextExecutionTime next;
            next.Trigger = 5;
            next.Time = optional_type<std::int64_t>(6);
            // ReadPayload also finds "After" in each row, so a failure inside "Time" or
            // "optional_type" must still leave the elements already entered.
            ReadPayload(
                "<Event><PackedObject><Trigger>77</Trigger>" + c.time + "</PackedObject><After>7</After></Event>",
                next);
            // The trigger stands before the time in the packet and is expected to be stored
            // whatever happens to the time.
            EXPECT_EQ(77U, next.Trigger) << c.name;
            EXPECT_EQ(c.isNull, next.Time.is_null) << c.name;
            EXPECT_EQ(c.value, next.Time.value) << c.name;
        }

        // A missing trigger keeps its value and the time is still read.
        TaskManagement::NextExecutionTime next;
        next.Trigger = 5;
        ReadPayload(
            "<Event><PackedObject><Time><optional_type><is_null>0</is_null><value>3</value></optional_type></Time>"
            "</PackedObject><After>7</After></Event>",
            next);
        EXPECT_EQ(5U, next.Trigger);
        EXPECT_EQ(0U, next.Time.is_null);
        EXPECT_EQ(3, next.Time.value);
    }

    TEST(InstanceEventTest, MissingMembersOfPayloads)
    {
        const Instance current = Sample("A1B2C3D4-0001-0002-0003-000000000004", u"vm");
        const Instance before = Sample("A1B2C3D4-0001-0002-0003-000000000005", u"old vm");

        // A removal without "Object" still gives the instance's ID.
        InstanceRemoved removed;
        // Filled in beforehand so that the check below can tell an object left alone from one
        // reset to defaults.
        removed.Object = Previous();
        ReadPayload(EventPacket([&](Serializer& s) { s.WriteGuid(F("Instance"), current.ID); }), removed);
        EXPECT_EQ(current.ID, removed.Instance);
        ExpectSame(Previous(), removed.Object, "removed object");

        // Without "Instance" the object is still read.
        InstanceRemoved unnamed;
        ReadPayload(EventPacket([&](Serializer& s) { WriteInstanceField(s, "Object", current); }), unnamed);
        EXPECT_EQ(Common::Guid(), unnamed.Instance);
        ExpectSame(current, unnamed.Object, "object");

        // An update whose instance object lacks "Type" keeps the held type
        // and reads "Previous" in full.
        InstanceUpdate update;
        update.InstanceObject.Type = 31;
        ReadPayload(EventPacket([&](Serializer& s) {
            // Drops the element "Type" but not the parameters keyed "Type": those keys are text
            // inside "first", which the omission does not touch.
            WriteInstanceField(s, "InstanceObject", current, {"Type"});
            WriteInstanceField(s, "Previous", before);
        }),
            update);
        // The held record had no parameters, so unlike in the row test above no merged map is
        // needed; the type is the one difference from what was written.
        Instance expected = current;
        expected.Type = 31;
        ExpectSame(expected, update.InstanceObject, "instance object");
        ExpectSame(before, update.Previous, "previous");

        // Only "Previous": the instance object stays as it was.
        InstanceUpdate onlyPrevious;
        ReadPayload(EventPacket([&](Serializer& s) { WriteInstanceField(s, "Previous", before); }), onlyPrevious);
        ExpectSame(Instance(), onlyPrevious.InstanceObject, "absent instance object");
        ExpectSame(before, onlyPrevious.Previous, "previous alone");
    }

    TEST(InstanceEventTest, ReadInstanceFieldLeavesTheMembersElement)
    {
        const Instance current = Sample("A1B2C3D4-0001-0002-0003-000000000004", u"vm");
        // There is no "PackedObject" here: the member sits directly under the root, and the call
        // under test enters and leaves the member's element itself.
        Host::XmlTextSerializer s("R");
        WriteInstanceField(s, "Member", current);
        s.WriteWideString(F("Next"), u"sibling");
        const std::string packet = s.Packet();
        auto d = Over(packet);
        Instance read;
        EXPECT_EQ(d.get(), &Serialization::ReadInstanceField(*d, F("Member"), read));
        ExpectSame(current, read, "member");
        Common::WString next;
        // The sibling can be found only if the call has left "Member" and the root is current
        // again.
        d->ReadWideString(F("Next"), next);
        EXPECT_EQ(u"sibling", next);

        // A missing member element fails the call itself.
        EXPECT_EQ(0x9C0002U, CodeOf([&] { Serialization::ReadInstanceField(*d, F("Absent"), read); }));
    }

    // Forwards to a packet deserializer until the element `lostAt` is asked
    // for; from then on no element is current.
    class LosingDeserializer : public Deserializer
    {
    public:
        LosingDeserializer(const std::string& packet, const std::string& lostAt)
            : m_inner(Over(packet)), m_lostAt(lostAt), m_lost(false)
        {
        }

        // This and the other reads run the inner call through Forward. Once the element is lost
        // the inner call is skipped, so the caller's variable keeps its value.
        Deserializer& ReadBool(const FieldDescriptor& f, bool& v) override
        {
            return Forward(f, [&] { m_inner->ReadBool(f, v); });
        }
        Deserializer& ReadUInt8(const FieldDescriptor& f, std::uint8_t& v) override
        {
            return Forward(f, [&] { m_inner->ReadUInt8(f, v); });
        }
        Deserializer& ReadGuid(const FieldDescriptor& f, Common::Guid& v) override
        {
            return Forward(f, [&] { m_inner->ReadGuid(f, v); });
        }
        Deserializer& ReadError(const FieldDescriptor& f, Common::Error& v) override
        {
            return Forward(f, [&] { m_inner->ReadError(f, v); });
        }
        Deserializer& ReadWideString(const FieldDescriptor& f, Common::WString& v) override
        {
            return Forward(f, [&] { m_inner->ReadWideString(f, v); });
        }
        Deserializer& ReadUInt32(const FieldDescriptor& f, std::uint32_t& v) override
        {
            return Forward(f, [&] { m_inner->ReadUInt32(f, v); });
        }
        Deserializer& ReadDouble(const FieldDescriptor& f, double& v) override
        {
            return Forward(f, [&] { m_inner->ReadDouble(f, v); });
        }
        Deserializer& ReadUInt64(const FieldDescriptor& f, std::uint64_t& v) override
        {
            return Forward(f, [&] { m_inner->ReadUInt64(f, v); });
        }
        Deserializer& ReadInt32(const FieldDescriptor& f, std::int32_t& v) override
        {
            return Forward(f, [&] { m_inner->ReadInt32(f, v); });
        }
        Deserializer& ReadInt64(const FieldDescriptor& f, std::int64_t& v) override
        {
            return Forward(f, [&] { m_inner->ReadInt64(f, v); });
        }
        Deserializer& ReadString(const FieldDescriptor& f, std::string& v) override
        {
            return Forward(f, [&] { m_inner->ReadString(f, v); });
        }
        Deserializer& ReadInt16(const FieldDescriptor& f, std::int16_t& v) override
        {
            return Forward(f, [&] { m_inner->ReadInt16(f, v); });
        }
        Deserializer& ReadUInt16(const FieldDescriptor& f, std::uint16_t& v) override
        {
            return Forward(f, [&] { m_inner->ReadUInt16(f, v); });
        }
        Deserializer& ReadBytes(const FieldDescriptor& f, std::vector<std::uint8_t>& v) override
        {
            return Forward(f, [&] { m_inner->ReadBytes(f, v); });
        }
        FieldDescriptor PeekNextElement() override
        {
            // Does not throw after the loss but returns a descriptor with a null name. Peeking
            // does not trigger the loss either, because the next element's name is not compared
            // with lostAt.
            return m_lost ? FieldDescriptor(nullptr) : m_inner->PeekNextElement();
        }
        Deserializer& EnterElement(const FieldDescriptor& f) override
        {
            return Forward(f, [&] { m_inner->EnterElement(f); });
        }
        Deserializer& LeaveElement(const FieldDescriptor& f) override
        {
            // Leaving goes through the same check, so after the loss elements entered earlier can
            // no longer be left without an error.
            return Forward(f, [&] { m_inner->LeaveElement(f); });
        }

        std::uint64_t GetVersion() override
        {
            // Counted before the check, so a query that ends in an exception is included.
            ++versionQueries;
            if (m_lost)
                throw Common::Error(0x5A17, 0x9C0002, u"no current element");
            return m_inner->GetVersion();
        }

        int versionQueries = 0;

    private:
        Deserializer& Forward(const FieldDescriptor& field, const std::function<void()>& call)
        {
            // The flag stays set once a requested name matches, and it is updated before the call,
            // so the matching request itself already fails. The name is compared at any depth of
            // the packet.
            m_lost = m_lost || field.name == m_lostAt;
            // Its code differs from the one GetVersion throws, which lets a test tell the failed
            // read from the failed version query.
            if (m_lost)
                throw Common::Error(0x5A18, 0x9C0004, u"SERIALIZER_ERROR_NO_DATA");
            call();
            // Returns this object and not the inner deserializer, so that chained calls keep
            // passing through the check.
            return *this;
        }

        std::unique_ptr<XMLPacketDeserializer> m_inner;
        std::string m_lostAt;
        bool m_lost;
    };

    TEST(InstanceRecordTest, WithNoCurrentElementTheVersionErrorLeavesTheReading)
    {
        const Instance packet = Sample("A1B2C3D4-0001-0002-0003-000000000004", u"vm");
        // The record's members sit directly under the root, so Serialize can be called at once
        // without entering an element first.
        Host::XmlTextSerializer s("PackedObject");
        WriteInstance(s, packet);
        const std::string text = s.Packet();

        // Members before the loss are filled, those after it keep their values.
        LosingDeserializer d(text, "BackupStatus");
        Instance read = Previous();
        // The code is that of GetVersion, not the one Forward throws for the lost member. The
        // failed read leads to a version query, and the error from that query is what reaches the
        // caller.
        EXPECT_EQ(0x9C0002U, CodeOf([&] { Instance::Serialize(d, read); }));
        EXPECT_EQ(packet.ID, read.ID);
        EXPECT_EQ(packet.FullPath, read.FullPath);
        EXPECT_EQ(packet.LastBackup, read.LastBackup);
        EXPECT_EQ(Previous().BackupStatus, read.BackupStatus);
        EXPECT_EQ(Previous().NextBackupTime.Trigger, read.NextBackupTime.Trigger);
        EXPECT_EQ(Previous().LastBackupTry, read.LastBackupTry);
        // Six members, from "ID" to "LastBackup", were read before the loss, so a total of one
        // shows that successful reads do not ask for the version, and that reading ended at the
        // first failure.
        EXPECT_EQ(1, d.versionQueries);

        // Inside a member record the error leaves the payload's reading too.
        Host::XmlTextSerializer event("PackedObject");
        WriteInstanceField(event, "InstanceObject", packet);
        WriteInstanceField(event, "Previous", packet);
        const std::string updateText = event.Packet();
        // "Trigger" first occurs inside NextBackupTime of "InstanceObject", two levels below the
        // payload, so the error has to pass through the nested records before it leaves the
        // update.
        LosingDeserializer lost(updateText, "Trigger");
        InstanceUpdate update;
        EXPECT_EQ(0x9C0002U, CodeOf([&] { InstanceUpdate::Serialize(lost, update); }));
        EXPECT_EQ(packet.BackupStatus, update.InstanceObject.BackupStatus);
        EXPECT_EQ(0U, update.InstanceObject.NextBackupTime.Trigger);
        // "Previous" is present in the packet but was not reached, so its ID still has the default
        // value.
        EXPECT_EQ(Common::Guid(), update.Previous.ID);

        // A deserializer over bytes that are no packet has no element at all.
        auto empty = Over("not a packet");
        Instance untouched = Previous();
        EXPECT_EQ(0x9C0002U, CodeOf([&] { Instance::Serialize(*empty, untouched); }));
        ExpectSame(Previous(), untouched, "no packet");
    }
}
