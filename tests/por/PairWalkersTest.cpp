/*
 * Checks the order in which the pair walks over two arrays or two composites report their
 * elements. Recording walkers write each callback down as a string and can ask for a stop at a
 * chosen call. WalkBoth sends a walker through BinaryValueOperation to the walk for its container
 * kind, first over the in-memory units and then over the same units behind ForwardingUnit. Both
 * runs must give the same calls, so each expected list below holds for both paths.
 */
#include "UnitDoubles.h"
#include "UnitSamples.h"

#include "por/TypedAccess.h"
#include "por/ops/BinaryValueOperation.h"
#include "por/ops/PairWalkers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Samples;

namespace
{
    // Reads the unit as a string without looking at its kind, so the arrays given to the walker
    // must hold strings, and ASCII ones, because each character is narrowed to a char.
    std::string Text(const Por::View::Unit& unit)
    {
        const Common::WString& text = Por::Util::GetUnitValue<Common::WString>(unit);
        return std::string(text.begin(), text.end());
    }

    // Records every call as "B p s", "L q", "R s"; answers true at call number `stopAt`.
    class RecordingArrayWalker : public Por::Util::ArrayElementsWalker
    {
    public:
        // With 0 the walker lets the walk run to its end, because the count is at least 1 when it
        // is compared.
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
            // The call is stored before the comparison, so the list includes the call that asked
            // for the stop. Anything recorded after it would show that the walk went on.
            m_calls.push_back(call);
            return m_calls.size() == m_stopAt;
        }
        std::size_t m_stopAt;
    };

    // Records property names and leaves the values out. Both writes the two names, so a pairing of
    // different names would be visible in the string.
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

    // Hands the values of two units to the walk of their kind.
    template <class Walker, class Value>
    class Walk
    {
    public:
        explicit Walk(Walker& walker) : m_walker(walker) {}
        // Receives the pairs that are not two values of the walked type; for two arguments of
        // exactly that type the plain overload below is preferred. Ending up here means that the
        // units were not of the kind the test intended.
        template <class Left, class Right>
        void operator()(const Left&, const Right&)
        {
            ADD_FAILURE() << "not two containers of the walked kind";
        }
        void operator()(const Value& left, const Value& right) { Pairs(left, right, m_walker); }

        // The two overloads let the class serve both kinds: the static type of the values decides
        // which walk is called.
        static void Pairs(const Por::View::ArrayValue& left, const Por::View::ArrayValue& right, Walker& walker)
        {
            Por::Util::WalkArrayPairs(left, right, walker);
        }
        static void Pairs(const Por::View::CompositeValue& left, const Por::View::CompositeValue& right, Walker& walker)
        {
            Por::Util::WalkCompositePairs(left, right, walker);
        }

    private:
        Walker& m_walker;
    };

    // The calls of the walk over the in-memory units, checked against those
    // over the same units shown through another implementation.
    template <class Walker, class Value>
    Calls WalkBoth(const Por::View::Unit& left, const Por::View::Unit& right, std::size_t stopAt)
    {
        Walker inMemory(stopAt);
        Walk<Walker, Value> walk(inMemory);
        Por::Util::BinaryValueOperation::Apply(walk, left, right);
        // A second walker is needed because the stopping point counts the calls a walker has
        // already recorded.
        Walker forwarded(stopAt);
        Walk<Walker, Value> forwardedWalk(forwarded);
        Por::Util::BinaryValueOperation::Apply(
            forwardedWalk, Doubles::ForwardingUnit(left), Doubles::ForwardingUnit(right));
        EXPECT_EQ(forwarded.m_calls, inMemory.m_calls);
        return inMemory.m_calls;
    }

    Calls WalkArrays(Por::Construction::Unit& left, Por::Construction::Unit& right, std::size_t stopAt = 0)
    {
        return WalkBoth<RecordingArrayWalker, Por::View::ArrayValue>(left, right, stopAt);
    }

    Calls WalkComposites(Por::Construction::Unit& left, Por::Construction::Unit& right, std::size_t stopAt = 0)
    {
        return WalkBoth<RecordingCompositeWalker, Por::View::CompositeValue>(left, right, stopAt);
    }
}

// Elements are paired while both sides have one, then the rest of the longer side follows. For p,
// q, r against s the calls are "B p s", "L q", "L r".
TEST(PairWalkersTest, ArraysPairByPositionThenReportTheLongerSide)
{
    EXPECT_EQ(WalkArrays(*Arr(), *Arr()), Calls());
    EXPECT_EQ(WalkArrays(*Arr(), *Arr(Str(u"s"), Str(u"t"))), (Calls{"R s", "R t"}));
    EXPECT_EQ(WalkArrays(*Arr(Str(u"p"), Str(u"q"), Str(u"r")), *Arr(Str(u"s"))), (Calls{"B p s", "L q", "L r"}));
    EXPECT_EQ(WalkArrays(*Arr(Str(u"p"), Str(u"q")), *Arr(Str(u"s"), Str(u"t"))), (Calls{"B p s", "B q t"}));
    EXPECT_EQ(WalkArrays(*Arr(Str(u"p"), Str(u"q")), *Arr(Str(u"s"), Str(u"t")), 1), (Calls{"B p s"}));
    // The stop also counts while the leftover elements are being reported: after "L q" the walk
    // must not go on to "L r".
    EXPECT_EQ(WalkArrays(*Arr(Str(u"p"), Str(u"q"), Str(u"r")), *Arr(), 2), (Calls{"L p", "L q"}));
}

// The left side leads: its names come in order, each paired if the right side has it too. Names
// found only on the right wait until the left side is done, which is why "R b" follows "B k k"
// although b sorts before k.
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
    UnitPtr odd(Comp(Prop("a", Nil()), Prop("c", Nil()), Prop("e", Nil()), Prop("g", Nil())));
    UnitPtr mixed(Comp(Prop("b", Nil()), Prop("c", Nil()), Prop("d", Nil()), Prop("g", Nil()), Prop("h", Nil())));
    // The left names a, c, e, g give L, B, L, B, because c and g are on both sides. Then b, d and
    // h follow from the right. Swapping the sides, as done further down, gives the same pairs but
    // exchanges the roles of the unmatched names.
    EXPECT_EQ(WalkComposites(*odd, *mixed), (Calls{"L a", "B c c", "L e", "B g g", "R b", "R d", "R h"}));
    // The sixth call falls among the right-only names, so a stop there has to suppress "R h".
    EXPECT_EQ(WalkComposites(*odd, *mixed, 6), (Calls{"L a", "B c c", "L e", "B g g", "R b", "R d"}));
    EXPECT_EQ(WalkComposites(*mixed, *odd), (Calls{"L b", "B c c", "L d", "B g g", "L h", "R a", "R e"}));
    EXPECT_EQ(WalkComposites(*wide, *Comp()), (Calls{"L c", "L d"}));
}
