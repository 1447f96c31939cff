#include "por/ViewDecorators.h"

#include "por/ModuleError.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "PrintedUnits.h"
#include "UnitSamples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using namespace Samples;

    // "name" or "name=value" per trait, as a processor sees them; stops
    // after `stopAfter` items.
    class TraitRecorder : public Por::ItemProcessor<const Por::View::Trait>
    {
    public:
        explicit TraitRecorder(std::size_t stopAfter = 1000) : m_stopAfter(stopAfter) {}

        bool Process(const Por::View::Trait& trait) override
        {
            std::string text = trait.GetName().GetText();
            const std::string printed = Printed(trait.GetValue());
            text += printed == " Root (NIL)\n" ? "" : "=" + printed.substr(6, printed.size() - 7);
            seen.push_back(text);
            return seen.size() >= m_stopAfter;
        }

        std::vector<std::string> seen;

    private:
        std::size_t m_stopAfter;
    };

    class PropertyRecorder : public Por::ItemProcessor<const Por::View::Property>
    {
    public:
        explicit PropertyRecorder(std::size_t stopAfter = 1000) : m_stopAfter(stopAfter) {}

        bool Process(const Por::View::Property& property) override
        {
            seen.push_back(property.GetName().GetText());
            return seen.size() >= m_stopAfter;
        }

        std::vector<std::string> seen;

    private:
        std::size_t m_stopAfter;
    };

    typedef std::vector<std::string> Names;

    Names Traits(const Por::View::Unit& unit, std::size_t stopAfter = 1000)
    {
        TraitRecorder recorder(stopAfter);
        unit.GetTraits().Enumerate(recorder);
        return recorder.seen;
    }

    Names Found(const Por::View::Unit& unit, const Por::PropertyName& name)
    {
        TraitRecorder recorder;
        unit.GetTraits().Find(name, recorder);
        return recorder.seen;
    }

    Names Properties(const Por::View::CompositeValue& composite, std::size_t stopAfter = 1000)
    {
        PropertyRecorder recorder(stopAfter);
        composite.Enumerate(recorder);
        return recorder.seen;
    }

    // Hands a reader's composite value to a callback.
    template <class F>
    void WithComposite(const Por::View::Unit& unit, F f)
    {
        struct Reader : Por::View::NullVisitor
        {
            using Por::View::NullVisitor::Visit;
            explicit Reader(F& f) : m_f(f) {}
            void Visit(const Por::View::CompositeValue& value) override { m_f(value); }
            F& m_f;
        } reader(f);
        unit.Accept(reader);
    }

    Names ShownProperties(const Por::View::Unit& unit, std::size_t stopAfter = 1000)
    {
        Names names;
        WithComposite(unit, [&](const Por::View::CompositeValue& value) { names = Properties(value, stopAfter); });
        return names;
    }

    TEST(ViewDecoratorsTest, SievesHideOrKeepOneName)
    {
        const UnitPtr inner =
            With(With(With(Comp(Prop("p", With(Val(1U), "PackedDiff", Nil()))), "A", Nil()), "PackedDiff", Val(2U)),
                "Z", Nil());
        const std::string before = Printed(*inner);

        const Por::View::ExcludeTraitUnit excluded(*inner, "PackedDiff");
        EXPECT_EQ(Traits(excluded), (Names{"A", "Z"}));
        EXPECT_TRUE(Found(excluded, "PackedDiff").empty());
        EXPECT_EQ(Found(excluded, "Z"), Names{"Z"});
        EXPECT_EQ(Printed(*Por::Util::CopyUnitValue(excluded, Factory())),
            Printed(*Por::Util::CopyUnitValue(*inner, Factory())));

        const Por::View::SieveTraitsUnit kept(*inner, "PackedDiff", false);
        EXPECT_EQ(Traits(kept), Names{"PackedDiff=(m) = 2"});
        EXPECT_TRUE(Found(kept, "A").empty());

        const Por::View::DelegatingUnit delegating(*inner);
        const Por::View::DelegatingUnit copied(delegating);
        EXPECT_EQ(Printed(copied), before);
        EXPECT_EQ(Printed(*inner), before);
    }

    TEST(ViewDecoratorsTest, AddedNilTraitTakesItsSortedPlace)
    {
        const UnitPtr az = With(With(Val(1U), "A", Nil()), "Z", Nil());
        const Por::View::AddNilTraitUnit added(*az, "M");
        EXPECT_EQ(Traits(added), (Names{"A", "M", "Z"}));
        EXPECT_EQ(Found(added, "M"), Names{"M"});
        EXPECT_EQ(Found(added, "A"), Names{"A"});
        EXPECT_EQ(Traits(added, 1), Names{"A"});
        EXPECT_EQ(Traits(added, 2), (Names{"A", "M"}));

        const UnitPtr valued = With(Val(1U), "M", Val(5U));
        EXPECT_EQ(Traits(Por::View::AddNilTraitUnit(*valued, "M")), (Names{"M", "M=(m) = 5"}));
        EXPECT_EQ(Found(Por::View::AddNilTraitUnit(*valued, "M"), "M"), (Names{"M", "M=(m) = 5"}));

        const UnitPtr already = With(Val(1U), "M", Nil());
        EXPECT_EQ(Traits(Por::View::AddNilTraitUnit(*already, "M")), Names{"M"});

        const UnitPtr bare = Val(1U);
        EXPECT_EQ(Traits(Por::View::AddNilTraitUnit(*bare, "M")), Names{"M"});
        EXPECT_EQ(Traits(Por::View::AddNilTraitUnit(*With(Val(1U), "A", Nil()), "B")), (Names{"A", "B"}));
        EXPECT_EQ(Printed(*az), " Root (m) = 1\n   [A (NIL)]\n   [Z (NIL)]\n");
    }

    TEST(ViewDecoratorsTest, ReplacedTraitShowsANilOfTheNewName)
    {
        const UnitPtr keyed = With(With(Comp(), "Is", Str(u"x")), "PrimaryKey", Comp(Prop("id", Val(1U))));
        const Por::View::ReplaceTraitUnit replaced(*keyed, "PrimaryKey", "ForeignKey");
        EXPECT_EQ(Traits(replaced), (Names{"ForeignKey", "Is=(Common::String) = x"}));
        EXPECT_TRUE(Found(replaced, "PrimaryKey").empty());
        EXPECT_EQ(Found(replaced, "ForeignKey"), Names{"ForeignKey"});
        EXPECT_TRUE(Por::Util::HasTrait(*keyed, "PrimaryKey"));
    }

    TEST(ViewDecoratorsTest, ReplacedPropertyTakesItsSortedPlace)
    {
        const UnitPtr stamp = Val(7ULL);
        struct Row
        {
            std::vector<const char*> names;
            Names shown;
        };
        const Row rows[] = {
            {{"Id", "Name"}, {"DmlTimeStamp", "Id", "Name"}},
            {{"Alpha", "Beta"}, {"Alpha", "Beta", "DmlTimeStamp"}},
            {{"Alpha", "DmlTimeStamp", "Name"}, {"Alpha", "DmlTimeStamp", "Name"}},
            {{}, {"DmlTimeStamp"}},
        };
        for (const Row& row : rows)
        {
            UnitPtr inner = With(Comp(), "Is", Nil());
            for (const char* name : row.names)
                AddProperty(*inner, Prop(Por::PropertyName(Common::WidenCString(name)), Str(u"old")));
            const std::string before = Printed(*inner);
            const Por::View::PropertyReplacingUnitDecorator decorated(*inner, "DmlTimeStamp", *stamp);
            EXPECT_EQ(ShownProperties(decorated), row.shown);
            EXPECT_EQ(Traits(decorated), Names{"Is"});
            for (std::size_t stop = 1; stop <= row.shown.size(); ++stop)
                EXPECT_EQ(ShownProperties(decorated, stop), Names(row.shown.begin(), row.shown.begin() + stop));
            EXPECT_EQ(Printed(*inner), before);
        }

        const UnitPtr inner = Comp(Prop("DmlTimeStamp", Val(1ULL)), Prop("Id", Val(2U)));
        const Por::View::PropertyReplacingUnitDecorator decorated(*inner, "DmlTimeStamp", *stamp);
        EXPECT_EQ(Printed(decorated), " Root (Composite)\n   DmlTimeStamp (y) = 7\n   Id (m) = 2\n");
        WithComposite(decorated, [&](const Por::View::CompositeValue& value) {
            PropertyRecorder recorder;
            EXPECT_TRUE(value.Find("DmlTimeStamp", recorder));
            EXPECT_TRUE(value.Find("Id", recorder));
            EXPECT_FALSE(value.Find("Missing", recorder));
            EXPECT_EQ(recorder.seen, (Names{"DmlTimeStamp", "Id"}));
        });

        const UnitPtr text = Str(u"x");
        const Por::View::PropertyReplacingUnitDecorator overText(*text, "DmlTimeStamp", *stamp);
        try
        {
            Printed(overText);
            ADD_FAILURE() << "no error";
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(error.GetCode(), Por::kTypeMismatchCode);
            EXPECT_NE(error.GetMessage().find(u"'composite', actual object type is 'string'"), Common::WString::npos);
        }
    }

    TEST(ViewDecoratorsTest, RemovedPropertyIsHidden)
    {
        const UnitPtr inner =
            With(Comp(Prop("Name", Val(1U)), Prop("Secret", Str(u"pw")), Prop("Z", Val(2U))), "T", Nil());
        const Por::View::PropertyRemovingUnitDecorator decorated(*inner, "Secret");
        EXPECT_EQ(ShownProperties(decorated), (Names{"Name", "Z"}));
        EXPECT_EQ(ShownProperties(decorated, 1), Names{"Name"});
        WithComposite(decorated, [&](const Por::View::CompositeValue& value) {
            PropertyRecorder recorder;
            EXPECT_FALSE(value.Find("Secret", recorder));
            EXPECT_TRUE(value.Find("Z", recorder));
            EXPECT_EQ(recorder.seen, Names{"Z"});
        });
        EXPECT_EQ(Traits(decorated), Names{"T"});
        EXPECT_TRUE(Por::Util::ContainsProperty(*inner, "Secret"));

        const UnitPtr array = Arr(Val(1U), Comp(Prop("Secret", Nil())));
        EXPECT_EQ(Printed(Por::View::PropertyRemovingUnitDecorator(*array, "Secret")), Printed(*array));
    }

    TEST(ViewDecoratorsTest, ChangesToTheInnerUnitShowThrough)
    {
        UnitPtr inner = Comp(Prop("a", Val(1U)));
        const Por::View::AddNilTraitUnit added(*inner, "M");
        const Por::View::PropertyRemovingUnitDecorator removed(*inner, "a");
        Por::Util::AddNilTrait(*inner, "A", Factory());
        AddProperty(*inner, Prop("b", Val(2U)));
        EXPECT_EQ(Traits(added), (Names{"A", "M"}));
        EXPECT_EQ(ShownProperties(removed), Names{"b"});
    }
}
