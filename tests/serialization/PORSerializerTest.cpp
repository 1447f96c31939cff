#include "serialization/PORSerializer.h"

#include "common/MessageCatalogue.h"
#include "por/ModuleError.h"
#include "serialization/ContainerSerializers.h"
#include "por/PrintedUnits.h"
#include "por/UnitSamples.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <functional>
#include <string>
#include <typeinfo>

namespace
{
    using namespace Samples;
    using Por::Serialization::PorAwareSerializer;
    using Por::Serialization::PORSerializer;
    using ::Serialization::FieldDescriptor;
    using ::Serialization::MetaInfoTrait;
    using ::Serialization::Serializer;

    FieldDescriptor F(const char* name) { return FieldDescriptor(name); }

    // A serializer over its own result holder.
    struct SerializerRun
    {
        SerializerRun() : serializer(PORSerializer::Create(Factory(), result)) {}

        std::string ResultText() const { return result.get() ? Printed(*result) : "(no unit)"; }

        UnitPtr result;
        std::auto_ptr<Serializer> serializer;
    };

    PorAwareSerializer& Aware(Serializer& serializer) { return *Common::CastTo<PorAwareSerializer>(serializer); }

    FieldDescriptor WithMetaInfo(const char* name)
    {
        FieldDescriptor field(name);
        field.version = 3;
        field.typeTraits = boost::make_shared<const ::Serialization::MetaInfoTraits>(::Serialization::MetaInfoTraits{
            MetaInfoTrait(::Serialization::MakeIsTraitName(), ::Serialization::kStringValueKind, u"Qarn::Record")});
        field.fieldTraits = boost::make_shared<const ::Serialization::MetaInfoTraits>(::Serialization::MetaInfoTraits{
            MetaInfoTrait(Por::PropertyName("PrimaryKey"), ::Serialization::kNilValueKind, u"ignored")});
        return field;
    }

    struct Sequence
    {
        const char* what;
        std::function<void(Serializer&)> calls;
        const char* printed;
    };

    const Sequence kSequences[] = {
        {"value as the element's own content",
            [](Serializer& s) { s.BeginElement(F("N")).WriteInt32(F(""), 5).EndElement(F("N")); }, " Root (l) = 5\n"},
        {"a later own value replaces the first",
            [](Serializer& s) { s.BeginElement(F("N")).WriteInt32(F(""), 5).WriteInt32(F("B"), 6).EndElement(F("N")); },
            " Root (l) = 6\n"},
        {"named values make a record",
            [](Serializer& s) {
                s.BeginElement(F("N")).WriteInt32(F("B"), 5).WriteWideString(F("A"), u"x").EndElement(F("N"));
            },
            " Root (Composite)\n"
            "   A (Common::String) = x\n"
            "   B (l) = 5\n"},
        {"a later field of the same name replaces the first",
            [](Serializer& s) {
                s.BeginElement(F("N")).WriteInt32(F("A"), 1).WriteInt32(F("A"), 2).EndElement(F("N"));
            },
            " Root (Composite)\n"
            "   A (l) = 2\n"},
        {"element without content is an empty record", [](Serializer& s) { s.BeginElement(F("N")).EndElement(F("N")); },
            " Root (Composite)\n"},
        {"nested records",
            [](Serializer& s) {
                s.BeginElement(F("R")).BeginElement(F("Inner")).WriteUInt32(F("x"), 1).EndElement(F("Inner"));
                s.BeginElement(F("Empty")).EndElement(F("Empty"));
                s.BeginElement(F("Own")).WriteBool(F(""), true).EndElement(F("Own"));
                s.WriteInt64(F("y"), -2).EndElement(F("R"));
            },
            " Root (Composite)\n"
            "   Empty (Composite)\n"
            "   Inner (Composite)\n"
            "     x (m) = 1\n"
            "   Own (b) = true\n"
            "   y (x) = -2\n"},
        {"every typed write",
            [](Serializer& s) {
                const Por::Guid guid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
                s.BeginElement(F("R"));
                s.WriteBool(F("a"), false).WriteUInt8(F("b"), 200).WriteGuid(F("c"), guid);
                s.WriteError(F("d"), Common::Error(0x10, 0x9C0002, "bad"));
                s.WriteWideString(F("e"), u"\u0416").WriteUInt32(F("f"), 4000000000U).WriteDouble(F("g"), 0.5);
                s.WriteUInt64(F("h"), 18446744073709551615ULL).WriteInt32(F("i"), -7);
                s.WriteInt64(F("j"), -9000000000LL).WriteString(F("k"), "\xE9t\xE9");
                s.WriteInt16(F("l"), -300).WriteUInt16(F("m"), 65535).WriteBytes(F("n"), {1, 2, 3});
                s.EndElement(F("R"));
            },
            " Root (Composite)\n"
            "   a (b) = false\n"
            "   b (h) = 200\n"
            "   c (Common::Guid) = 01234567-89AB-CDEF-0123-456789ABCDEF\n"
            "   d (Common::Error) Code = 10223618 LineTag = 10 Message = bad\n"
            "   e (Common::String) = \xD0\x96\n"
            "   f (m) = 4000000000\n"
            "   g (d) = 0.5\n"
            "   h (y) = 18446744073709551615\n"
            "   i (l) = -7\n"
            "   j (x) = -9000000000\n"
            "   k (Common::String) = \xC3\xA9t\xC3\xA9\n"
            "   l (s) = -300\n"
            "   m (t) = 65535\n"
            "   n (Blob) Size = 3\n"},
        {"vector of texts",
            [](Serializer& s) {
                ::Serialization::SerializeVector(s, F("Root"), std::vector<Common::WString>{u"b", u"a", u"b"});
            },
            " Root (Array)\n"
            "   [IsContainer (Common::String) = vector]\n"
            "   0 (Common::String) = b\n"
            "   1 (Common::String) = a\n"
            "   2 (Common::String) = b\n"},
        {"vector of 8-bit texts arrives widened byte by byte",
            [](Serializer& s) {
                ::Serialization::SerializeVector(s, F("Root"), std::vector<std::string>{"\xE9", "plain"});
            },
            " Root (Array)\n"
            "   [IsContainer (Common::String) = vector]\n"
            "   0 (Common::String) = \xC3\xA9\n"
            "   1 (Common::String) = plain\n"},
        {"empty vector",
            [](Serializer& s) { ::Serialization::SerializeVector(s, F("Root"), std::vector<Common::WString>()); },
            " Root (Array)\n"
            "   [IsContainer (Common::String) = vector]\n"},
        {"vector as a record field, items ignore the version in force",
            [](Serializer& s) {
                s.SetVersion(5);
                s.BeginElement(F("R")).WriteInt32(F("Count"), 1);
                ::Serialization::SerializeVector(s, F("Names"), std::vector<Common::WString>{u"n"});
                s.EndElement(F("R"));
            },
            " Root (Composite)\n"
            "   Count (l) = 1\n"
            "   Names (Array)\n"
            "     [IsContainer (Common::String) = vector]\n"
            "     0 (Common::String) = n\n"},
        {"map of records",
            [](Serializer& s) {
                s.BeginElement(F("M")).BeginElement(F("map"));
                s.BeginElement(F("item"))
                    .WriteWideString(F("first"), u"k")
                    .WriteInt32(F("second"), 1)
                    .EndElement(F("item"));
                s.EndElement(F("map")).EndElement(F("M"));
            },
            " Root (Array)\n"
            "   [IsContainer (Common::String) = map]\n"
            "   0 (Composite)\n"
            "     first (Common::String) = k\n"
            "     second (l) = 1\n"},
        {"container names are case sensitive",
            [](Serializer& s) {
                s.BeginElement(F("N")).BeginElement(F("Vector")).WriteInt32(F("item"), 1).EndElement(F("Vector"));
                s.EndElement(F("N"));
            },
            " Root (Composite)\n"
            "   Vector (Composite)\n"
            "     item (l) = 1\n"},
        {"polymorphic object",
            [](Serializer& s) {
                s.BeginElement(F("N")).WriteString(::Serialization::GetClassIdField(), "Qarn::Derived");
                s.BeginElement(::Serialization::GetObjectField()).WriteInt32(F("x"), 1);
                s.EndElement(::Serialization::GetObjectField()).EndElement(F("N"));
            },
            " Root (Composite)\n"
            "   [IsPolymorph (Common::String) = Qarn::Derived]\n"
            "   x (l) = 1\n"},
        {"class identifier beside an object that is no record",
            [](Serializer& s) {
                s.BeginElement(F("N")).WriteUInt32(F("ClassID"), 7).WriteInt32(F("Object"), 1).EndElement(F("N"));
            },
            " Root (Composite)\n"
            "   ClassID (m) = 7\n"
            "   Object (l) = 1\n"},
        {"class identifier, object and a third field",
            [](Serializer& s) {
                s.BeginElement(F("N")).WriteUInt32(F("ClassID"), 7);
                s.BeginElement(F("Object")).WriteInt32(F("x"), 1).EndElement(F("Object"));
                s.WriteInt32(F("z"), 2).EndElement(F("N"));
            },
            " Root (Composite)\n"
            "   ClassID (m) = 7\n"
            "   Object (Composite)\n"
            "     x (l) = 1\n"
            "   z (l) = 2\n"},
        {"optional with a value",
            [](Serializer& s) {
                s.BeginElement(F("N")).BeginElement(F("optional_type")).WriteBool(F("is_null"), false);
                s.WriteInt64(F("value"), 7).EndElement(F("optional_type")).EndElement(F("N"));
            },
            " Root (x) = 7\n"
            "   [IsOptional (Common::String) = optional_type]\n"
            "   [is_null (b) = false]\n"},
        {"optional without a value",
            [](Serializer& s) {
                s.BeginElement(F("N")).BeginElement(F("optional")).WriteBool(F("is_null"), true);
                s.EndElement(F("optional")).EndElement(F("N"));
            },
            " Root (NIL)\n"
            "   [IsOptional (Common::String) = optional]\n"
            "   [is_null (b) = true]\n"},
        {"checked value with its initialised flag",
            [](Serializer& s) {
                s.BeginElement(F("N")).BeginElement(F("checked_type")).WriteWideString(F("value"), u"v");
                s.WriteBool(F("is_init"), true).EndElement(F("checked_type")).EndElement(F("N"));
            },
            " Root (Common::String) = v\n"
            "   [IsOptional (Common::String) = checked_type]\n"
            "   [is_init (b) = true]\n"},
        {"optional inside an optional",
            [](Serializer& s) {
                s.BeginElement(F("N")).BeginElement(F("optional_type")).WriteBool(F("is_null"), false);
                s.BeginElement(F("value")).BeginElement(F("optional_type")).WriteBool(F("is_null"), false);
                s.WriteInt32(F("value"), 3).EndElement(F("optional_type")).EndElement(F("value"));
                s.EndElement(F("optional_type")).EndElement(F("N"));
            },
            " Root (Composite)\n"
            "   [IsOptional (Common::String) = optional_type]\n"
            "   [IsRecursive (NIL)]\n"
            "   [is_null (b) = false]\n"
            "   value (l) = 3\n"
            "     [IsOptional (Common::String) = optional_type]\n"
            "     [is_null (b) = false]\n"},
        {"raw pointer",
            [](Serializer& s) {
                s.BeginElement(F("P")).BeginElement(F("raw_ptr")).WriteUInt32(F("ptr_mark"), 3);
                s.BeginElement(F("ptr_value")).WriteInt32(F("A"), 1).EndElement(F("ptr_value"));
                s.EndElement(F("raw_ptr")).EndElement(F("P"));
            },
            " Root (Composite)\n"
            "   [IsReference (Common::String) = raw_ptr]\n"
            "   [ptr_mark (m) = 3]\n"
            "   A (l) = 1\n"},
        {"null raw pointer",
            [](Serializer& s) { s.BeginElement(F("raw_ptr")).WriteUInt32(F("ptr_mark"), 0).EndElement(F("raw_ptr")); },
            " Root (NIL)\n"
            "   [IsReference (Common::String) = raw_ptr]\n"
            "   [ptr_mark (m) = 0]\n"},
        {"shared pointer to a polymorphic object",
            [](Serializer& s) {
                s.BeginElement(F("P")).BeginElement(F("shared_ptr")).WriteWideString(F("ClassID"), u"Qarn::D");
                s.BeginElement(F("anything")).WriteInt32(F("x"), 1).EndElement(F("anything"));
                s.EndElement(F("shared_ptr")).EndElement(F("P"));
            },
            " Root (Composite)\n"
            "   [IsPolymorph (Common::String) = Qarn::D]\n"
            "   [IsReference (Common::String) = shared_ptr]\n"
            "   x (l) = 1\n"},
        {"empty owning pointer",
            [](Serializer& s) {
                s.BeginElement(F("P")).BeginElement(F("auto_ptr")).EndElement(F("auto_ptr")).EndElement(F("P"));
            },
            " Root (NIL)\n"
            "   [IsReference (Common::String) = auto_ptr]\n"},
        {"version and meta information on a value and on an element",
            [](Serializer& s) {
                s.BeginElement(WithMetaInfo("R")).WriteInt32(WithMetaInfo("x"), 1).EndElement(F("R"));
            },
            " Root (Composite)\n"
            "   [Is (Common::String) = Qarn::Record]\n"
            "   [PrimaryKey (NIL)]\n"
            "   [Version (y) = 3]\n"
            "   x (l) = 1\n"
            "     [Is (Common::String) = Qarn::Record]\n"
            "     [PrimaryKey (NIL)]\n"
            "     [Version (y) = 3]\n"},
        {"obscured meta information masks the printed value",
            [](Serializer& s) {
                FieldDescriptor password("Password");
                password.fieldTraits = boost::make_shared<const ::Serialization::MetaInfoTraits>(
                    ::Serialization::MetaInfoTraits{MetaInfoTrait(Por::PropertyName("Obscured"), u"NilValue", u"")});
                s.BeginElement(F("R")).WriteWideString(password, u"secret").EndElement(F("R"));
            },
            " Root (Composite)\n"
            "   Password (Common::String) = ***\n"
            "     [Obscured (NIL)]\n"},
        {"units written whole",
            [](Serializer& s) {
                const UnitPtr unit = With(Comp(Prop("a", Val(1))), "T", Str(u"t"));
                s.BeginElement(F("R"));
                Aware(s).WriteUnit(F("Copy"), unit.get());
                Aware(s).WriteUnit(F("Missing"), nullptr);
                s.EndElement(F("R"));
            },
            " Root (Composite)\n"
            "   Copy (Composite)\n"
            "     [T (Common::String) = t]\n"
            "     a (l) = 1\n"
            "   Missing (NIL)\n"
            "     [IsEmpty (NIL)]\n"},
    };

    TEST(PORSerializerTest, CallSequencesAndTheTreesTheyYield)
    {
        for (const Sequence& sequence : kSequences)
        {
            SerializerRun run;
            sequence.calls(*run.serializer);
            EXPECT_EQ(sequence.printed, run.ResultText()) << sequence.what;
        }
    }

    TEST(PORSerializerTest, TopLevelResults)
    {
        SerializerRun run;
        EXPECT_EQ(nullptr, run.result.get());

        // A value written with nothing open goes straight to the holder.
        run.serializer->WriteInt32(F("ignored"), 1);
        EXPECT_EQ(" Root (l) = 1\n", run.ResultText());
        run.serializer->WriteBool(F(""), true);
        EXPECT_EQ(" Root (b) = true\n", run.ResultText());

        // Each finished top-level element replaces the last.
        run.serializer->BeginElement(F("A")).WriteInt32(F(""), 2);
        EXPECT_EQ(" Root (b) = true\n", run.ResultText());
        run.serializer->EndElement(F("A"));
        EXPECT_EQ(" Root (l) = 2\n", run.ResultText());
        run.serializer->BeginElement(F("B")).WriteInt32(F("x"), 3).EndElement(F("B"));
        EXPECT_EQ(" Root (Composite)\n   x (l) = 3\n", run.ResultText());
    }

    TEST(PORSerializerTest, CreateEmptiesTheHolder)
    {
        UnitPtr result = Val(9);
        std::auto_ptr<Serializer> serializer = PORSerializer::Create(Factory(), result);
        EXPECT_EQ(nullptr, result.get());
        serializer->BeginElement(F("never finished"));
        serializer.reset();
        EXPECT_EQ(nullptr, result.get());
    }

    TEST(PORSerializerTest, EndWithNothingOpenChangesNothing)
    {
        SerializerRun run;
        run.serializer->EndElement(F("none"));
        EXPECT_EQ(nullptr, run.result.get());
        run.serializer->BeginElement(F("A")).WriteInt32(F("x"), 1).EndElement(F("A"));
        const Por::Construction::Unit* finished = run.result.get();
        run.serializer->EndElement(F("A")).EndElement(F("A"));
        EXPECT_EQ(finished, run.result.get());
        run.serializer->BeginElement(F("B")).WriteInt32(F(""), 2).EndElement(F("B"));
        EXPECT_EQ(" Root (l) = 2\n", run.ResultText());
    }

    TEST(PORSerializerTest, CurrentField)
    {
        SerializerRun run;
        Serializer& s = *run.serializer;
        EXPECT_EQ("", s.GetCurrentField().name);
        FieldDescriptor record("R");
        record.version = 4;
        s.BeginElement(record);
        EXPECT_EQ("R", s.GetCurrentField().name);
        EXPECT_EQ(4U, s.GetCurrentField().version);
        s.WriteInt32(F("x"), 1);
        EXPECT_EQ("R", s.GetCurrentField().name);
        s.BeginElement(F("vector"));
        EXPECT_EQ("vector", s.GetCurrentField().name);
        s.EndElement(F("vector"));
        EXPECT_EQ("R", s.GetCurrentField().name);
        s.EndElement(F("R"));
        EXPECT_EQ("", s.GetCurrentField().name);
    }

    TEST(PORSerializerTest, CastVersionAndRecordWord)
    {
        SerializerRun run;
        Serializer& s = *run.serializer;
        EXPECT_STREQ("PN3Por13Serialization18PorAwareSerializerE", typeid(PorAwareSerializer*).name());
        void* aware = s.Cast("PN3Por13Serialization18PorAwareSerializerE");
        EXPECT_EQ(static_cast<void*>(dynamic_cast<PorAwareSerializer*>(&s)), aware);
        EXPECT_NE(nullptr, aware);
        EXPECT_EQ(nullptr, s.Cast("PN13Serialization10SerializerE"));
        EXPECT_EQ(nullptr, s.Cast(nullptr));

        EXPECT_EQ(0U, s.GetVersion());
        s.SetVersion(12);
        EXPECT_EQ(12U, s.GetVersion());

        ::Serialization::RecordWords words = {5, 9};
        EXPECT_EQ(&words, &s.CopyRecordWord(words));
        EXPECT_EQ(5U, words.second);
    }

    TEST(PORSerializerTest, Failures)
    {
        using TestSupport::ErrorIs;
        using TestSupport::MessageIs;
        const struct
        {
            const char* what;
            testing::Matcher<const Common::Error&> error;
            std::function<void(Serializer&)> calls;
        } cases[] = {
            {"unknown child of a raw pointer",
                ErrorIs(0xFA0019,
                    MessageIs(u"POR: An error occurred while serializing pointer value 'raw_ptr'. Unrecognized node "
                              u"name encountered: 'other'.")),
                [](Serializer& s) { s.BeginElement(F("P")).BeginElement(F("raw_ptr")).WriteInt32(F("other"), 1); }},
            {"unknown child of an optional",
                ErrorIs(0xFA0019,
                    MessageIs(u"POR: An error occurred while serializing optional value 'optional'. Unrecognized node "
                              u"name encountered: 'Value'.")),
                [](Serializer& s) { s.BeginElement(F("optional")).WriteInt32(F("Value"), 1); }},
            {"raw pointer without a mark", ErrorIs(Por::kNullUnitCode),
                [](Serializer& s) {
                    s.BeginElement(F("raw_ptr")).WriteInt32(F("ptr_value"), 1).EndElement(F("raw_ptr"));
                }},
            {"optional without a flag", ErrorIs(Por::kNullUnitCode),
                [](Serializer& s) { s.BeginElement(F("optional_type")).WriteInt32(F("value"), 1).EndElement(F("x")); }},
            {"meta information of an unknown kind", ErrorIs(Por::kNullUnitCode),
                [](Serializer& s) {
                    FieldDescriptor field("x");
                    field.fieldTraits = boost::make_shared<const ::Serialization::MetaInfoTraits>(
                        ::Serialization::MetaInfoTraits{MetaInfoTrait(Por::PropertyName("Odd"), u"BoolValue", u"1")});
                    s.BeginElement(F("R")).WriteInt32(field, 1);
                }},
        };
        for (const auto& c : cases)
        {
            SerializerRun run;
            run.serializer->BeginElement(F("Kept")).EndElement(F("Kept"));
            EXPECT_THAT(TestSupport::ThrownError<Por::ModuleError>([&] { c.calls(*run.serializer); }), c.error)
                << c.what;
            // The last finished top-level unit stays.
            EXPECT_EQ(" Root (Composite)\n", run.ResultText()) << c.what;
        }
    }

    TEST(PORSerializerTest, NodeWithoutValueFailsToClose)
    {
        Por::Serialization::BridgeNode root(nullptr, F(""), Factory());
        root.Close();
        Por::Serialization::BridgeNode bridge(&root, F("Field"), Factory());
        try
        {
            bridge.Close();
            FAIL() << "no error";
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(0xFA0019U, error.GetCode());
            EXPECT_EQ(Common::WString(u"POR: An error occurred while serializing 'Field'. No value was set."),
                error.GetMessage());
        }
        EXPECT_EQ(nullptr, root.ReleaseUnit().get());
    }

    TEST(NodeRegistryTest, RegisteredNamesAndNothingElse)
    {
        const Por::Serialization::NodeRegistry& registry = Por::Serialization::NodeRegistry::Instance();
        EXPECT_EQ(&registry, &Por::Serialization::NodeRegistry::Instance());
        for (const char* name : {"vector", "map", "multimap", "set", "list", "raw_ptr", "shared_ptr", "auto_ptr",
                 "optional_type", "optional", "checked_type"})
            EXPECT_NE(nullptr, registry.Find(name)) << name;
        for (const char* name : {"", "Vector", "vector ", "item", "ClassID", "Object", "weak_ptr", "value"})
            EXPECT_EQ(nullptr, registry.Find(name)) << name;
    }
}
