/*
 * Checks the two extension configurations, resolving and counting, without any request being sent.
 * The tests go from the marks on a selection to the objects made from them: strictness is read
 * from the mark, strictness decides which parents are valid, the unit at a path becomes a
 * reference unit, and a request turns a parent into a child holder with its branches. Failures are
 * compared by error code, and for paths through arrays by message too.
 */
#include "dml/triggers/ExtensionSamples.h"

#include "dml/store/Errors.h"
#include "dml/triggers/ChildHolder.h"
#include "dml/triggers/ExtensionConfig.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <functional>

using namespace ExtensionSamples;

namespace
{
    // A selection unit marked for resolving; `strict` is the value of
    // "Strict", none leaves it out.
    UnitPtr ResolveMarked(UnitPtr strict)
    {
        // The value is built up before it is wrapped, so Strict ends up inside the ResolveAttach
        // trait and not beside it on the nil unit.
        UnitPtr value = Comp();
        if (strict.get())
            value = With(value, "Strict", strict);
        return With(Nil(), "ResolveAttach", value);
    }

    Dml::ExtensionReference Reference(const Common::WString& path, UnitPtr unit)
    {
        return Dml::ExtensionReference(path, ShareMutable(unit));
    }

    struct Configs
    {
        Configs()
            : resolve(new Dml::ResolveAttachConfig(office, Factory())),
              count(new Dml::CounterExtensionConfig(office, Factory()))
        {
        }

        // Declared first because the constructor hands it to both configurations: members are
        // built in the order of declaration and destroyed in reverse, so the office outlives these
        // two pointers.
        TestSupport::ScriptedPostOffice office;
        boost::shared_ptr<const Dml::ExtensionConfig> resolve;
        boost::shared_ptr<const Dml::ExtensionConfig> count;
    };
}

TEST(ExtensionConfigTest, StrictnessByTheValueOfStrict)
{
    // Only a boolean false makes a reference lenient. A missing trait or a Strict of another type
    // counts as strict, even where the value looks like false, such as an unsigned 0 or the text
    // "false".
    const struct
    {
        const char* name;
        // A function, so each case builds its unit afresh when the loop calls it.
        std::function<UnitPtr()> unit;
        bool strict;
    } cases[] = {
        {"no ResolveAttach at all", [] { return Nil(); }, true},
        {"no Strict", [] { return ResolveMarked(UnitPtr()); }, true},
        {"Strict true", [] { return ResolveMarked(Val(true)); }, true},
        {"Strict false", [] { return ResolveMarked(Val(false)); }, false},
        {"Strict an unsigned 32-bit 0", [] { return ResolveMarked(Val(std::uint32_t(0))); }, true},
        {"Strict a string", [] { return ResolveMarked(Str(u"false")); }, true},
        {"Strict nil", [] { return ResolveMarked(Nil()); }, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dml::ResolveAttachConfig::IsStrict(*c.unit()), c.strict) << c.name;

    // Two Strict values on one trait are an error, not a matter of the first or last one winning,
    // although one of them is a plain false.
    const UnitPtr twice = With(Nil(), "ResolveAttach", With(With(Comp(), "Strict", Val(false)), "Strict", Val(true)));
    EXPECT_EQ(TestSupport::CodeOf([&] { Dml::ResolveAttachConfig::IsStrict(*twice); }), 0xFA001CU);
}

TEST(ExtensionConfigTest, ValidParentsByStrictnessAndTheUnitAtThePath)
{
    Configs configs;
    const Dml::ExtensionReference strict = Reference(u".ref", ResolveMarked(UnitPtr()));
    const Dml::ExtensionReference lenient = Reference(u".ref", ResolveMarked(Val(false)));
    const struct
    {
        const char* name;
        std::function<UnitPtr()> object;
        // Holds for the strict resolving reference only; the other two checks in the loop expect
        // true in each case.
        bool strictAccepts;
    } cases[] = {
        {"a key at the path", [] { return Object(u"p", Prop("ref", ForeignKey(Str(u"t")))); }, true},
        {"a plain value at the path", [] { return Object(u"p", Prop("ref", Str(u"t"))); }, true},
        {"nothing at the path", [] { return Object(u"p"); }, false},
    };
    for (const auto& c : cases)
    {
        const UnitPtr object = c.object();
        // The strict reference needs some unit at .ref, and a plain value does as well as a key.
        // The lenient reference and the counting configuration accept even the object that has no
        // ref.
        EXPECT_EQ(configs.resolve->IsValidParent(*object, strict), c.strictAccepts) << c.name;
        EXPECT_TRUE(configs.resolve->IsValidParent(*object, lenient)) << c.name;
        EXPECT_TRUE(configs.count->IsValidParent(*object, strict)) << c.name;
    }
}

TEST(ExtensionConfigTest, ARequestAcceptsOnlyParentsThatEveryReferenceAccepts)
{
    Configs configs;
    boost::shared_ptr<Dml::ExtensionReferences> references(new Dml::ExtensionReferences);
    references->push_back(Reference(u".first", ResolveMarked(UnitPtr())));
    references->push_back(Reference(u".second", ResolveMarked(UnitPtr())));
    const Dml::ExtensionRequest request(configs.resolve, SharedUnit(), references);

    // Both references are strict, so a parent needs both properties. The two refusals below leave
    // out one each, which shows that neither the first nor the last reference decides alone.
    EXPECT_TRUE(request.IsValidParent(*Object(u"p", Prop("first", Str(u"a")), Prop("second", Str(u"b")))));
    EXPECT_FALSE(request.IsValidParent(*Object(u"p", Prop("first", Str(u"a")))));
    EXPECT_FALSE(request.IsValidParent(*Object(u"p", Prop("second", Str(u"b")))));

    // With an empty list there is no reference to refuse, so an object with nothing but its ID is
    // valid.
    const Dml::ExtensionRequest none(configs.resolve, SharedUnit(), boost::make_shared<Dml::ExtensionReferences>());
    EXPECT_TRUE(none.IsValidParent(*Object(u"p")));
}

TEST(ExtensionConfigTest, TraitNamesAndServices)
{
    Configs configs;
    EXPECT_TRUE(configs.resolve->GetTraitName() == Por::PropertyName("ResolveAttach"));
    EXPECT_TRUE(configs.count->GetTraitName() == Por::PropertyName("Count"));
    // Addresses are compared: the configuration must hand back the very office or factory it was
    // given, not an equal one.
    EXPECT_EQ(&configs.resolve->GetPostOffice(), &configs.office);
    EXPECT_EQ(&configs.count->GetUnitFactory(), &Factory());
}

TEST(ExtensionConfigTest, ReferenceUnitsAreCopiesOfTheMarkedUnitOrOfTheCountingSelection)
{
    Configs configs;
    const SharedUnit selection = Share(Comp(Prop("name", Str(u"n")),
        Prop("owner", Comp(Prop("ref", With(ForeignKey(Nil()), "ResolveAttach", With(Comp(), "Strict", Val(false)))))),
        Prop("children", With(Nil(), "Count", Comp(Prop("parent", With(Nil(), "ObjectIDPlaceholder", Nil())))))));

    // Resolving returns the marked unit whole, with its ForeignKey and ResolveAttach traits, so
    // the strictness can still be read from the copy.
    const boost::shared_ptr<Por::Construction::Unit> marked =
        configs.resolve->MakeReferenceUnit(selection, u".owner.ref", Factory());
    const UnitPtr expectedMarked = With(ForeignKey(Nil()), "ResolveAttach", With(Comp(), "Strict", Val(false)));
    EXPECT_UNIT(expectedMarked.get(), marked.get());
    EXPECT_FALSE(Dml::ResolveAttachConfig::IsStrict(*marked));

    // Counting returns what stands inside the Count trait, the selection of the children to count,
    // without the nil unit that carries the trait.
    const boost::shared_ptr<Por::Construction::Unit> counting =
        configs.count->MakeReferenceUnit(selection, u".children", Factory());
    const UnitPtr expectedCounting = Comp(Prop("parent", With(Nil(), "ObjectIDPlaceholder", Nil())));
    EXPECT_UNIT(expectedCounting.get(), counting.get());
}

TEST(ExtensionConfigTest, ReferenceUnitFailures)
{
    Configs configs;
    // Each property is wrong in its own way for one row of the table: "plain" lacks the trait,
    // "twice" has it two times, and the other two put a properly marked unit inside an array.
    const SharedUnit selection = Share(
        Comp(Prop("plain", Nil()), Prop("twice", With(With(Nil(), "Count", Comp()), "Count", Comp(Prop("x", Nil())))),
            Prop("list", Arr(With(Comp(Prop("id", Nil())), "Count", Comp()))),
            Prop("inList", Arr(Comp(Prop("ref", With(Nil(), "ResolveAttach", Comp())))))));
    const struct
    {
        const char* name;
        // Borrowed from configs, which lives until the end of the test.
        const Dml::ExtensionConfig* config;
        Common::WString path;
        std::uint32_t code;
    } cases[] = {
        {"no unit at the path", configs.resolve.get(), u".missing", 0xFA001B},
        {"no Count on the unit", configs.count.get(), u".plain", 0xFA001D},
        {"two Count on the unit", configs.count.get(), u".twice", 0xFA001C},
        {"counting an array element", configs.count.get(), u".list.0", 0xFC0001},
        {"resolving inside an array element", configs.resolve.get(), u".inList.0.ref", 0xFC0001},
    };
    for (const auto& c : cases)
    {
        const Common::Error error =
            TestSupport::ThrownError([&] { c.config->MakeReferenceUnit(selection, c.path, Factory()); });
        EXPECT_EQ(error.GetCode(), c.code) << c.name;
        // The array rows also check the message. It quotes the whole reference path, so
        // .inList.0.ref is named in full although the element is only a step in the middle.
        if (c.code == 0xFC0001)
        {
            EXPECT_EQ(error.GetNumberParameter("TraceLevel"), 1U) << c.name;
            EXPECT_THAT(error,
                TestSupport::CatalogueMessageIs(
                    u"DML EXTENSIONS Reference path '" + c.path + u"' goes through an array element."));
        }
    }
}

TEST(ExtensionConfigTest, ChildHoldersOfTheConfigurationsKind)
{
    Configs configs;
    boost::shared_ptr<Dml::ExtensionReferences> references(new Dml::ExtensionReferences);
    references->push_back(Reference(u".ref", ResolveMarked(UnitPtr())));
    // Both requests share one reference list, so the kind of holder and branch can come only from
    // the configuration, not from the ResolveAttach mark on the reference.
    const Dml::ExtensionRequest resolve(configs.resolve, SharedUnit(), references);
    const Dml::ExtensionRequest count(configs.count, SharedUnit(), references);

    const boost::shared_ptr<Dml::ChildHolder> resolving =
        resolve.MakeChildHolder(ShareMutable(Object(u"p", Prop("ref", ForeignKey(Str(u"t"))))));
    EXPECT_TRUE(dynamic_cast<Dml::ResolveAttachChildHolder*>(resolving.get()));
    // One reference gives one branch.
    ASSERT_EQ(resolving->GetBranches().size(), 1U);
    EXPECT_TRUE(dynamic_cast<Dml::ChildBranchResolverHolder*>(resolving->GetBranches()[0].get()));
    // The key object is the bare ID value with its PrimaryKey trait, not an object with an ID
    // property around it.
    EXPECT_UNIT(PrimaryKey(Str(u"p")).get(), resolving->GetKeyObject());

    // This parent has no ref, and the counting branch is made all the same.
    const boost::shared_ptr<Dml::ChildHolder> counting = count.MakeChildHolder(ShareMutable(Object(u"p")));
    EXPECT_TRUE(dynamic_cast<Dml::CounterChildHolder*>(counting.get()));
    ASSERT_EQ(counting->GetBranches().size(), 1U);
    EXPECT_TRUE(dynamic_cast<Dml::ChildBranchCounterHolder*>(counting->GetBranches()[0].get()));

    // Without a property marked as primary key the parent cannot be identified, so making the
    // holder throws.
    EXPECT_EQ(TestSupport::CodeOf([&] { resolve.MakeChildHolder(ShareMutable(Comp(Prop("ref", Str(u"t"))))); }),
        Dml::kObjectIdentificationNotFoundCode);
    EXPECT_EQ(configs.office.GetRequestCount(), 0U) << "making holders requests nothing";
}
