#include "common/MessageCatalogue.h"
#include "serialization/FieldDescriptor.h"
#include "serialization/OptionalType.h"
#include "serialization/Serializer.h"

#include "support/TraceCapture.h"
#include "RecordingSerializer.h"

#include <new>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Serialization::FieldDescriptor;
    using Serialization::MetaInfoTrait;
    using Serialization::MetaInfoTraits;

    using TestSupport::RecordingSerializer;
    typedef std::vector<std::string> Calls;

    TEST(VersionScopeTest, SetsOnlyANewNonZeroVersionAndRestoresIt)
    {
        const struct
        {
            std::uint64_t inForce;
            std::uint64_t requested;
            bool changes;
        } rows[] = {{0, 0, false}, {0, 3, true}, {3, 3, false}, {3, 0, false}, {3, 5, true}};
        for (const auto& row : rows)
        {
            RecordingSerializer serializer;
            serializer.version = row.inForce;
            {
                Serialization::VersionScope scope(serializer, row.requested);
                EXPECT_EQ(row.changes ? row.requested : row.inForce, serializer.GetVersion());
                EXPECT_EQ(row.changes ? row.requested : 0U, scope.GetElementVersion());
            }
            EXPECT_EQ(row.inForce, serializer.GetVersion());
            EXPECT_EQ(row.changes ? 2U : 0U, serializer.calls.size()) << row.inForce << ' ' << row.requested;
        }
    }

    TEST(VersionScopeTest, NestedScopesRestoreInReverseOrder)
    {
        RecordingSerializer serializer;
        {
            Serialization::VersionScope outer(serializer, 2);
            {
                Serialization::VersionScope inner(serializer, 7);
                Serialization::VersionScope same(serializer, 7);
                EXPECT_EQ(0U, same.GetElementVersion());
            }
            EXPECT_EQ(2U, serializer.GetVersion());
        }
        EXPECT_EQ((Calls{"version 2", "version 7", "version 2", "version 0"}), serializer.calls);
    }

    TEST(SerializerFieldScopeTest, ClosesTheElementItOpened)
    {
        RecordingSerializer serializer;
        {
            FieldDescriptor field("Outer");
            Serialization::SerializerFieldScope outer(serializer, field);
            field.name = "changed after the scope copied it";
            Serialization::SerializerFieldScope inner(serializer, FieldDescriptor("Inner"));
        }
        EXPECT_EQ((Calls{"begin Outer", "begin Inner", "end Inner", "end Outer"}), serializer.calls);
    }

    TEST(SerializerFieldScopeTest, ErrorWhileClosingIsTracedAtLevelFourAndSwallowed)
    {
        TestSupport::TraceCapture capture(true);
        const std::int32_t previousLevel = Common::GetTraceLevel();
        Common::SetTraceLevel(4);
        RecordingSerializer serializer;
        serializer.endFailure = RecordingSerializer::EndFailure::Error;
        {
            Serialization::SerializerFieldScope scope(serializer, FieldDescriptor("A"));
        }
        // Also while another exception leaves the code that wrote the element.
        try
        {
            Serialization::SerializerFieldScope scope(serializer, FieldDescriptor("B"));
            throw std::logic_error("writing failed");
        }
        catch (const std::logic_error&)
        {
        }
        Common::SetTraceLevel(previousLevel);
        const auto traces = capture.Take();
        ASSERT_EQ(2U, traces.size());
        for (const auto& trace : traces)
        {
            EXPECT_EQ(4, trace.level);
            EXPECT_EQ(0x9C0002U, trace.error.GetCode());
        }
        EXPECT_EQ((Calls{"begin A", "end A", "begin B", "end B"}), serializer.calls);
    }

    TEST(SerializerFieldScopeTest, OtherExceptionsWhileClosingPropagate)
    {
        RecordingSerializer serializer;
        serializer.endFailure = RecordingSerializer::EndFailure::Other;
        EXPECT_THROW(
            { Serialization::SerializerFieldScope scope(serializer, FieldDescriptor("A")); }, std::runtime_error);
    }

    // Out of memory while writing, and again while closing: the first
    // exception goes on instead of ending the process.
    TEST(SerializerFieldScopeTest, OtherExceptionsWhileClosingDuringAnUnwindAreDropped)
    {
        RecordingSerializer serializer;
        serializer.endFailure = RecordingSerializer::EndFailure::Other;
        EXPECT_THROW(
            {
                Serialization::SerializerFieldScope scope(serializer, FieldDescriptor("A"));
                throw std::bad_alloc();
            },
            std::bad_alloc);
        EXPECT_EQ((Calls{"begin A", "end A"}), serializer.calls);
    }

    Serialization::MetaInfoTraitList List(std::initializer_list<MetaInfoTrait> traits)
    {
        return boost::make_shared<const MetaInfoTraits>(traits);
    }

    TEST(FieldDescriptorTest, EqualityComparesNameAndBothListsOnly)
    {
        const MetaInfoTrait is(Serialization::MakeIsTraitName(), Serialization::kStringValueKind, u"Qarn::Type");
        const MetaInfoTrait key(Por::PropertyName("PrimaryKey"), Serialization::kNilValueKind, u"");

        FieldDescriptor plain("Name");
        FieldDescriptor other = plain;
        other.version = 9;
        other.atNextOnly = true;
        other.words[0] = other.words[1] = other.words[2] = 5;
        EXPECT_EQ(plain, other);
        EXPECT_NE(plain, FieldDescriptor("name"));
        EXPECT_NE(plain, FieldDescriptor(""));
        EXPECT_EQ(FieldDescriptor(""), FieldDescriptor(nullptr));

        const struct
        {
            const char* what;
            Serialization::MetaInfoTraitList left;
            Serialization::MetaInfoTraitList right;
            bool equal;
        } rows[] = {
            {"null and null", nullptr, nullptr, true},
            {"null and empty", nullptr, List({}), false},
            {"empty and empty", List({}), List({}), true},
            {"same entries", List({is, key}), List({is, key}), true},
            {"other order", List({is, key}), List({key, is}), false},
            {"one more", List({is}), List({is, key}), false},
            {"other value", List({is}), List({MetaInfoTrait(Por::PropertyName("Is"), u"StringValue", u"Qarn::Other")}),
                false},
            {"other kind", List({key}), List({MetaInfoTrait(Por::PropertyName("PrimaryKey"), u"StringValue", u"")}),
                false},
            {"owned and borrowed name", List({is}),
                List({MetaInfoTrait(Por::PropertyName(Common::WString(u"Is")), u"StringValue", u"Qarn::Type")}), true},
        };
        for (const auto& row : rows)
        {
            FieldDescriptor left("F");
            FieldDescriptor right("F");
            left.typeTraits = row.left;
            right.typeTraits = row.right;
            EXPECT_EQ(row.equal, left == right) << "type traits, " << row.what;
            left.typeTraits.reset();
            right.typeTraits.reset();
            left.fieldTraits = row.left;
            right.fieldTraits = row.right;
            EXPECT_EQ(row.equal, left == right) << "field traits, " << row.what;
        }
    }

    TEST(FieldDescriptorTest, NewDescriptorCarriesNothingButItsNameAndFlag)
    {
        const FieldDescriptor field("item", true);
        EXPECT_EQ("item", field.name);
        EXPECT_EQ(0U, field.version);
        EXPECT_FALSE(field.typeTraits);
        EXPECT_FALSE(field.fieldTraits);
        EXPECT_TRUE(field.atNextOnly);
        EXPECT_EQ(0U, field.words[0] | field.words[1] | field.words[2]);
        EXPECT_FALSE(FieldDescriptor("x").atNextOnly);
        EXPECT_EQ("ClassID", Serialization::GetClassIdField().name);
        EXPECT_EQ("Object", Serialization::GetObjectField().name);
    }

    TEST(MetaInfoTraitTest, KindKeepsTheLowByteOfEachUnit)
    {
        const Common::WChar kind[] = {0x153, 0x174, 0x72, 0x69, 0x6E, 0x67, 0x56, 0x61, 0x6C, 0x75, 0x65, 0};
        const MetaInfoTrait trait(Por::PropertyName("Obscured"), kind, u"v");
        EXPECT_EQ("StringValue", trait.GetKind());
        EXPECT_EQ(MetaInfoTrait(Por::PropertyName("Obscured"), u"StringValue", u"v"), trait);
        EXPECT_EQ("", MetaInfoTrait(Por::PropertyName("X"), nullptr, u"").GetKind());
        const Common::WChar cut[] = {u'N', 0x100, u'l', 0};
        EXPECT_EQ("N", MetaInfoTrait(Por::PropertyName("X"), cut, u"").GetKind());
    }

    TEST(MetaInfoTraitTest, IsTraitNameBorrowsTheLiteralAndHashesThreeBytes)
    {
        const Por::PropertyName name = Serialization::MakeIsTraitName();
        EXPECT_STREQ("Is", name.GetText());
        EXPECT_FALSE(name.OwnsText());
        EXPECT_EQ(0xFB51CD2AU, name.GetHash());
    }

    TEST(OptionalTypeTest, ValueOfAnEmptyOptionalThrows)
    {
        optional_type<std::int64_t> empty;
        EXPECT_EQ(1U, empty.is_null);
        try
        {
            empty.Value();
            FAIL() << "no error";
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(0xAC0001U, error.GetCode());
            EXPECT_EQ(0xA88E114E29A6ED1DULL, error.GetLineTag());
            EXPECT_EQ(Common::GetMessageText(Common::Msg::OptionalValueIsNull), error.GetMessage());
            EXPECT_EQ(
                Common::WString(u"\u041D\u0435\u043E\u0431\u044F\u0437\u0430\u0442\u0435\u043B\u044C\u043D\u043E\u0435 "
                                u"\u0437\u043D\u0430\u0447\u0435\u043D\u0438\u0435 - NULL."),
                error.GetMessage());
        }
        const optional_type<Common::WString> constEmpty;
        EXPECT_THROW(constEmpty.Value(), Common::Error);

        optional_type<std::int64_t> full(-4);
        EXPECT_EQ(0U, full.is_null);
        full.Value() = 12;
        EXPECT_EQ(12, full.value);
    }
}
