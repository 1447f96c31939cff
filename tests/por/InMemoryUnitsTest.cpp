/*
 * Builds in-memory units through the factory and the sample helpers, changes them through their
 * writable interfaces and reads them back through the view interfaces. Reading mostly goes through
 * Recorder, which turns each visited unit, trait or property into a short string such as "a=2", so
 * that one comparison with an expected list checks content, order and stopping point together. The
 * remaining tests cover refusals, which must throw a ModuleError with a given code, and failed
 * allocations, after which the containers must still hold what they held. Each test builds its own
 * units, and the order of the steps inside a test matters, because later expectations rest on
 * earlier changes.
 */
#include "UnitDoubles.h"
#include "UnitSamples.h"

#include "por/InMemoryUnits.h"
#include "por/ModuleError.h"
#include "por/TypedAccess.h"
#include "por/ValueTypeIndex.h"
#include "por/ops/UnitEquality.h"

#include "support/AllocationFailure.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Samples;
using Por::PropertyName;
using Por::Util::GetUnitValue;

namespace
{
    using TestSupport::ErrorIs;
    using TestSupport::LineTagIs;
    using TestSupport::ThrownError;
    using TestSupport::TraceLevelRecordIs;

    // Records the 32-bit values of the units or traits it is given; stops at `stopAt`.
    template <class Item>
    class Recorder : public Por::ItemProcessor<Item>
    {
    public:
        // The default limit lies far above the size of the containers used here, so they are read
        // to their end. A limit of 0 acts like 1, because the count is compared after the first
        // item has been stored.
        explicit Recorder(std::size_t stopAt = 1000) : m_stopAt(stopAt) {}

        // The item is stored before the limit is tested, so the item that ends the visit is
        // recorded too. With a limit of 2, the first call answers false, the second answers true,
        // and both items are in the list.
        bool Process(Item& item) override
        {
            m_seen.push_back(Describe(item));
            return m_seen.size() >= m_stopAt;
        }

        std::vector<std::string> m_seen;

    private:
        // Text, nil and double are told apart by kind. Whatever is left is read as a 32-bit
        // unsigned value without another check, so units given to a Recorder must be of one of
        // these four kinds.
        static std::string Value(const Por::View::Unit& unit)
        {
            if (Por::Util::GetValueTypeIndex(unit) == Por::Kind::String)
            {
                const Common::WString& text = GetUnitValue<Common::WString>(unit);
                // Each 16-bit character is narrowed to one char, which keeps ASCII text intact but
                // would lose the upper half of other characters. Values compared through a
                // Recorder therefore have to be ASCII.
                return std::string(text.begin(), text.end());
            }
            if (Por::Util::GetValueTypeIndex(unit) == Por::Kind::Nil)
                return "nil";
            // std::to_string writes six decimals, so 5.0 becomes "5.000000". It also keeps the
            // sign of a zero, which lets a test see whether 0.0 or -0.0 was stored.
            if (Por::Util::GetValueTypeIndex(unit) == Por::Kind::Double)
                return std::to_string(GetUnitValue<double>(unit));
            return std::to_string(GetUnitValue<std::uint32_t>(unit));
        }
        // Process calls Describe with whatever Item it has, and overload resolution picks the
        // form: a bare value for units, "name=value" for traits and properties. Traits carried by
        // the value itself do not show up in the text.
        static std::string Describe(const Por::View::Unit& unit) { return Value(unit); }
        static std::string Describe(const Por::View::Trait& trait)
        {
            return std::string(trait.GetName().GetText()) + "=" + Value(trait.GetValue());
        }
        static std::string Describe(const Por::View::Property& property)
        {
            return std::string(property.GetName().GetText()) + "=" + Value(property.GetUnit());
        }

        std::size_t m_stopAt;
    };

    typedef std::vector<std::string> Seen;

    Seen Traits(const Por::View::Unit& unit)
    {
        Recorder<const Por::View::Trait> recorder;
        unit.GetTraits().Enumerate(recorder);
        return recorder.m_seen;
    }

    Seen Elements(const Por::View::ArrayValue& array)
    {
        Recorder<const Por::View::Unit> recorder;
        array.Enumerate(recorder);
        return recorder.m_seen;
    }

    Seen Properties(const Por::View::CompositeValue& composite)
    {
        Recorder<const Por::View::Property> recorder;
        composite.Enumerate(recorder);
        return recorder.m_seen;
    }

    // Builds a unit from the first value, then overwrites it with the second. The kind is asked
    // for again after the write, so a write that turned the unit into another kind would be
    // noticed. A new unit must also start without traits.
    template <class T>
    void CheckScalarOrComplexKind(const T& first, const T& second, std::uint32_t kind)
    {
        UnitPtr unit(Factory().CreateValue(first));
        EXPECT_EQ(Por::Util::GetValueTypeIndex(*unit), kind);
        EXPECT_EQ(Por::InMemoryKindOf(*unit), kind);
        EXPECT_TRUE(GetUnitValue<T>(*unit) == first);
        EXPECT_TRUE(Traits(*unit).empty());
        Por::Util::SetUnitValue<T>(*unit, second);
        EXPECT_TRUE(GetUnitValue<T>(*unit) == second);
        EXPECT_EQ(Por::Util::GetValueTypeIndex(*unit), kind);
    }

    Por::Guid MakeGuid(std::uint32_t data1, unsigned char last)
    {
        // The empty braces zero the remaining fields, so two results differ only in the two places
        // that are passed in.
        Por::Guid guid = {};
        guid.Data1 = data1;
        guid.Data4[7] = last;
        return guid;
    }
}

// Where a type has limits, the pairs use them, for example -128 and 127 for signed char. A value
// stored in too narrow a type or with the wrong signedness would not compare equal when read back.
TEST(InMemoryUnitsTest, EveryValueKindIsBuiltReadAndRewritten)
{
    CheckScalarOrComplexKind<bool>(true, false, Por::Kind::Bool);
    CheckScalarOrComplexKind<unsigned char>(255, 7, Por::Kind::UInt8);
    CheckScalarOrComplexKind<signed char>(-128, 127, Por::Kind::Int8);
    CheckScalarOrComplexKind<unsigned short>(65535, 1, Por::Kind::UInt16);
    CheckScalarOrComplexKind<short>(-32768, 32767, Por::Kind::Int16);
    CheckScalarOrComplexKind<std::uint32_t>(0xFFFFFFFFU, 5, Por::Kind::UInt32);
    // The minimum is written as a subtraction because 2147483648 does not fit a 32-bit int, so
    // negating that literal would give an expression of a wider type. The 64-bit minimum below is
    // formed in the same way.
    CheckScalarOrComplexKind<std::int32_t>(-2147483647 - 1, 9, Por::Kind::Int32);
    CheckScalarOrComplexKind<unsigned long long>(0xFFFFFFFFFFFFFFFFULL, 3, Por::Kind::UInt64);
    CheckScalarOrComplexKind<long long>(-9223372036854775807LL - 1, 4, Por::Kind::Int64);
    CheckScalarOrComplexKind<double>(-0.5, 1e300, Por::Kind::Double);
    // The zero byte comes first, so a copy that took the bytes for zero-terminated text would lose
    // all of them.
    CheckScalarOrComplexKind<Por::ByteVector>(Por::ByteVector{0, 255, 7}, Por::ByteVector(), Por::Kind::Bytes);
    CheckScalarOrComplexKind<Por::Guid>(MakeGuid(1, 2), MakeGuid(3, 4), Por::Kind::Guid);
    CheckScalarOrComplexKind<Common::WString>(u"\u0416text", u"", Por::Kind::String);

    // Errors are compared by code here and not as whole objects, so they do not go through the
    // helper used above.
    UnitPtr error(Factory().CreateValue(Common::Error(0x55, 0xFA0001, u"first")));
    EXPECT_EQ(Por::Util::GetValueTypeIndex(*error), Por::Kind::Error);
    EXPECT_EQ(GetUnitValue<Common::Error>(*error).GetCode(), 0xFA0001U);
    Por::Util::SetUnitValue(*error, Common::Error(0x56, 0xFA0002, u"second"));
    EXPECT_EQ(GetUnitValue<Common::Error>(*error).GetCode(), 0xFA0002U);

    EXPECT_EQ(Por::Util::GetValueTypeIndex(*Nil()), Por::Kind::Nil);
    EXPECT_EQ(Por::Util::GetValueTypeIndex(*Arr()), Por::Kind::Array);
    EXPECT_EQ(Por::Util::GetValueTypeIndex(*Comp()), Por::Kind::Composite);

    // The kind read off an in-memory unit's type, and none for another implementation.
    EXPECT_EQ(Por::InMemoryKindOf(*error), Por::Kind::Error);
    EXPECT_EQ(Por::InMemoryKindOf(*Nil()), Por::Kind::Nil);
    EXPECT_EQ(Por::InMemoryKindOf(*Arr()), Por::Kind::Array);
    EXPECT_EQ(Por::InMemoryKindOf(*Comp()), Por::Kind::Composite);
    const UnitPtr array(Arr());
    EXPECT_EQ(Por::InMemoryKindOf(Doubles::ForwardingUnit(*array)), Por::Kind::None);
}

TEST(InMemoryUnitsTest, ErrorUnitKeepsItsValueWhenTheSourceChainChanges)
{
    Common::Error source(0x77, 0xFA0001, u"outer");
    UnitPtr unit(Factory().CreateValue(source));
    // The sub-error is attached after the unit was built. If the unit shared the record of its
    // source, the held error would now show a cause as well, and the IsEmpty check below would
    // fail.
    source.SetSubError(Common::Error(0x78, 0xFA0002, u"cause"));
    const Common::Error& held = GetUnitValue<Common::Error>(*unit);
    EXPECT_EQ(held.GetCode(), 0xFA0001U);
    EXPECT_EQ(held.GetMessage(), u"outer");
    EXPECT_TRUE(held.GetSubError().IsEmpty());

    Common::Error chain(0x79, 0xFA000C, u"merge");
    chain.SetSubError(Common::Error(0x7A, 0xFA0001, u"inner"));
    UnitPtr copied(Factory().CreateValue(chain));
    const Common::Error& copy = GetUnitValue<Common::Error>(*copied);
    // The records must differ at both levels. A copy of the outer record alone would pass the
    // first check and still share the inner error with the source.
    EXPECT_NE(copy.GetRecord(), chain.GetRecord());
    EXPECT_NE(copy.GetSubError().GetRecord(), chain.GetSubError().GetRecord());
    EXPECT_EQ(copy.GetMessage(), u"merge");
    EXPECT_EQ(copy.GetLineTag(), 0x79U);
    EXPECT_EQ(copy.GetSubError().GetCode(), 0xFA0001U);

    // An empty error is a legal value: it is stored and comes back empty.
    UnitPtr empty(Factory().CreateValue(Common::Error()));
    EXPECT_TRUE(GetUnitValue<Common::Error>(*empty).IsEmpty());
}

// Traits may repeat a name as long as their values differ, unlike the properties of a composite,
// where a name occurs once.
TEST(InMemoryUnitsTest, TraitsAreSortedByNameThenValueWithoutDuplicates)
{
    UnitPtr unit(Nil());
    unit = With(unit, "Is", Str(u"b"));
    unit = With(unit, "Is", Str(u"a"));
    unit = With(unit, "Is", Str(u"a"));
    unit = With(unit, "A", Val(std::uint32_t(2)));
    unit = With(unit, "Z", Val(std::uint32_t(1)));
    unit = With(unit, "A", Val(std::uint32_t(1)));
    // Six traits were added and five remain, because the second "Is" with "a" equals one already
    // held. The two "A" traits come out as 1 and 2 although 2 was added first.
    EXPECT_EQ(Traits(*unit), (Seen{"A=1", "A=2", "Is=a", "Is=b", "Z=1"}));

    Recorder<const Por::View::Trait> ofIs;
    unit->GetTraits().Find("Is", ofIs);
    EXPECT_EQ(ofIs.m_seen, (Seen{"Is=a", "Is=b"}));
    // With a limit of 1 the recorder answers true at "A=1", and Find must not go on to "A=2".
    Recorder<const Por::View::Trait> firstOnly(1);
    unit->GetTraits().Find("A", firstOnly);
    EXPECT_EQ(firstOnly.m_seen, (Seen{"A=1"}));
    Recorder<const Por::View::Trait> none;
    unit->GetTraits().Find("B", none);
    EXPECT_TRUE(none.m_seen.empty());
    Recorder<const Por::View::Trait> stopping(2);
    unit->GetTraits().Enumerate(stopping);
    EXPECT_EQ(stopping.m_seen, (Seen{"A=1", "A=2"}));

    // Removing by name takes out both "Is" traits at once, and a name that is not there is passed
    // over without an error.
    unit->GetTraits().Remove("Is");
    unit->GetTraits().Remove("Missing");
    EXPECT_EQ(Traits(*unit), (Seen{"A=1", "A=2", "Z=1"}));
}

// The first value carries a trait of its own, the other two are plain, so the third is a duplicate
// of the second alone. The Recorder prints both survivors as "T=1", and the proof lies in there
// being two entries rather than one or three.
TEST(InMemoryUnitsTest, TraitValuesDifferingOnlyInTheirOwnTraitsAreBothKept)
{
    UnitPtr unit(Nil());
    unit = With(unit, "T", With(Val(std::uint32_t(1)), "Inner", Nil()));
    unit = With(unit, "T", Val(std::uint32_t(1)));
    unit = With(unit, "T", Val(std::uint32_t(1)));
    EXPECT_EQ(Traits(*unit), (Seen{"T=1", "T=1"}));
}

// A comparison that used plain < would find NaN neither below nor above 5.0, take the two for
// equal and drop one as a duplicate. The expected order puts NaN after the numbers and keeps it
// once, although it was added twice.
TEST(InMemoryUnitsTest, NanTraitsDoNotSwallowOtherDoubles)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    UnitPtr unit(Nil());
    unit = With(unit, "T", Val(nan));
    unit = With(unit, "T", Val(5.0));
    unit = With(unit, "T", Val(-1.0));
    unit = With(unit, "T", Val(nan));
    // The two zeros compare equal, so the one added second is dropped. As -0.0 goes in first, the
    // list must show "-0.000000".
    unit = With(unit, "T", Val(-0.0));
    unit = With(unit, "T", Val(0.0));
    EXPECT_EQ(Traits(*unit), (Seen{"T=-1.000000", "T=-0.000000", "T=5.000000", "T=nan"}));
}

TEST(InMemoryUnitsTest, CompositePropertiesAreUniqueAndSortedByName)
{
    UnitPtr unit(
        Comp(Prop("b", Val(std::uint32_t(1))), Prop("a", Val(std::uint32_t(2))), Prop("c", Val(std::uint32_t(3)))));
    Por::Construction::CompositeValue& composite = CompositeOf(*unit);
    EXPECT_EQ(Properties(composite), (Seen{"a=2", "b=1", "c=3"}));

    // Adding a name that is already present replaces its property in place: "b" changes from 1 to
    // 9 and the composite still has three entries.
    composite.Add(Prop("b", Val(std::uint32_t(9))));
    EXPECT_EQ(Properties(composite), (Seen{"a=2", "b=9", "c=3"}));

    Recorder<const Por::View::Property> missing;
    // The cast makes the call go through the read-only interface, whose Find takes a processor of
    // const properties.
    EXPECT_FALSE(static_cast<const Por::View::CompositeValue&>(composite).Find("x", missing));
    EXPECT_TRUE(missing.m_seen.empty());
    // This recorder answers true at its first item, while Rewriter in the next test answers false,
    // and Find returns true for both. Its result says whether the name was found, not what the
    // processor answered.
    Recorder<const Por::View::Property> refusing(0);
    EXPECT_TRUE(static_cast<const Por::View::CompositeValue&>(composite).Find("c", refusing));
    EXPECT_EQ(refusing.m_seen, (Seen{"c=3"}));
    Recorder<const Por::View::Property> stopping(1);
    composite.Enumerate(static_cast<Por::ItemProcessor<const Por::View::Property>&>(stopping));
    EXPECT_EQ(stopping.m_seen, (Seen{"a=2"}));

    composite.Remove("a");
    composite.Remove("missing");
    EXPECT_EQ(Properties(composite), (Seen{"b=9", "c=3"}));
}

TEST(InMemoryUnitsTest, WritableFindsHandTheWritableProperty)
{
    class Rewriter : public Por::ItemProcessor<Por::Modification::Property>
    {
    public:
        bool Process(Por::Modification::Property& property) override
        {
            // The new value has the type the unit was built with, 32-bit unsigned, so the kind
            // stays as it was. The change is made inside the callback and is visible once Find has
            // returned.
            Por::Util::SetUnitValue(property.GetUnit(), std::uint32_t(42));
            return false;
        }
    } rewriter;
    UnitPtr unit(Comp(Prop("n", Val(std::uint32_t(1)))));
    Por::Modification::CompositeValue& composite = CompositeOf(*unit);
    EXPECT_TRUE(composite.Find("n", rewriter));
    EXPECT_EQ(Properties(composite), (Seen{"n=42"}));
}

// The line tag tells which check refused the pointer: creating a property, creating a trait,
// adding a trait and adding a property each have their own. The array insertions further down are
// compared by code alone.
TEST(InMemoryUnitsTest, EmptyPointersAreRefusedWithTheirLineTags)
{
    UnitPtr composite(Comp());
    UnitPtr array(Arr());
    Por::Construction::ArrayValue& elements = ArrayOf(*array);
    EXPECT_THAT(ThrownError<Por::ModuleError>([&] { Factory().CreateProperty("p", UnitPtr()); }),
        ErrorIs(Por::kNullUnitCode, LineTagIs(0x8EFE7E9C26B66DB4ULL), TraceLevelRecordIs(1)));
    EXPECT_THAT(ThrownError<Por::ModuleError>([&] { Factory().CreateTrait("t", UnitPtr()); }),
        ErrorIs(Por::kNullUnitCode, LineTagIs(0x745F8494F2497F11ULL), TraceLevelRecordIs(1)));
    EXPECT_THAT(ThrownError<Por::ModuleError>([&] { composite->GetTraits().Add(std::auto_ptr<Por::View::Trait>()); }),
        ErrorIs(Por::kNullUnitCode, LineTagIs(0x5CD0989439B91C3DULL), TraceLevelRecordIs(1)));
    EXPECT_THAT(ThrownError<Por::ModuleError>([&] { CompositeOf(*composite).Add(PropertyPtr()); }),
        ErrorIs(Por::kNullUnitCode, LineTagIs(0xFFB2C315D03A8F4CULL), TraceLevelRecordIs(1)));
    // One element has to be present first. Insert needs an index below the size, so on an empty
    // array index 0 would itself be out of range.
    elements.PushBack(Nil());
    for (int operation = 0; operation < 3; ++operation)
    {
        try
        {
            if (operation == 0)
                elements.PushBack(UnitPtr());
            else if (operation == 1)
                elements.PushFront(UnitPtr());
            else
                elements.Insert(0, UnitPtr());
            ADD_FAILURE() << "operation " << operation << " took an empty pointer";
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(error.GetCode(), Por::kNullUnitCode);
        }
    }
    // The size is still the one from before the loop, so a refused insertion leaves no empty slot
    // behind.
    EXPECT_EQ(elements.GetSize(), 1U);
}

// Insert, At and Erase report a bad index with one common tag, while Front and Back on an empty
// array share another. The rule also binds Insert: an index equal to the size is refused, so
// appending has to go through PushBack.
TEST(InMemoryUnitsTest, ArrayIndicesMustBeBelowTheSize)
{
    const std::uint64_t kRangeTag = 0x1D3B96EA4085BF2CULL;
    UnitPtr unit(Arr());
    Por::Construction::ArrayValue& array = ArrayOf(*unit);
    Recorder<const Por::View::Unit> reader;
    const Por::View::ArrayValue& view = array;

    EXPECT_THAT(ThrownError<Por::ModuleError>([&] { array.Insert(0, Val(std::uint32_t(1))); }),
        ErrorIs(Por::kOutOfRangeCode, LineTagIs(kRangeTag), TraceLevelRecordIs(1)));
    // The cast selects the overload that copies from a view, as opposed to the one above that is
    // given an owning pointer. Both check the index in the same way.
    EXPECT_THAT(ThrownError<Por::ModuleError>([&] { array.Insert(0, static_cast<const Por::View::Unit&>(*Nil())); }),
        ErrorIs(Por::kOutOfRangeCode, LineTagIs(kRangeTag), TraceLevelRecordIs(1)));
    EXPECT_THAT(ThrownError<Por::ModuleError>([&] { view.At(0, reader); }),
        ErrorIs(Por::kOutOfRangeCode, LineTagIs(kRangeTag), TraceLevelRecordIs(1)));
    EXPECT_THAT(ThrownError<Por::ModuleError>([&] { array.Erase(0); }),
        ErrorIs(Por::kOutOfRangeCode, LineTagIs(kRangeTag), TraceLevelRecordIs(1)));
    EXPECT_THAT(ThrownError<Por::ModuleError>([&] { view.Front(reader); }),
        ErrorIs(Por::kOutOfRangeCode, LineTagIs(0x1D3B96EA4085BF36ULL), TraceLevelRecordIs(1)));
    EXPECT_THAT(ThrownError<Por::ModuleError>([&] { view.Back(reader); }),
        ErrorIs(Por::kOutOfRangeCode, LineTagIs(0x1D3B96EA4085BF36ULL), TraceLevelRecordIs(1)));
    // The reader was passed to several refused calls, and none of them may have handed it an
    // element.
    EXPECT_TRUE(reader.m_seen.empty());
    // In contrast to Front and Back, popping from an empty array does nothing and does not throw.
    array.PopBack();
    array.PopFront();
    EXPECT_TRUE(array.IsEmpty());

    array.PushBack(Val(std::uint32_t(2)));
    array.PushFront(Val(std::uint32_t(1)));
    array.PushBack(Val(std::uint32_t(4)));
    // The array is 1, 2, 4 at this point. The new element goes in front of the one at index 2,
    // which gives 1, 2, 3, 4.
    array.Insert(2, Val(std::uint32_t(3)));
    EXPECT_EQ(Elements(array), (Seen{"1", "2", "3", "4"}));
    EXPECT_EQ(array.GetSize(), 4U);
    EXPECT_THAT(ThrownError<Por::ModuleError>([&] { view.At(4, reader); }),
        ErrorIs(Por::kOutOfRangeCode, LineTagIs(kRangeTag), TraceLevelRecordIs(1)));
    EXPECT_THAT(ThrownError<Por::ModuleError>([&] { array.Insert(4, Nil()); }),
        ErrorIs(Por::kOutOfRangeCode, LineTagIs(kRangeTag), TraceLevelRecordIs(1)));
    view.At(3, reader);
    view.Front(reader);
    view.Back(reader);
    EXPECT_EQ(reader.m_seen, (Seen{"4", "1", "4"}));

    // Erasing index 1 removes the 2 and leaves 1, 3, 4; PopFront then takes the 1.
    array.Erase(1);
    array.PopFront();
    EXPECT_EQ(Elements(array), (Seen{"3", "4"}));
    array.PopBack();
    EXPECT_EQ(Elements(array), (Seen{"3"}));
    Recorder<const Por::View::Unit> stopping(1);
    array.PushBack(Val(std::uint32_t(5)));
    view.Enumerate(stopping);
    EXPECT_EQ(stopping.m_seen, (Seen{"3"}));
    array.Clear();
    EXPECT_TRUE(array.IsEmpty());
}

TEST(InMemoryUnitsTest, CopyingInsertionsShareNothingWithTheirSource)
{
    UnitPtr source(With(Comp(Prop("n", Val(std::uint32_t(1)))), "T", Str(u"x")));
    UnitPtr unit(Arr(Val(std::uint32_t(0))));
    Por::Modification::ArrayValue& array = ArrayOf(*unit);
    // These overloads take a reference and copy the unit, so the source stays with the test.
    // Starting from the single number, the array becomes [0, s], [s, 0, s] and finally [s, s, 0,
    // s], where s is a copy of the source. That is why the loop further down visits indices 0, 1
    // and 3.
    array.PushBack(*source);
    array.PushFront(*source);
    array.Insert(1, *source);
    ASSERT_EQ(array.GetSize(), 4U);

    class FirstElement : public Por::ItemProcessor<Por::Modification::Unit>
    {
    public:
        // Borrowed from the array, which keeps ownership, so it may be used only while that
        // element is alive.
        Por::Modification::Unit* m_unit = nullptr;
        bool Process(Por::Modification::Unit& unit) override
        {
            m_unit = &unit;
            return true;
        }
    } first;
    array.Front(first);
    ASSERT_NE(first.m_unit, nullptr);
    EXPECT_NE(first.m_unit, static_cast<Por::Modification::Unit*>(source.get()));
    EXPECT_TRUE(Por::Util::UnitsEqual(*first.m_unit, *source));

    // Both a property and a trait of the source change after the copying. The loop then looks for
    // the trait, which a copy sharing its traits with the source would have lost.
    CompositeOf(*source).Add(Prop("n", Val(std::uint32_t(2))));
    source->GetTraits().Remove("T");
    for (std::uint32_t i : {0U, 1U, 3U})
    {
        class Check : public Por::ItemProcessor<const Por::View::Unit>
        {
        public:
            bool Process(const Por::View::Unit& element) override
            {
                EXPECT_EQ(Traits(element), (Seen{"T=x"}));
                return true;
            }
        } check;
        static_cast<const Por::View::ArrayValue&>(array).At(i, check);
    }

    // An element pushed onto its own array is copied before the array changes.
    array.PushBack(*first.m_unit);
    EXPECT_EQ(array.GetSize(), 5U);
}

TEST(InMemoryUnitsTest, FailedAllocationsLeaveUnitsAsTheyWere)
{
    UnitPtr source(With(Comp(Prop("a", Arr(Val(std::uint32_t(1)), Str(u"text"))), Prop("b", Nil())), "T", Nil()));
    UnitPtr target(With(Arr(Nil()), "Kept", Nil()));
    Por::Construction::ArrayValue& array = ArrayOf(*target);
    bool done = false;
    // Each round raises skip by one, so the failure is met at a later step of the copy, until a
    // round gets through. The upper bound keeps the loop finite if PushBack never succeeds, and
    // the assertion after the loop reports that case.
    for (std::size_t skip = 0; !done && skip < 200; ++skip)
    {
        try
        {
            // The injector lives inside the try block, so unwinding destroys it before the handler
            // runs, and the checks there are not exposed to it.
            TestSupport::AllocationFailureInjector failing(skip, 1);
            array.PushBack(*source);
            done = true;
        }
        catch (const std::bad_alloc&)
        {
            EXPECT_EQ(array.GetSize(), 1U);
        }
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(array.GetSize(), 2U);

    UnitPtr composite(Comp(Prop("a", Nil())));
    for (std::size_t skip = 0; skip < 3; ++skip)
    {
        // Built before the injector exists, so creating the property is not part of the
        // experiment. Each round needs a new one, because Add may have taken over the previous
        // one.
        PropertyPtr property(Prop("b", Nil()));
        try
        {
            TestSupport::AllocationFailureInjector failing(skip, 1);
            CompositeOf(*composite).Add(property);
            composite->GetTraits().Add(Factory().CreateTrait("t", Nil()));
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    // Whichever step failed in a round, "a" must still be there, and "b" must have been added by
    // one of the rounds. Adding "b" again replaces it, so the count is 2 and not more.
    EXPECT_EQ(Properties(CompositeOf(*composite)).size(), 2U);
}

TEST(InMemoryUnitsTest, NilTraitHolderPresentsANilValue)
{
    // The holder is created directly, without the factory, and its name is given as 16-bit text
    // but read back as narrow text.
    const Por::NilTraitHolder trait(PropertyName(u"Marker"));
    EXPECT_STREQ(trait.GetName().GetText(), "Marker");
    EXPECT_EQ(Por::Util::GetValueTypeIndex(trait.GetValue()), Por::Kind::Nil);
    EXPECT_TRUE(Traits(trait.GetValue()).empty());
}

TEST(InMemoryUnitsTest, DefaultFactoryIsOneObjectAndCreateMakesNewOnes)
{
    EXPECT_EQ(&Por::Construction::GetDefaultUnitFactory(), &Por::Construction::GetDefaultUnitFactory());
    std::auto_ptr<Por::Construction::UnitFactory> first(Por::Construction::InMemoryUnitFactory::Create());
    std::auto_ptr<Por::Construction::UnitFactory> second(Por::Construction::InMemoryUnitFactory::Create());
    // Both factories are still alive here, so different addresses do mean different objects and
    // not memory used a second time.
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first.get(), &Por::Construction::GetDefaultUnitFactory());
}

// Lookups by names that share the stored names' text and by names with text
// of their own, in and out of order, in composites small enough to be
// scanned and too large for it.
TEST(InMemoryUnitsTest, FindsByNamesWithSharedAndOwnText)
{
    // The numbers have two digits, so sorting by text gives the same order as the indices.
    const PropertyName names[] = {"a00", "a01", "a02", "a03", "a04", "a05", "a06", "a07", "a08", "a09", "a10", "a11"};
    for (std::size_t size : {std::size_t(1), std::size_t(3), std::size_t(8), std::size_t(9), std::size_t(12)})
    {
        UnitPtr unit(Factory().CreateComposite());
        Por::Construction::CompositeValue& composite = CompositeOf(*unit);
        // Added last to first, so that the stored order is not the order of adding.
        for (std::size_t index = size; index-- > 0;)
            composite.Add(Prop(names[index], Val(std::uint32_t(index))));
        const Por::View::CompositeValue& view = composite;

        // The lookups run up, then down, then up again in steps of two. For size 3 that is 0, 1,
        // 2, 2, 1, 0, 0, 2, so a lookup follows one for the same name, for a neighbour and for a
        // name further away. An answer that leaned on the previous position would show up here.
        std::vector<std::size_t> order;
        for (std::size_t index = 0; index < size; ++index)
            order.push_back(index);
        for (std::size_t index = size; index-- > 0;)
            order.push_back(index);
        for (std::size_t index = 0; index < size; index += 2)
            order.push_back(index);
        for (std::size_t index : order)
        {
            const Seen expected{std::string(names[index].GetText()) + "=" + std::to_string(index)};
            const std::string text = names[index].GetText();
            const PropertyName own(Common::WString(text.begin(), text.end()));
            // This compares addresses, not characters. It makes sure that the name really has text
            // of its own; otherwise both lookups below would test the same path.
            ASSERT_NE(own.GetText(), names[index].GetText());
            Recorder<const Por::View::Property> byOwnText;
            EXPECT_TRUE(view.Find(own, byOwnText));
            EXPECT_EQ(byOwnText.m_seen, expected) << size;
            Recorder<const Por::View::Property> bySharedText;
            EXPECT_TRUE(view.Find(names[index], bySharedText));
            EXPECT_EQ(bySharedText.m_seen, expected) << size;
        }
        Recorder<const Por::View::Property> missing;
        // The misses fall at different places in the sorted order: "a" comes before the stored
        // names and "a99" after them, while "a100" would stand between "a10" and "a11" in the
        // largest composite.
        EXPECT_FALSE(view.Find("a", missing));
        EXPECT_FALSE(view.Find("a99", missing));
        EXPECT_FALSE(view.Find(PropertyName(Common::WString(u"a100")), missing));
        EXPECT_FALSE(view.Find("", missing));
        EXPECT_TRUE(missing.m_seen.empty());
    }
}
