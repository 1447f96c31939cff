#include "updates/UpdateSamples.h"

#include "updates/UpdateRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
    using namespace UpdateSamples;

    using Qarn::Pvk::ConsolidateItem;
    using Qarn::Pvk::RemoveParent;
    using Qarn::Pvk::RewriteItem;
    using Qarn::Pvk::Update;

    typedef std::function<ItemPtr()> ItemMaker;

    struct RecordCase
    {
        const char* name;
        ItemMaker current;
        ItemMaker fresh;
        ItemMaker expected;
    };

    UnitPtr XY(int x, int y) { return Comp(Prop("x", Val(x)), Prop("y", Val(y))); }

    TEST(ConsolidateItem, MergesEveryPartIntoTheKnownItem)
    {
        const RecordCase cases[] = {
            {"the new parts win, parents merge, data is laid over",
                [] { return MakeItem(kA, u"old", {kB}, XY(1, 2), u"Old"); },
                [] { return MakeItem(kC, u"new", {kA}, Comp(Prop("y", Val(3)), Prop("z", Val(4))), u"New"); },
                [] {
                    return MakeItem(
                        kC, u"new", {kA, kB}, Comp(Prop("x", Val(1)), Prop("y", Val(3)), Prop("z", Val(4))), u"New");
                }},
            {"an empty displayed name keeps the known one",
                [] { return MakeItem(kA, u"p", {kB}, UnitPtr(), u"Known"); },
                [] { return MakeItem(kA, u"q", {kB}, UnitPtr(), u""); },
                [] { return MakeItem(kA, u"q", {kB}, UnitPtr(), u"Known"); }},
            {"an empty path element keeps the known one",
                [] { return MakeItem(kA, u"known", {kB}, UnitPtr(), u"Old"); },
                [] { return MakeItem(kA, u"", {kB}, UnitPtr(), u"New"); },
                [] { return MakeItem(kA, u"known", {kB}, UnitPtr(), u"New"); }},
            {"an empty key keeps the known key", [] { return MakeItem(kA, u"p", {kB}); },
                [] { return MakeItem(ItemKey(), u"p", {kB}); }, [] { return MakeItem(kA, u"p", {kB}); }},
            {"a key with only a context is not empty and wins", [] { return MakeItem(kA, u"p", {kB}); },
                [] {
                    return MakeItem(Key(u"", "", {{kG1, "v"}}), u"p", {kB});
                },
                [] {
                    return MakeItem(Key(u"", "", {{kG1, "v"}}), u"p", {kB});
                }},
            {"empty new parents keep every known parent, sorted",
                [] {
                    return MakeItem(kA, u"p", {kC, kB});
                },
                [] { return MakeItem(kA, u"p", {}); },
                [] {
                    return MakeItem(kA, u"p", {kB, kC});
                }},
            {"(B, A) with (C, A) gives (A, B, C)",
                [] {
                    return MakeItem(kA, u"p", {kB, kA});
                },
                [] {
                    return MakeItem(kA, u"p", {kC, kA});
                },
                [] {
                    return MakeItem(kA, u"p", {kA, kB, kC});
                }},
            {"a parent listed twice on one side stays twice",
                [] {
                    return MakeItem(kA, u"p", {kA, kB, kA});
                },
                [] { return MakeItem(kA, u"p", {kA}); },
                [] {
                    return MakeItem(kA, u"p", {kA, kA, kB});
                }},
            {"no data on either side gives none", [] { return MakeItem(kA, u"p", {kB}); },
                [] { return MakeItem(kA, u"p", {kB}); }, [] { return MakeItem(kA, u"p", {kB}); }},
            {"data on the current side only is kept", [] { return MakeItem(kA, u"p", {kB}, XY(1, 2)); },
                [] { return MakeItem(kA, u"p", {kB}); }, [] { return MakeItem(kA, u"p", {kB}, XY(1, 2)); }},
            {"data on the new side only is taken", [] { return MakeItem(kA, u"p", {kB}); },
                [] { return MakeItem(kA, u"p", {kB}, XY(5, 6)); }, [] { return MakeItem(kA, u"p", {kB}, XY(5, 6)); }},
            // Item data are composites; an array laid under new data gives
            // nothing, which consolidation relies on never meeting.
            {"an array as current data with new data gives no data",
                [] { return MakeItem(kA, u"p", {kB}, Arr(Val(1))); }, [] { return MakeItem(kA, u"p", {kB}, XY(5, 6)); },
                [] { return MakeItem(kA, u"p", {kB}); }},
        };
        for (const RecordCase& c : cases)
        {
            ItemPtr fresh = c.fresh();
            const ConsolidateItem record(ItemID(1), fresh, Factory());
            EXPECT_FALSE(fresh.get()) << c.name;
            const ItemPtr current = c.current();
            const std::string before = ItemText(*current);
            const ItemPtr result = record.Apply(*current);
            ASSERT_TRUE(result.get()) << c.name;
            EXPECT_EQ(ItemText(*result), ItemText(*c.expected())) << c.name;
            EXPECT_EQ(ItemText(*current), before) << c.name;
            if (result->Data())
            {
                EXPECT_NE(result->Data().get(), current->Data().get()) << c.name;
            }
        }
    }

    TEST(ConsolidateItem, ANewItemIsADeepCopyOfItsOwn)
    {
        ItemPtr fresh = MakeItem(kA, u"p", {kC, kB}, XY(1, 2), u"Shown");
        const SharedUnit held = fresh->Data();
        const std::string text = ItemText(*fresh);
        const ConsolidateItem record(ItemID(1), fresh, Factory());
        const ItemPtr first = record.MakeNewItem();
        const ItemPtr second = record.MakeNewItem();
        // Parents stay as given: only merging sorts them.
        EXPECT_EQ(ItemText(*first), text);
        EXPECT_EQ(ItemText(*second), text);
        EXPECT_NE(first->Data().get(), held.get());
        EXPECT_NE(first->Data().get(), second->Data().get());
    }

    TEST(RewriteItem, GivesACopyOfItsOwnItemWhateverTheCurrentOne)
    {
        const RecordCase cases[] = {
            {"every part of the current item goes",
                [] {
                    return MakeItem(kA, u"old", {kB, kC}, XY(1, 2), u"Old");
                },
                [] { return MakeItem(kC, u"new", {kA}, Comp(Prop("z", Val(4))), u"New"); },
                [] { return MakeItem(kC, u"new", {kA}, Comp(Prop("z", Val(4))), u"New"); }},
            {"empty parts are not filled from the current item",
                [] {
                    return MakeItem(kA, u"old", {kB, kC}, XY(1, 2), u"Old");
                },
                [] { return MakeItem(ItemKey(), u"", {}, UnitPtr(), u""); },
                [] { return MakeItem(ItemKey(), u"", {}, UnitPtr(), u""); }},
            {"unsorted parents stay as given", [] { return MakeItem(kA, u"p", {}); },
                [] {
                    return MakeItem(kA, u"p", {kC, kA, kC});
                },
                [] {
                    return MakeItem(kA, u"p", {kC, kA, kC});
                }},
        };
        for (const RecordCase& c : cases)
        {
            ItemPtr fresh = c.fresh();
            const SharedUnit held = fresh->Data();
            const RewriteItem record(ItemID(2), fresh, Factory());
            EXPECT_FALSE(fresh.get()) << c.name;
            const ItemPtr result = record.Apply(*c.current());
            EXPECT_EQ(ItemText(*result), ItemText(*c.expected())) << c.name;
            EXPECT_EQ(ItemText(*record.MakeNewItem()), ItemText(*c.expected())) << c.name;
            if (held)
            {
                EXPECT_NE(result->Data().get(), held.get()) << c.name;
            }
        }
    }

    // A derived record's own new item is what Apply gives.
    class MarkedRewrite : public RewriteItem
    {
    public:
        MarkedRewrite(ItemPtr& item) : RewriteItem(ItemID(3), item, Factory()) {}

        ItemPtr MakeNewItem() const override { return MakeItem(kB, u"marked"); }
    };

    TEST(RewriteItem, ApplyUsesTheNewItemOfADerivedRecord)
    {
        ItemPtr fresh = MakeItem(kA, u"p");
        const MarkedRewrite record(fresh);
        EXPECT_EQ(ItemText(*record.Apply(*MakeItem(kC, u"q"))), ItemText(*MakeItem(kB, u"marked")));
    }

    TEST(RemoveParent, DropsEveryEntryOfTheKeyAndKeepsTheRest)
    {
        struct Case
        {
            const char* name;
            ItemMaker current;
            ItemKey parent;
            ItemMaker expected;
        };
        const Case cases[] = {
            {"the one entry goes, the order stays",
                [] {
                    return MakeItem(kA, u"p", {kC, kB, kA}, XY(1, 2), u"Shown");
                },
                kB,
                [] {
                    return MakeItem(kA, u"p", {kC, kA}, XY(1, 2), u"Shown");
                }},
            {"both entries of a key listed twice go",
                [] {
                    return MakeItem(kA, u"p", {kA, kB, kA});
                },
                kA, [] { return MakeItem(kA, u"p", {kB}); }},
            {"an unlisted key changes nothing",
                [] {
                    return MakeItem(kA, u"p", {kB, kC}, XY(1, 2), u"Shown");
                },
                kA,
                [] {
                    return MakeItem(kA, u"p", {kB, kC}, XY(1, 2), u"Shown");
                }},
            {"a key differing only in its context is another key", [] { return MakeItem(kA, u"p", {kB}); },
                Key(u"b", "vok::t", {{kG1, "v"}}), [] { return MakeItem(kA, u"p", {kB}); }},
            {"the last parent goes", [] { return MakeItem(kA, u"p", {kB}); }, kB,
                [] { return MakeItem(kA, u"p", {}); }},
            {"an empty current key stays empty", [] { return MakeItem(ItemKey(), u"p", {kB}); }, kB,
                [] { return MakeItem(ItemKey(), u"p", {}); }},
        };
        for (const Case& c : cases)
        {
            const RemoveParent record(ItemID(4), c.parent, Factory());
            const ItemPtr current = c.current();
            const ItemPtr result = record.Apply(*current);
            EXPECT_EQ(ItemText(*result), ItemText(*c.expected())) << c.name;
            if (current->Data())
            {
                EXPECT_NE(result->Data().get(), current->Data().get()) << c.name;
            }
        }
    }

    TEST(RemoveParent, AnUnlistedKeyGivesAnItemThatDoesNotDiffer)
    {
        const RemoveParent record(ItemID(4), kC, Factory());
        const ItemPtr current = MakeItem(kA, u"p", {kB, kA}, XY(1, 2), u"Shown");
        EXPECT_FALSE(Qarn::Zel::ItemsDiffer(*record.Apply(*current), *current));
    }

    TEST(RemoveParent, ANewItemIsAnEmptyPlaceholder)
    {
        const RemoveParent record(ItemID(4), kB, Factory());
        const ItemPtr placeholder = record.MakeNewItem();
        EXPECT_EQ(ItemText(*placeholder),
            ":"
            " path= name= parents=() data=-");
        EXPECT_TRUE(placeholder->Key() == ItemKey());
        EXPECT_EQ(ItemText(*placeholder->Clone()), ItemText(*placeholder));
    }

    TEST(UpdateRecords, TheItemIdIsTheGivenOneAndNoRecordAllowsNoParents)
    {
        struct Case
        {
            const char* name;
            std::function<std::auto_ptr<Update>(const Common::Guid&)> make;
        };
        const Case cases[] = {
            {"rewrite",
                [](const Common::Guid& id) {
                    ItemPtr item = MakeItem(kA, u"p");
                    return std::auto_ptr<Update>(new RewriteItem(id, item, Factory()));
                }},
            {"consolidate",
                [](const Common::Guid& id) {
                    ItemPtr item = MakeItem(ItemKey(), u"p");
                    return std::auto_ptr<Update>(new ConsolidateItem(id, item, Factory()));
                }},
            {"remove parent",
                [](const Common::Guid& id) { return std::auto_ptr<Update>(new RemoveParent(id, kB, Factory())); }},
        };
        for (const Case& c : cases)
        {
            for (const std::uint8_t seed : {0, 7, 200})
            {
                const Common::Guid id = ItemID(seed);
                const std::auto_ptr<Update> record = c.make(id);
                EXPECT_TRUE(record->GetItemID() == id) << c.name << " " << int(seed);
                EXPECT_FALSE(record->AllowsNoParents()) << c.name;
            }
        }
    }
}
