#include "UnitSamples.h"

#include "por/TypedAccess.h"
#include "por/ops/PairWalkers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Samples;

namespace
{
    std::string Text(const Por::View::Unit& unit)
    {
        const Common::WString& text = Por::Util::GetUnitValue<Common::WString>(unit);
        return std::string(text.begin(), text.end());
    }

    // Records every call as "B p s", "L q", "R s"; answers true at call number `stopAt`.
    class RecordingArrayWalker : public Por::Util::ArrayElementsWalker
    {
    public:
        explicit RecordingArrayWalker(std::size_t stopAt = 0) : m_stopAt(stopAt) {}
        bool Both(const Por::View::Unit& left, const Por::View::Unit& right) override
        {
            return Record("B " + Text(left) + " " + Text(right));
        }
        bool LeftOnly(const Por::View::Unit& left) override { return Record("L " + Text(left)); }
        bool RightOnly(const Por::View::Unit& right) override { return Record("R " + Text(right)); }
        std::vector<std::string> m_calls;

    private:
        bool Record(const std::string& call)
        {
            m_calls.push_back(call);
            return m_calls.size() == m_stopAt;
        }
        std::size_t m_stopAt;
    };

    class RecordingCompositeWalker : public Por::Util::CompositePropertyWalker
    {
    public:
        explicit RecordingCompositeWalker(std::size_t stopAt = 0) : m_stopAt(stopAt) {}
        bool Both(const Por::View::Property& left, const Por::View::Property& right) override
        {
            return Record(std::string("B ") + left.GetName().GetText() + " " + right.GetName().GetText());
        }
        bool LeftOnly(const Por::View::Property& left) override
        {
            return Record(std::string("L ") + left.GetName().GetText());
        }
        bool RightOnly(const Por::View::Property& right) override
        {
            return Record(std::string("R ") + right.GetName().GetText());
        }
        std::vector<std::string> m_calls;

    private:
        bool Record(const std::string& call)
        {
            m_calls.push_back(call);
            return m_calls.size() == m_stopAt;
        }
        std::size_t m_stopAt;
    };

    typedef std::vector<std::string> Calls;

    Calls WalkArrays(Por::Construction::Unit& left, Por::Construction::Unit& right, std::size_t stopAt = 0)
    {
        RecordingArrayWalker walker(stopAt);
        Por::Util::WalkArrayPairs(ArrayOf(left), ArrayOf(right), walker);
        return walker.m_calls;
    }

    Calls WalkComposites(Por::Construction::Unit& left, Por::Construction::Unit& right, std::size_t stopAt = 0)
    {
        RecordingCompositeWalker walker(stopAt);
        Por::Util::WalkCompositePairs(CompositeOf(left), CompositeOf(right), walker);
        return walker.m_calls;
    }
}

TEST(PairWalkersTest, ArraysPairByPositionThenReportTheLongerSide)
{
    EXPECT_EQ(WalkArrays(*Arr(), *Arr()), Calls());
    EXPECT_EQ(WalkArrays(*Arr(), *Arr(Str(u"s"), Str(u"t"))), (Calls{"R s", "R t"}));
    EXPECT_EQ(WalkArrays(*Arr(Str(u"p"), Str(u"q"), Str(u"r")), *Arr(Str(u"s"))), (Calls{"B p s", "L q", "L r"}));
    EXPECT_EQ(WalkArrays(*Arr(Str(u"p"), Str(u"q")), *Arr(Str(u"s"), Str(u"t"))), (Calls{"B p s", "B q t"}));
    EXPECT_EQ(WalkArrays(*Arr(Str(u"p"), Str(u"q")), *Arr(Str(u"s"), Str(u"t")), 1), (Calls{"B p s"}));
    EXPECT_EQ(WalkArrays(*Arr(Str(u"p"), Str(u"q"), Str(u"r")), *Arr(), 2), (Calls{"L p", "L q"}));
}

TEST(PairWalkersTest, CompositesPairByNameThenReportTheRightOnlyNames)
{
    EXPECT_EQ(WalkComposites(*Comp(), *Comp()), Calls());
    UnitPtr left(Comp(Prop("a", Nil()), Prop("k", Nil())));
    UnitPtr right(Comp(Prop("b", Nil()), Prop("k", Nil())));
    EXPECT_EQ(WalkComposites(*left, *right), (Calls{"L a", "B k k", "R b"}));
    EXPECT_EQ(WalkComposites(*left, *right, 1), (Calls{"L a"}));
    EXPECT_EQ(WalkComposites(*left, *right, 2), (Calls{"L a", "B k k"}));
    UnitPtr wide(Comp(Prop("c", Nil()), Prop("d", Nil())));
    EXPECT_EQ(WalkComposites(*Comp(), *wide), (Calls{"R c", "R d"}));
    EXPECT_EQ(WalkComposites(*Comp(), *wide, 1), (Calls{"R c"}));
}
