#include "UnitSamples.h"

#include "por/ModuleError.h"
#include "por/TypeMismatchVisitors.h"
#include "por/TypedAccess.h"
#include "por/ValueTypeIndex.h"

#include "common/Text.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Samples;
using Por::Util::GetUnitValue;
using Por::Util::GetUnitValueOr;

namespace
{
    // The message of the ModuleError that `action` throws; fails the test when it throws nothing.
    Common::WString MismatchMessage(const std::function<void()>& action, std::uint64_t lineTag)
    {
        try
        {
            action();
        }
        catch (const Por::ModuleError& error)
        {
            EXPECT_EQ(error.GetCode(), Por::kTypeMismatchCode);
            EXPECT_EQ(error.GetLineTag(), lineTag);
            EXPECT_EQ(error.GetNumberParameter("TraceLevel"), 1U);
            return error.GetMessage();
        }
        ADD_FAILURE() << "no type mismatch thrown";
        return Common::WString();
    }

    const std::uint64_t kMismatchTag = 0x40B7F506922567F4ULL;

    Common::WString Expected(const char* expected, const char* actual)
    {
        return u"POR: There is a mismatch in object internal structure. Expected object type is '" +
            Common::WidenString(expected) + u"', actual object type is '" + Common::WidenString(actual) + u"'.";
    }
}

TEST(TypedAccessTest, KindNamesAndIndices)
{
    const char* const names[] = {"nil", "boolean", "byte", "sbyte", "word", "sword", "dword", "sdword", "qword",
        "sqword", "double", "blob", "guid", "string", "error", "array", "composite"};
    for (std::uint32_t kind = 0; kind < 17; ++kind)
        EXPECT_EQ(Por::Util::GetValueTypeName(kind), Common::WidenString(names[kind])) << kind;
    EXPECT_EQ(Por::Util::GetValueTypeName(17), u"17");
    EXPECT_EQ(Por::Util::GetValueTypeName(4000000000U), u"4000000000");

    struct Case
    {
        UnitPtr unit;
        std::uint32_t kind;
    };
    Case cases[] = {{Nil(), 0}, {Val(true), 1}, {Val<unsigned char>(1), 2}, {Val<signed char>(1), 3},
        {Val<unsigned short>(1), 4}, {Val<short>(1), 5}, {Val<std::uint32_t>(1), 6}, {Val<std::int32_t>(1), 7},
        {Val<unsigned long long>(1), 8}, {Val<long long>(1), 9}, {Val(1.0), 10}, {Val(Por::ByteVector()), 11},
        {Val(Por::Guid()), 12}, {Str(u""), 13}, {Err(0), 14}, {Arr(), 15}, {Comp(), 16}};
    for (const Case& c : cases)
        EXPECT_EQ(Por::Util::GetValueTypeIndex(*c.unit), c.kind);
}

TEST(TypedAccessTest, ThrowingGettersNameTheExpectedAndTheActualKind)
{
    UnitPtr byte(Val<unsigned char>(7));
    UnitPtr composite(Comp());
    UnitPtr signedWord(Val<std::int32_t>(5));
    UnitPtr nil(Nil());
    EXPECT_EQ(MismatchMessage([&] { GetUnitValue<bool>(*byte); }, kMismatchTag), Expected("boolean", "byte"));
    EXPECT_EQ(MismatchMessage([&] { GetUnitValue<Common::WString>(*composite); }, kMismatchTag),
        Expected("string", "composite"));
    EXPECT_EQ(
        MismatchMessage([&] { GetUnitValue<std::uint32_t>(*signedWord); }, kMismatchTag), Expected("dword", "sdword"));
    EXPECT_EQ(MismatchMessage([&] { GetUnitValue<long long>(*nil); }, kMismatchTag), Expected("sqword", "nil"));
    EXPECT_EQ(MismatchMessage([&] { GetUnitValue<Por::Guid>(*byte); }, kMismatchTag), Expected("guid", "byte"));
}

TEST(TypedAccessTest, ComplexGettersReferToTheHeldValue)
{
    UnitPtr text(Str(u"held"));
    const Common::WString& first = GetUnitValue<Common::WString>(*text);
    const Common::WString& second = GetUnitValue<Common::WString>(*text);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first, u"held");
}

TEST(TypedAccessTest, FailSafeGettersNeverThrowAndKeepTheirOwnFailSafeValue)
{
    UnitPtr units[] = {Nil(), Arr(Str(u"x")), Comp(), Val<std::int32_t>(3)};
    for (const UnitPtr& unit : units)
    {
        EXPECT_EQ(GetUnitValueOr(*unit, Common::WString()), u"");
        EXPECT_EQ(GetUnitValueOr(*unit, Common::WString(u"temporary fail-safe text beyond any small buffer")),
            u"temporary fail-safe text beyond any small buffer");
        EXPECT_EQ(GetUnitValueOr<std::uint32_t>(*unit, 0), 0U);
    }
    EXPECT_EQ(GetUnitValueOr(*Str(u"value"), Common::WString(u"fail-safe")), u"value");
    EXPECT_EQ(GetUnitValueOr<std::uint32_t>(*Val<std::uint32_t>(17), 0), 17U);

    typedef Por::Util::Detail::UnitValueGetter<Common::WString, Por::Util::Detail::ComplexValueTag,
        Por::Util::TypeMismatchHandlers::ReturnFailSafeValue<Common::WString>>
        Getter;
    UnitPtr nil(Nil());
    Getter getter(Common::WString(u"a temporary that dies at the end of this statement"));
    Por::View::Detail::UnitVisitorAdaptor<Getter> adaptor(getter);
    nil->Accept(adaptor);
    ASSERT_NE(getter.GetResult(), nullptr);
    EXPECT_EQ(*getter.GetResult(), u"a temporary that dies at the end of this statement");
}

TEST(TypedAccessTest, SetterWritesOnlyItsOwnKind)
{
    UnitPtr counter(Val<std::uint32_t>(1));
    Por::Util::SetUnitValue<std::uint32_t>(*counter, 2);
    EXPECT_EQ(GetUnitValue<std::uint32_t>(*counter), 2U);

    UnitPtr stamp(Val<unsigned long long>(9));
    try
    {
        Por::Util::SetUnitValue<long long>(*stamp, 5);
        ADD_FAILURE() << "no mismatch";
    }
    catch (const Por::ModuleError& error)
    {
        EXPECT_EQ(error.GetCode(), Por::kTypeMismatchCode);
        EXPECT_EQ(error.GetLineTag(), 0x40B7F506922567EAULL);
        EXPECT_EQ(error.GetMessage(), u"POR: Object internal structure mismatch.");
    }
    EXPECT_EQ(GetUnitValue<unsigned long long>(*stamp), 9U);
}

TEST(TypedAccessTest, CastVisitorPicksOutOneKind)
{
    UnitPtr composite(Comp());
    UnitPtr array(Arr());
    Por::Util::Detail::UnitValueCastVisitor<const Por::View::CompositeValue, Por::View::NullVisitor> onComposite;
    composite->Accept(static_cast<Por::View::UnitReader&>(onComposite));
    EXPECT_NE(onComposite.GetResult(), nullptr);
    Por::Util::Detail::UnitValueCastVisitor<const Por::View::CompositeValue, Por::View::NullVisitor> onArray;
    static_cast<const Por::View::Unit&>(*array).Accept(onArray);
    EXPECT_EQ(onArray.GetResult(), nullptr);
}

TEST(TypedAccessTest, ThrowingVisitorsAcceptOnlyTheirKind)
{
    UnitPtr composite(Comp());
    UnitPtr array(Arr());
    Por::View::ArrayVisitor viewArray;
    Por::Construction::CompositeVisitor buildComposite;
    Por::View::TypeMismatchThrowingVisitor anything(Por::Kind::Double);
    EXPECT_EQ(MismatchMessage([&] { static_cast<const Por::View::Unit&>(*composite).Accept(viewArray); }, kMismatchTag),
        Expected("array", "composite"));
    EXPECT_EQ(MismatchMessage([&] { array->Accept(buildComposite); }, kMismatchTag), Expected("composite", "array"));
    EXPECT_EQ(MismatchMessage([&] { static_cast<const Por::View::Unit&>(*Nil()).Accept(anything); }, kMismatchTag),
        Expected("double", "nil"));
    static_cast<const Por::View::Unit&>(*array).Accept(viewArray);
    composite->Accept(buildComposite);
}

TEST(TypedAccessTest, PropertyTypeMismatchNamesThePropertyAndBothKinds)
{
    const Common::Error error =
        Por::Util::MakePropertyTypeMismatchError(Por::PropertyName("Size"), Por::Kind::UInt64, Por::Kind::String);
    EXPECT_EQ(error.GetCode(), Por::kTypeMismatchCode);
    EXPECT_EQ(error.GetLineTag(), 0x40B7F506922567FAULL);
    EXPECT_EQ(error.GetNumberParameter("TraceLevel"), 1U);
    EXPECT_EQ(error.GetMessage(),
        u"POR: There is a mismatch in object property 'Size'. Expected property type is 'qword', actual property type "
        u"is 'string'.");

    const Common::WChar nonAscii[] = {0x00E9, 0};
    const Common::Error widened =
        Por::Util::MakePropertyTypeMismatchError(Por::PropertyName(nonAscii), Por::Kind::Bool, 17);
    EXPECT_EQ(widened.GetMessage(),
        u"POR: There is a mismatch in object property '\u00e9'. Expected property type is 'boolean', actual property "
        u"type is '17'.");
}
