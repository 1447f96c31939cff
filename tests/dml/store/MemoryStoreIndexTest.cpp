// Selections that the store answers from its index of item keys and parent
// keys, against the same store answering them by testing every object.
#include "dml/store/MemoryStoreSamples.h"

#include "dml/store/ObjectIdentity.h"
#include "common/Text.h"
#include "por/PatternMatching.h"
#include "por/UnitPrinter.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitEquality.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace StoreSamples;

namespace
{
    // The unit-match selection, but a pattern of a kind the store cannot
    // look into: it tests every stored object.
    class ScanningPattern : public Dml::ObjectPattern
    {
    public:
        explicit ScanningPattern(const SharedUnit& selection) : m_selection(selection) {}
        bool Match(const Por::View::Unit& object) override { return Por::MatchesPattern(object, *m_selection); }

    private:
        SharedUnit m_selection;
    };

    class ScanningPatterns : public Dml::PatternFactory
    {
    public:
        std::auto_ptr<Dml::ObjectPattern> MakePattern(const SharedUnit& selection) override
        {
            return std::auto_ptr<Dml::ObjectPattern>(new ScanningPattern(selection));
        }
    };

    struct ScanningStore
    {
        ScanningStore() : store(Dml::CreateMemoryObjectStore(Factory(), patterns)) {}

        TransactionPtr Begin()
        {
            TransactionPtr transaction;
            EXPECT_TRUE(
                Done([&](Async::ActionHandler& h) { return store->BeginTransaction(transaction, h); }).IsEmpty());
            return transaction;
        }

        ScanningPatterns patterns;
        std::auto_ptr<Dml::ObjectStore> store;
    };

    // Item-shaped objects: a numbered "ID" key, parent keys, a score. Keys
    // are drawn from few values so that ties and shared parents are common;
    // some carry a double or an error, which the index does not key on.
    class Shapes
    {
    public:
        explicit Shapes(std::uint32_t seed) : m_random(seed) {}

        std::uint32_t Pick(std::uint32_t below) { return static_cast<std::uint32_t>(m_random() % below); }

        UnitPtr ItemKey(std::uint32_t n)
        {
            UnitPtr key = Comp(Prop("ItemType", Str(n % 3 == 0 ? u"Folder" : u"Machine")),
                Prop("LocalID", With(Str(u"id-" + Common::WidenString(std::to_string(n))), "PrimaryKey", Nil())));
            if (n % 7 == 0)
                AddProperty(*key, Prop("Weight", Val(0.5 * (n % 2))));
            if (n % 11 == 0)
                AddProperty(*key, Prop("Failure", Err(0xF00 + n % 2)));
            return With(std::move(key), "Is", Str(u"ItemKey"));
        }

        UnitPtr Object(std::uint32_t id)
        {
            UnitPtr parents = Arr();
            for (std::uint32_t count = Pick(3); count > 0; --count)
                Append(*parents, ItemKey(Pick(6)));
            UnitPtr object = Comp(Prop("ID", ItemKey(id)), Prop("score", Val(static_cast<std::int32_t>(Pick(4)))));
            if (Pick(5) != 0)
                AddProperty(*object, Prop("Parents", std::move(parents)));
            return With(std::move(object), "Is", Str(Pick(4) == 0 ? u"ItemType" : u"Item"));
        }

        // Selections by key, by parent, and a few the index does not serve.
        UnitPtr Selection()
        {
            UnitPtr selection;
            switch (Pick(9))
            {
                case 0:
                case 1:
                    selection = Comp(Prop("ID", With(Comp(), "EqualValue", ItemKey(Pick(24)))));
                    break;
                case 2:
                case 3:
                    selection = Comp(Prop("Parents", With(Arr(), "IncludedInArray", ItemKey(Pick(8)))));
                    break;
                case 4:
                    // Both; and an operator beside the key's.
                    selection = Comp(Prop("ID", With(With(Comp(), "EqualValue", ItemKey(Pick(24))), "Not", Comp())),
                        Prop("Parents", With(Arr(), "IncludedInArray", ItemKey(Pick(8)))));
                    break;
                case 5:
                    // An operator nobody registered: whether and where it
                    // throws depends on the objects tested before it.
                    selection = Comp(Prop("ID", With(With(Comp(), "EqualValue", ItemKey(Pick(24))), "Bogus", Nil())));
                    break;
                case 6:
                    selection = Comp(Prop("ID", With(Comp(), "EqualValue", Comp())),
                        Prop("score", With(Val(std::int32_t(0)), "Like", Val(std::int32_t(1)))));
                    break;
                case 7:
                    selection = Comp(Prop("score", Val(static_cast<std::int32_t>(Pick(4)))));
                    break;
                default:
                    selection = Comp(Prop("ID",
                        With(Comp(), "Or",
                            Arr(With(Comp(), "EqualValue", ItemKey(Pick(24))),
                                With(Comp(), "EqualValue", ItemKey(Pick(24)))))));
                    break;
            }
            if (Pick(3) == 0)
                selection = With(std::move(selection), "Is", Str(u"Item"));
            return selection;
        }

        UnitPtr Options()
        {
            UnitPtr options = Comp();
            if (Pick(6) == 0)
                AddProperty(
                    *options, Prop("Counter", Comp(Prop("CounterObjectTemplate", Comp(Prop("ID", ItemKey(999)))))));
            if (Pick(3) == 0)
                AddProperty(*options, Prop("SortingOptions", Arr(Comp(Prop("score", Val(std::int32_t(0)))))));
            if (Pick(2) == 0)
                AddProperty(*options, Prop("OffsetOptions", Val(Pick(4))));
            if (Pick(2) == 0)
                AddProperty(*options, Prop("LimitOptions", Val(Pick(5))));
            return options;
        }

    private:
        std::mt19937 m_random;
    };

    Common::Error UpdateIn(
        Dml::ObjectStoreTransaction& transaction, const Por::View::Unit& key, const Por::View::Unit& patch)
    {
        return Done([&](Async::ActionHandler& h) {
            return transaction.Update(key, patch, boost::shared_ptr<Dml::StoreModificationResult>(), h);
        });
    }

    Common::Error DeleteIn(Dml::ObjectStoreTransaction& transaction, const Por::View::Unit& key)
    {
        return Done([&](Async::ActionHandler& h) {
            return transaction.Delete(key, boost::shared_ptr<Dml::StoreModificationResult>(), h);
        });
    }

    // Every delivered object printed in order, or the code of the error thrown.
    std::string Outcome(const Dml::ObjectStoreTransaction& transaction, const Dml::ReportSpecification& specification)
    {
        Collector collector;
        try
        {
            Done([&](Async::ActionHandler& h) { return transaction.Select(specification, collector, h); });
        }
        catch (const Common::Error& error)
        {
            return "threw " + std::to_string(error.GetCode()) + " after " + std::to_string(collector.objects.size());
        }
        std::string out;
        for (const SharedUnit& object : collector.objects)
        {
            const Common::WString printed = Por::Util::PrintUnit(*object);
            std::string text;
            Common::Utf16ToUtf8(text, printed.data(), static_cast<std::uint32_t>(printed.size()));
            out += text + ";";
        }
        return out;
    }

    void RunAgainstTheScan(std::uint32_t seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Shapes shapes(seed);
        MemoryStore indexed;
        ScanningStore scanning;
        TransactionPtr left = indexed.Begin();
        TransactionPtr right = scanning.Begin();
        std::size_t served = 0;
        for (int step = 0; step < 400; ++step)
        {
            const std::uint32_t id = shapes.Pick(24);
            const UnitPtr key = Por::Util::CopyUnit(Dml::GetKeyObject(*shapes.Object(id)), Factory());
            switch (shapes.Pick(9))
            {
                case 0:
                case 1:
                {
                    const UnitPtr object = shapes.Object(id);
                    EXPECT_EQ(CreateIn(*left, *object).GetCode(), CreateIn(*right, *object).GetCode());
                    break;
                }
                case 2:
                {
                    // A new key or new parents, which the index must follow.
                    Collector current;
                    Done([&](Async::ActionHandler& h) { return left->SelectByObject(*key, current, h); });
                    const UnitPtr changed = shapes.Object(shapes.Pick(3) == 0 ? shapes.Pick(24) : id);
                    const UnitPtr patch = current.objects.empty()
                        ? Por::Util::MakePackedDiff(*changed, *changed, Factory())
                        : Por::Util::MakePackedDiff(*current.objects.front(), *changed, Factory());
                    EXPECT_EQ(UpdateIn(*left, *key, *patch).GetCode(), UpdateIn(*right, *key, *patch).GetCode());
                    break;
                }
                case 3:
                    EXPECT_EQ(DeleteIn(*left, *key).GetCode(), DeleteIn(*right, *key).GetCode());
                    break;
                case 4:
                    // Dropped: every change since the last commit goes back.
                    left.reset();
                    right.reset();
                    left = indexed.Begin();
                    right = scanning.Begin();
                    break;
                case 5:
                    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return left->Commit(h); }).IsEmpty());
                    EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return right->Commit(h); }).IsEmpty());
                    break;
                default:
                {
                    const Dml::ReportSpecification specification = Spec(shapes.Selection(), shapes.Options());
                    EXPECT_EQ(Outcome(*right, specification), Outcome(*left, specification)) << "step " << step;
                    ++served;
                    break;
                }
            }
        }
        EXPECT_GT(served, 100U);
    }
}

TEST(MemoryStoreIndexTest, SelectionsAgreeWithTestingEveryObject)
{
    for (std::uint32_t seed = 1; seed <= 12; ++seed)
        RunAgainstTheScan(seed);
}
