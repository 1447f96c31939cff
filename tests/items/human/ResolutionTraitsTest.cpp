/*
 * Exercises the readers and writers that keep resolution traits as named properties on an item's
 * data unit or a type's Extensions. The tests build a composite, wrap it in an item or type
 * through the helpers and compare what the readers return, or print the unit to fix its stored
 * layout. List readers answer unreadable input with an empty list; scalar readers fall back to a
 * default but let the type mismatch of a non-composite unit out. TypeResolveSettings gathers type
 * traits in one object, and MakeExpertTypeInfo goes the other way, from a description to a type
 * that carries them.
 */
#include "items/human/ResolutionTraits.h"

#include "items/ItemSamples.h"
#include "items/ItemUnits.h"
#include "por/ArrayAccess.h"
#include "por/InMemoryUnitFactory.h"
#include "por/UnitCopy.h"
#include "por/ops/UnitEquality.h"
#include "support/ErrorCode.h"

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

using namespace ItemSamples;
using namespace Samples;
using namespace Qarn::Human;
using Qarn::Zel::ItemKey;
using Qarn::Zel::ItemType;

namespace
{
    // The code that the scalar readers and the writers fail with when the unit they are given is
    // not a composite.
    const std::uint32_t kTypeMismatch = 0xFA000A;

    // Runs a writer on a fresh, empty composite, so the result holds just what the writer added.
    SharedUnit Written(const std::function<void(Por::Construction::Unit&)>& write)
    {
        UnitPtr unit = Factory().CreateComposite();
        write(*unit);
        return Share(unit);
    }

    // A null argument gives a type without Extensions, which is a different case from an empty
    // composite. Otherwise the unit is copied, because ItemType is handed an owning pointer while
    // the caller goes on sharing its own unit.
    ItemType TypeWith(const SharedUnit& extensions)
    {
        std::auto_ptr<Por::View::Unit> copy;
        if (extensions)
            copy.reset(Por::Util::CopyUnit(*extensions, Factory()).release());
        return ItemType("t", false, copy);
    }

    ItemPtr ItemWith(UnitPtr data) { return MakeItem(Key(u"L", "t"), u"p", {}, data); }

    // Copies the shared unit, so that one test can place the same data in an item and in a type.
    ItemPtr ItemWith(const SharedUnit& data)
    {
        return MakeItem(Key(u"L", "t"), u"p", {}, UnitPtr(Por::Util::CopyUnit(*data, Factory())));
    }

    // Records the names of the properties it makes, in order.
    class RecordingFactory : public Por::Construction::InMemoryUnitFactory
    {
    public:
        // Notes the name before passing the call on, so the list follows the order of creation.
        // The printed form cannot show that order, as it lists properties by name.
        std::auto_ptr<Por::Construction::Property> CreateProperty(
            const Por::PropertyName& name, std::auto_ptr<Por::Construction::Unit> unit) override
        {
            names.push_back(name.GetText());
            return InMemoryUnitFactory::CreateProperty(name, unit);
        }

        std::vector<std::string> names;
    };

    TEST(ResolutionTraitsTest, EveryWriterReadsBack)
    {
        // The list holds a repeated name, an empty one and a Cyrillic letter, so order, duplicates
        // and empty strings must all survive the round trip.
        const WideStringList wide = {u"b", u"\u0416", u"", u"b"};
        const StringList narrow = {"vok::vm::disk", "", "vok::vm::disk"};
        const std::vector<ItemKey> keys = {Key(u"root", "vok::vm::all_machines", {{kG1, "x"}}), Key(u"r2", "t")};

        const SharedUnit data = Written([&](Por::Construction::Unit& unit) {
            SetItemAlternativeNames(unit, wide, Factory());
            SetHumanRouteType(unit, -5, Factory());
        });
        const ItemPtr item = ItemWith(data);
        EXPECT_EQ(ReadItemAlternativeNames(*item), wide);
        EXPECT_EQ(ReadHumanRouteType(*item), -5);

        const SharedUnit extensions = Written([&](Por::Construction::Unit& unit) {
            SetTypeAlternativeNames(unit, WideStringList({u"vm"}), Factory());
            SetHumanProtocols(unit, wide, Factory());
            SetResolveRoots(unit, narrow, Factory());
            SetResolveShadowLayer(unit, StringList({"vok::vm::disk_group"}), Factory());
            SetHumanResponsibilityLayer(unit, StringList({"vok::vm::machine"}), Factory());
            SetFixedResolveRoots(unit, keys, Factory());
            SetResolveExpert(unit, true, Factory());
        });
        const ItemType type = TypeWith(extensions);
        EXPECT_EQ(ReadTypeAlternativeNames(type), WideStringList({u"vm"}));
        EXPECT_EQ(ReadWideStringList(extensions, Traits::HumanProtocols), wide);
        EXPECT_EQ(ReadResolveRoots(type), narrow);
        EXPECT_EQ(ReadResolveShadowLayer(type), StringList({"vok::vm::disk_group"}));
        // The property name is given as a literal here, which fixes the exact spelling under which
        // the writer stores this list.
        EXPECT_EQ(ReadStringList(extensions, "HumanResponsibiliyLayer"), StringList({"vok::vm::machine"}));
        EXPECT_EQ(ReadFixedResolveRoots(type), keys);
        EXPECT_TRUE(Por::Util::UnitsEqual(Por::Util::GetProperty(*extensions, "ResolveExpert").GetUnit(), *Val(true)));
        // The two "AlternativeNames" are one name in two places.
        EXPECT_EQ(ReadWideStringList(data, Traits::TypeAlternativeNames), wide);
    }

    TEST(ResolutionTraitsTest, ListsAreStoredAsSerializedVectors)
    {
        const SharedUnit unit = Written([](Por::Construction::Unit& target) {
            SetResolveRoots(target, StringList({"a\xE9"}), Factory());
            SetItemAlternativeNames(target, WideStringList({u"n"}), Factory());
            SetFixedResolveRoots(target, std::vector<ItemKey>({Key(u"L", "t")}), Factory());
        });
        // ResolveRoots was written first, yet the properties print in name order. String lists
        // carry the IsContainer mark and the key list does not. The narrow byte 0xE9 is stored as
        // the character U+00E9, which the printed UTF-8 text shows as the bytes C3 A9.
        EXPECT_EQ(Printed(*unit),
            " Root (Composite)\n"
            "   AlternativeNames (Array)\n"
            "     [IsContainer (Common::String) = vector]\n"
            "     0 (Common::String) = n\n"
            "   FixedResolveRoots (Array)\n"
            "     0 (Composite)\n"
            "       [Is (Common::String) = Qarn::Zel::ItemKey]\n"
            "       [PrimaryKey (NIL)]\n"
            "       ItemType (Common::String) = t\n"
            "       LocalID (Common::String) = L\n"
            "   ResolveRoots (Array)\n"
            "     [IsContainer (Common::String) = vector]\n"
            "     0 (Common::String) = a\xC3\xA9\n");
    }

    TEST(ResolutionTraitsTest, EightBitListsNarrowEachUnitToItsLowByte)
    {
        // ISO-8859-1: byte 0xC3 is U+00C3, not the start of a UTF-8 sequence.
        const SharedUnit written = Written([](Por::Construction::Unit& unit) {
            SetResolveRoots(unit, StringList({"\xC3\xA9\x7F\x80\xFF"}), Factory());
        });
        // Five bytes in give five characters out, each with its byte's own value; reading them
        // back narrow restores the same five bytes.
        EXPECT_EQ(
            ReadWideStringList(written, Traits::ResolveRoots), WideStringList({u"\u00C3\u00A9\u007F\u0080\u00FF"}));
        EXPECT_EQ(ReadResolveRoots(TypeWith(written)), StringList({"\xC3\xA9\x7F\x80\xFF"}));

        struct Case
        {
            Common::WString stored;
            std::string read;
        };
        // Narrowing keeps the low eight bits, and the string ends at the first zero. U+0141
        // becomes 0x41, the letter A. U+0100 becomes zero, so "a", U+0100, "b" is cut to "a", and
        // U+0100 alone gives an empty string. The third row passes its length, as the literal
        // would otherwise end at its own zero.
        const std::vector<Case> cases = {
            {u"a\u0100b", "a"},
            {u"\u0141\u00E9", "A\xE9"},
            {Common::WString(u"x\0y", 3), "x"},
            {u"\u0100", ""},
        };
        for (const Case& row : cases)
        {
            // A second element follows each case to show that a shortened or empty string still
            // counts as an element and does not end the list.
            const SharedUnit unit = Share(Comp(Prop("ResolveRoots", Arr(Str(row.stored), Str(u"next")))));
            EXPECT_EQ(ReadStringList(unit, Traits::ResolveRoots), StringList({row.read, "next"}));
        }
    }

    TEST(ResolutionTraitsTest, OneBadElementEmptiesTheList)
    {
        // The first three lists have a good element beside one of the wrong kind, and the readers
        // must not return the good part alone. HumanPathRefs is a string where an array belongs.
        const SharedUnit unit = Share(Comp(Prop("ResolveRoots", Arr(Str(u"a"), Val(7U), Str(u"b"))),
            Prop("AlternativeNames", Arr(Str(u"n"), Val(true))),
            Prop("FixedResolveRoots", Arr(Qarn::Zel::SerializeItemKey(Key(u"L", "t"), Factory()), Str(u"L"))),
            Prop("HumanPathRefs", Str(u"not an array"))));
        const ItemType type = TypeWith(unit);
        EXPECT_TRUE(ReadResolveRoots(type).empty());
        EXPECT_TRUE(ReadTypeAlternativeNames(type).empty());
        EXPECT_TRUE(ReadFixedResolveRoots(type).empty());
        EXPECT_TRUE(ReadHumanPathRefs(type).empty());
        EXPECT_TRUE(ReadItemAlternativeNames(*ItemWith(unit)).empty());
    }

    TEST(ResolutionTraitsTest, ListReadersGiveEmptyForAnyUnreadableUnit)
    {
        // In turn: no unit at all for a type and for an item, a string and an array in place of
        // the composite, and a composite without the property.
        EXPECT_TRUE(ReadResolveRoots(TypeWith(SharedUnit())).empty());
        EXPECT_TRUE(ReadItemAlternativeNames(*MakeItem(Key(u"L", "t"), u"p")).empty());
        EXPECT_TRUE(ReadResolveRoots(TypeWith(Share(Str(u"not a composite")))).empty());
        EXPECT_TRUE(ReadItemAlternativeNames(*ItemWith(Arr(Str(u"n")))).empty());
        EXPECT_TRUE(ReadFixedResolveRoots(TypeWith(Share(Comp()))).empty());
    }

    TEST(ResolutionTraitsTest, ScalarReadersLookAtTheStoredKind)
    {
        struct Case
        {
            const char* name;
            // A function and not a unit, as each row puts a separate unit under three property
            // names.
            UnitPtr (*value)();
            // Reads as none for a value of another kind, so that a caller can tell a missing or
            // unusable flag from a stored false.
            boost::optional<bool> caseSensitive;
            std::int32_t routeType;
            bool matchByDisplayName; // with the default true
        };
        // Kinds are not converted: a signed 1 is no true, an unsigned 5 is no route type and the
        // text "true" is no flag. Each reader then gives its fallback, which is none, 0 or the
        // default passed in.
        const std::vector<Case> cases = {
            {"bool false", [] { return Val(false); }, false, 0, false},
            {"bool true", [] { return Val(true); }, true, 0, true},
            {"signed 32-bit -1", [] { return Val(std::int32_t(-1)); }, boost::none, -1, true},
            {"unsigned 32-bit", [] { return Val(std::uint32_t(5)); }, boost::none, 0, true},
            {"integer 1", [] { return Val(std::int32_t(1)); }, boost::none, 1, true},
            {"text", [] { return Str(u"true"); }, boost::none, 0, true},
        };
        for (const Case& row : cases)
        {
            SCOPED_TRACE(row.name);
            const SharedUnit unit = Share(Comp(Prop("CaseSensitiveResolveFlag", row.value()),
                Prop("HumanRouteType", row.value()), Prop("HumanMatchByDisplayName", row.value())));
            const ItemPtr item = ItemWith(unit);
            EXPECT_EQ(ReadCaseSensitiveResolveFlag(*item), row.caseSensitive);
            EXPECT_EQ(ReadHumanRouteType(*item), row.routeType);
            EXPECT_EQ(ReadHumanMatchByDisplayName(unit, true), row.matchByDisplayName);
        }

        // An item made without data and an item with an empty composite both read as nothing
        // stored, without an error.
        const ItemPtr bare = MakeItem(Key(u"L", "t"), u"p");
        EXPECT_EQ(ReadCaseSensitiveResolveFlag(*bare), boost::none);
        EXPECT_EQ(ReadHumanRouteType(*ItemWith(Comp())), 0);
        EXPECT_FALSE(ReadHumanMatchByDisplayName(SharedUnit(), false));

        // Only a data unit that is no composite escapes, as the type mismatch.
        const ItemPtr array = ItemWith(Arr());
        EXPECT_EQ(TestSupport::CodeOf([&] { ReadCaseSensitiveResolveFlag(*array); }), kTypeMismatch);
        EXPECT_EQ(TestSupport::CodeOf([&] { ReadHumanRouteType(*array); }), kTypeMismatch);
        EXPECT_EQ(TestSupport::CodeOf([] { ReadHumanMatchByDisplayName(Share(Str(u"x")), false); }), kTypeMismatch);
    }

    TEST(TypeResolveSettingsTest, LoadReadsEveryTraitAfterAReset)
    {
        // A new object starts in the same empty state that the second load below has to bring
        // back.
        TypeResolveSettings settings;
        EXPECT_TRUE(settings.FixedResolveRoots().empty());
        EXPECT_FALSE(settings.HumanMatchByDisplayName().Get());

        const SharedUnit full = Written([](Por::Construction::Unit& unit) {
            SetFixedResolveRoots(unit, std::vector<ItemKey>({Key(u"R", "root")}), Factory());
            SetResolveRoots(unit, StringList({"vok::vm::host"}), Factory());
            SetResolveShadowLayer(unit, StringList({"vok::vm::disk_group"}), Factory());
            WriteWideStringList(unit, Traits::HumanPathRefs, WideStringList({u"ref"}), Factory());
            UnitPtr flag = Val(true);
            Por::Util::AddProperty(unit, Traits::HumanMatchByDisplayName, flag, Factory());
        });
        settings.Load(TypeWith(full));
        EXPECT_EQ(settings.FixedResolveRoots(), std::vector<ItemKey>({Key(u"R", "root")}));
        EXPECT_EQ(settings.ResolveRoots(), StringList({"vok::vm::host"}));
        EXPECT_EQ(settings.ResolveShadowLayer(), StringList({"vok::vm::disk_group"}));
        EXPECT_EQ(settings.HumanPathRefs(), WideStringList({u"ref"}));
        EXPECT_TRUE(settings.HumanMatchByDisplayName().Get());
        EXPECT_TRUE(settings.IsShadowLayerType("vok::vm::disk_group"));
        EXPECT_FALSE(settings.IsShadowLayerType("vok::vm::disk"));
        // The trailing space makes this a different name: the lookup compares whole strings,
        // without trimming or matching prefixes.
        EXPECT_FALSE(settings.IsShadowLayerType("vok::vm::disk_group "));

        const TypeResolveSettings copy = settings;
        EXPECT_EQ(copy.ResolveRoots(), settings.ResolveRoots());

        // A type without Extensions leaves nothing of the earlier load.
        settings.Load(TypeWith(SharedUnit()));
        EXPECT_TRUE(settings.FixedResolveRoots().empty());
        EXPECT_TRUE(settings.ResolveRoots().empty());
        EXPECT_TRUE(settings.ResolveShadowLayer().empty());
        EXPECT_TRUE(settings.HumanPathRefs().empty());
        EXPECT_FALSE(settings.HumanMatchByDisplayName().Get());
    }

    TEST(MatchByDisplayNameFlagTest, LoadTakesOnlyABoolAndKeepsTheValueOtherwise)
    {
        MatchByDisplayNameFlag flag;
        flag.Load(Share(Comp(Prop("HumanMatchByDisplayName", Val(true)))));
        EXPECT_TRUE(flag.Get());
        // None of these three loads changes the flag: a null unit, a missing property, and an
        // unsigned 0, which would turn it false if numbers were converted.
        flag.Load(SharedUnit());
        flag.Load(Share(Comp()));
        flag.Load(Share(Comp(Prop("HumanMatchByDisplayName", Val(0U)))));
        EXPECT_TRUE(flag.Get());
        // Load leaves the old value in place when it finds no bool, so going back to false without
        // a stored value takes an explicit reset.
        flag.Reset();
        EXPECT_FALSE(flag.Get());
    }

    TEST(MakeExpertTypeInfoTest, OnlyTypeIdAndProtocolGiveThreeProperties)
    {
        RecordingFactory factory;
        const ExpertTypeInfo info =
            MakeExpertTypeInfo(ResolutionTypeDescription("vok::vm::disk_view", u"disk_view"), factory);
        // Lists that the description leaves empty get no property at all; the one alternative name
        // comes from the protocol.
        EXPECT_EQ(factory.names, std::vector<std::string>({"ResolveExpert", "Proxiable", "AlternativeNames"}));
        ASSERT_TRUE(info.Type);
        EXPECT_EQ(info.Protocol, u"disk_view");
        EXPECT_EQ(info.Type->ID(), "vok::vm::disk_view");
        EXPECT_TRUE(info.Type->ParentTypes().empty());
        ASSERT_TRUE(info.Type->Extensions());
        EXPECT_EQ(Printed(*info.Type->Extensions()),
            " Root (Composite)\n"
            "   AlternativeNames (Array)\n"
            "     [IsContainer (Common::String) = vector]\n"
            "     0 (Common::String) = disk_view\n"
            "   Proxiable (b) = false\n"
            "   ResolveExpert (b) = true\n");
    }

    TEST(MakeExpertTypeInfoTest, WritesTheListsThatAreNotEmptyInOrder)
    {
        ResolutionTypeDescription description("vok::vm::disk_view", u"disk_view");
        description.FixedResolveRoots.push_back(Key(u"715B0624-FA27-46e5-A2E0-2D30B797775A", "vok::vm::all_machines"));
        description.ResponsibilityLayer = {"vok::vm::machine", "vok::vm::disk"};
        description.ResolveShadowLayer = {"vok::vm::disk_group"};
        RecordingFactory factory;
        const ExpertTypeInfo info = MakeExpertTypeInfo(description, factory);
        // A key is itself a composite with properties of its own, so the recorded names are cut
        // down to these top-level ones before the order is compared.
        const std::vector<std::string> topLevel = {"ResolveExpert", "Proxiable", "AlternativeNames",
            "FixedResolveRoots", "HumanResponsibiliyLayer", "ResolveShadowLayer"};
        std::vector<std::string> written;
        for (const std::string& name : factory.names)
            if (std::find(topLevel.begin(), topLevel.end(), name) != topLevel.end())
                written.push_back(name);
        EXPECT_EQ(written, topLevel);

        TypeResolveSettings settings;
        settings.Load(*info.Type);
        EXPECT_EQ(settings.FixedResolveRoots(), description.FixedResolveRoots);
        EXPECT_TRUE(settings.ResolveRoots().empty());
        // The readers give an empty list for a missing property and for an empty array alike, so
        // absence has to be checked on the unit itself.
        EXPECT_FALSE(Por::Util::FindProperty(*info.Type->Extensions(), "HumanProtocols"));
        EXPECT_FALSE(Por::Util::FindProperty(*info.Type->Extensions(), "ResolveRoots"));
    }

    TEST(ResolutionTraitsTest, WritersNeedACompositeTarget)
    {
        UnitPtr array = Arr();
        EXPECT_EQ(TestSupport::CodeOf([&] { SetResolveRoots(*array, StringList({"a"}), Factory()); }), kTypeMismatch);
        EXPECT_EQ(TestSupport::CodeOf([&] { SetHumanRouteType(*array, 1, Factory()); }), kTypeMismatch);
        // The failed writes must have added nothing to the array they were given.
        EXPECT_EQ(Por::GetArraySize(*array), 0U);
    }
}
