/*
 * Checks how an ObjectID is derived from a unit and what takes part in it. GetKeyObject finds the
 * identifying unit, either the carrier of the PrimaryKey trait or the trait's own value, and
 * ComputeObjectID turns that into a GUID; GetObjectID must equal the two in sequence. A plain GUID
 * is taken as it is, while other keys are compared with an MD5 digest of their canonical bytes,
 * computed separately in Md5Oracle. Further tests cover the stamp, units without a primary key,
 * swapped key traits and the sort order of ids.
 */
#include "por/UnitSamples.h"

#include "common/Guid.h"
#include "dml/store/Errors.h"
#include "dml/store/ObjectIdentity.h"
#include "por/UnitUtilities.h"
#include "support/AsyncDoubles.h"
#include "support/CanonicalBytes.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Samples;

namespace
{
    // Its text is 89ABCDEF-0123-4567-8001-0203040506FF. The bytes within each field differ, so a
    // swapped byte order shows.
    const Common::Guid kSampleGuid = {0x89ABCDEF, 0x0123, 0x4567, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF}};

    // Nil as the trait's value makes the carrying unit itself the key object.
    UnitPtr PrimaryKey(UnitPtr unit) { return With(unit, "PrimaryKey", Nil()); }
    UnitPtr Stamp(long long value) { return Val(value); }

    // The digest's bytes in GUID memory order, which on this little-endian
    // host puts bytes 0-3 into Data1 as a little-endian number, and so on.
    Common::Guid Md5Oracle(const Por::View::Unit& keyWithoutStamp)
    {
        // Nothing is removed here: the caller passes the key with its top-level stamp already left
        // out.
        const TestSupport::Bytes digest = TestSupport::OpenSslMd5Digest(TestSupport::CanonicalBytes(keyWithoutStamp));
        Common::Guid guid;
        // An MD5 digest has 16 bytes, as many as the GUID. A digest that starts with 01 02 03 04
        // gives Data1 the value 0x04030201.
        std::memcpy(&guid, digest.data(), sizeof guid);
        return guid;
    }

    std::string UpperText(const Common::Guid& guid)
    {
        // The text takes 36 characters and a terminating null. Leading zeros keep each field at a
        // fixed width, so Data1 = 1 prints as 00000001; the order test depends on that.
        char text[40];
        std::snprintf(text, sizeof text, "%08X-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X",
            static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
            guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
        return text;
    }

    // One row of the table. It holds builders, not units, because units are handed over by
    // ownership and each call gives a fresh one.
    struct IdentityCase
    {
        const char* name;
        std::function<UnitPtr()> object;
        // The key object as the hash must see it; null when the ObjectID is
        // `direct`.
        std::function<UnitPtr()> hashedKey;
        Common::Guid direct;
    };
}

TEST(ObjectIdentityTest, ObjectIDsOfKeyShapes)
{
    const IdentityCase cases[] = {
        {"nil key on the object: the object without its stamp",
            [] { return PrimaryKey(Comp(Prop("a", Val(std::uint32_t(1))), Prop("DmlTimeStamp", Stamp(5)))); },
            [] { return PrimaryKey(Comp(Prop("a", Val(std::uint32_t(1))))); }, {}},
        {"nil key on a property: only that unit counts",
            [] {
                // Only the ID unit with its trait is hashed; the stamp and the name beside it play
                // no part.
                return Comp(Prop("ID", PrimaryKey(Str(u"x"))), Prop("DmlTimeStamp", Stamp(5)), Prop("name", Str(u"n")));
            },
            [] { return PrimaryKey(Str(u"x")); }, {}},
        {"a GUID that carries the key trait is hashed", [] { return Comp(Prop("ID", PrimaryKey(Val(kSampleGuid)))); },
            [] { return PrimaryKey(Val(kSampleGuid)); }, {}},
        {"a plain GUID as the trait's value is the ObjectID",
            [] { return With(Comp(Prop("a", Val(std::uint32_t(1)))), "PrimaryKey", Val(kSampleGuid)); }, nullptr,
            kSampleGuid},
        {"a GUID with a foreign key trait as the trait's value is hashed",
            [] { return With(Comp(), "PrimaryKey", With(Val(kSampleGuid), "ForeignKey", Nil())); },
            [] { return With(Val(kSampleGuid), "ForeignKey", Nil()); }, {}},
        {"a composite trait value loses its stamp",
            [] {
                // The hashed key is the composite with k = 7. The property x belongs to the
                // carrier, which does not count when the trait has a value of its own.
                return With(Comp(Prop("x", Val(true))), "PrimaryKey",
                    Comp(Prop("k", Val(std::uint32_t(7))), Prop("DmlTimeStamp", Stamp(9))));
            },
            [] { return Comp(Prop("k", Val(std::uint32_t(7)))); }, {}},
        {"a stamp below the key object's top level is part of the key",
            [] { return PrimaryKey(Comp(Prop("inner", Comp(Prop("DmlTimeStamp", Stamp(9)))))); },
            [] { return PrimaryKey(Comp(Prop("inner", Comp(Prop("DmlTimeStamp", Stamp(9)))))); }, {}},
        {"two keys on one level: the first in name order",
            [] {
                // Here b is written first, yet the key with value 1 under a is expected: name
                // order decides, not the order of writing.
                return Comp(Prop("b", PrimaryKey(Val(std::uint32_t(2)))), Prop("a", PrimaryKey(Val(std::uint32_t(1)))));
            },
            [] { return PrimaryKey(Val(std::uint32_t(1))); }, {}},
        {"a shallower key wins over a deeper one earlier in walk order",
            [] {
                // The key under z lies one level down and the one under a.deep two, so value 2 is
                // hashed although a comes before z.
                return Comp(Prop("a", Comp(Prop("deep", PrimaryKey(Val(std::uint32_t(1)))))),
                    Prop("z", PrimaryKey(Val(std::uint32_t(2)))));
            },
            [] { return PrimaryKey(Val(std::uint32_t(2))); }, {}},
        {"an array element", [] { return Arr(Val(std::uint32_t(1)), PrimaryKey(Val(std::uint32_t(2)))); },
            [] { return PrimaryKey(Val(std::uint32_t(2))); }, {}},
        {"the first key trait of a unit decides",
            [] { return With(With(Comp(), "PrimaryKey", Val(std::uint32_t(8))), "PrimaryKey", Val(std::uint32_t(3))); },
            [] { return Val(std::uint32_t(3)); }, {}},
    };
    for (const IdentityCase& c : cases)
    {
        UnitPtr object = c.object();
        // A nullptr builder makes an empty std::function, which tests false and selects the direct
        // GUID.
        const Common::Guid expected = c.hashedKey ? Md5Oracle(*c.hashedKey()) : c.direct;
        EXPECT_EQ(UpperText(expected), UpperText(Dml::GetObjectID(*object))) << c.name;
        // The same id must come out in two steps, so leaving out the stamp cannot be up to
        // GetObjectID alone.
        EXPECT_EQ(UpperText(expected), UpperText(Dml::ComputeObjectID(Dml::GetKeyObject(*object)))) << c.name;
    }
}

TEST(ObjectIdentityTest, KeyObjectIsTheCarrierOrTheTraitValue)
{
    UnitPtr id = PrimaryKey(Str(u"x"));
    // The address is taken before the unit is handed over to Comp; the unit itself does not move.
    const Por::View::Unit* idAddress = id.get();
    UnitPtr object = Comp(Prop("ID", id));
    // Equal addresses show a reference into the object, not a copy, so the result is valid only
    // while the object lives.
    EXPECT_EQ(idAddress, &Dml::GetKeyObject(*object));

    UnitPtr value = Val(kSampleGuid);
    const Por::View::Unit* valueAddress = value.get();
    UnitPtr carrier = With(Comp(), "PrimaryKey", value);
    // The trait has a value other than nil, so that value is the key object and the carrier is
    // not.
    EXPECT_EQ(valueAddress, &Dml::GetKeyObject(*carrier));
}

TEST(ObjectIdentityTest, StampNeverChangesTheObjectIDOtherPropertiesDo)
{
    // Builds keys that differ from make(1, 5, false) in one respect at a time: the stamp, the
    // value of a, or an extra trait on a.
    auto make = [](long long stamp, std::uint32_t a, bool traitOnA) {
        UnitPtr aUnit = Val(a);
        if (traitOnA)
            aUnit = With(aUnit, "Tag", Nil());
        return PrimaryKey(Comp(Prop("a", aUnit), Prop("DmlTimeStamp", Stamp(stamp))));
    };
    const Common::Guid base = Dml::GetObjectID(*make(1, 5, false));
    EXPECT_EQ(base, Dml::GetObjectID(*make(2, 5, false)));
    EXPECT_NE(base, Dml::GetObjectID(*make(1, 6, false)));
    // Traits inside the key are hashed as well as values, so a Tag on a gives another id.
    EXPECT_NE(base, Dml::GetObjectID(*make(1, 5, true)));
    // A GUID unit without key traits is its own id, whatever object it came from.
    EXPECT_EQ(kSampleGuid, Dml::ComputeObjectID(*Val(kSampleGuid)));
}

TEST(ObjectIdentityTest, NoPrimaryKeyThrowsWithTraceLevel)
{
    // No trait at all, a foreign key only, and a primary key hidden in another trait's value, once
    // on the top unit and once on a property.
    const std::function<UnitPtr()> keyless[] = {
        [] { return Comp(Prop("a", Val(std::uint32_t(1)))); },
        [] { return With(Comp(Prop("a", Val(std::uint32_t(1)))), "ForeignKey", Nil()); },
        // Trait values are not walked into.
        [] { return With(Comp(), "Meta", PrimaryKey(Nil())); },
        [] { return Comp(Prop("a", With(Nil(), "Meta", PrimaryKey(Nil())))); },
    };
    for (const auto& make : keyless)
    {
        UnitPtr object = make();
        const Common::Error error = TestSupport::ThrownError([&] { Dml::GetObjectID(*object); });
        EXPECT_EQ(Dml::kObjectIdentificationNotFoundCode, error.GetCode());
        EXPECT_EQ(1U, error.GetNumberParameter("TraceLevel"));
        EXPECT_STREQ("TraceLevel,$module", error.GetParameterNames());
        // The error stands alone, with no cause chained below it.
        EXPECT_TRUE(error.GetSubError().IsEmpty());
        EXPECT_THAT(error, TestSupport::CatalogueMessageIs(u"DML: Object identification cannot be found."));
    }
}

TEST(ObjectIdentityTest, KeyTraitViews)
{
    UnitPtr key = With(PrimaryKey(Val(kSampleGuid)), "Other", Nil());
    EXPECT_TRUE(Dml::FindKeyTrait(*key));
    // Only the unit's own traits are looked at: a key on a property is not found here, although
    // GetObjectID does find it.
    EXPECT_FALSE(Dml::FindKeyTrait(*Comp(Prop("ID", PrimaryKey(Val(kSampleGuid))))));

    // Only the key trait is exchanged: the other trait and the GUID value must still be there.
    const Por::View::ReplaceTraitUnit foreign = Dml::ReplacePrimaryKeyWithForeignKey(*key);
    EXPECT_TRUE(Por::Util::HasTrait(foreign, "ForeignKey"));
    EXPECT_FALSE(Por::Util::HasTrait(foreign, "PrimaryKey"));
    EXPECT_TRUE(Por::Util::HasTrait(foreign, "Other"));
    EXPECT_TRUE(Dml::FindKeyTrait(foreign));
    EXPECT_EQ(kSampleGuid, Por::Util::GetUnitValue<Por::Guid>(foreign));
    // FindKeyTrait accepts a foreign key, but GetKeyObject needs a primary one and throws.
    EXPECT_EQ(Dml::kObjectIdentificationNotFoundCode, TestSupport::CodeOf([&] { Dml::GetKeyObject(foreign); }));

    // A reference read back as a key identifies the object it refers to.
    UnitPtr referred = Comp(Prop("ID", PrimaryKey(Val(kSampleGuid))), Prop("name", Str(u"n")));
    UnitPtr reference = With(Val(kSampleGuid), "ForeignKey", Nil());
    const Por::View::ReplaceTraitUnit asKey = Dml::ReplaceForeignKeyWithPrimaryKey(*reference);
    // Both sides hash the same GUID with a PrimaryKey trait. Without a key trait the GUID would be
    // the id itself and differ from the hash.
    EXPECT_EQ(Dml::GetObjectID(*referred), Dml::GetObjectID(asKey));
}

// The store keeps objects in ObjectID order; that must be the order of the
// upper-case texts, for hashed and direct ids alike.
TEST(ObjectIdentityTest, ObjectIDOrderIsTheOrderOfTheTexts)
{
    // The fixed seed gives the same ids on every run.
    std::mt19937 random(20261229);
    std::vector<Common::Guid> ids;
    for (int i = 0; i < 300; ++i)
        ids.push_back(Dml::GetObjectID(*PrimaryKey(Val(static_cast<std::uint32_t>(random())))));
    for (int i = 0; i < 300; ++i)
    {
        Common::Guid guid;
        std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(&guid);
        for (std::size_t b = 0; b < sizeof guid; ++b)
            // Few distinct byte values, so that long equal prefixes occur.
            bytes[b] = static_cast<std::uint8_t>(random() % 3 == 0 ? 0x80 : random() % 2);
        // Without a key trait the GUID is its own id, so these ids have just the bytes 00, 01 and
        // 80. A signed byte comparison would put 80 before 00, while the text puts it after.
        ids.push_back(Dml::ComputeObjectID(*Val(guid)));
    }
    std::vector<Common::Guid> byId = ids;
    std::sort(byId.begin(), byId.end());
    std::vector<std::string> texts;
    for (const Common::Guid& id : byId)
        texts.push_back(UpperText(id));
    std::vector<std::string> sortedTexts = texts;
    std::sort(sortedTexts.begin(), sortedTexts.end());
    // The texts were written in id order, so sorting them must change nothing. Equal ids do no
    // harm, as their texts are equal too.
    EXPECT_EQ(sortedTexts, texts);
}
