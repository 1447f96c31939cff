#include "dml/store/CommitPathSamples.h"

#include "dml/store/CoreStorage.h"
#include "dml/store/Errors.h"
#include "dml/store/Timestamp.h"
#include "por/ops/UnitDiff.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"

#include <gtest/gtest.h>

using namespace StoreSamples;

namespace
{
    UnitPtr Stamped(std::uint32_t id, std::int32_t score, long long stamp)
    {
        UnitPtr object = Object(id, 0, score);
        Samples::AddProperty(*object, Prop("DmlTimeStamp", Val(stamp)));
        return object;
    }

    // The stamp of the stored object; -1 when it has none, 0 when the
    // object is not stored.
    long long StoredStamp(MemoryStore& memory, std::uint32_t id)
    {
        TransactionPtr transaction = memory.Begin();
        Collector found;
        const UnitPtr key = Key(id);
        EXPECT_TRUE(
            Done([&](Async::ActionHandler& h) { return transaction->SelectByObject(*key, found, h); }).IsEmpty());
        if (found.objects.empty())
            return 0;
        const Por::View::Property* stamp = Por::Util::FindProperty(*found.objects[0], "DmlTimeStamp");
        return stamp ? Por::Util::GetUnitValue<long long>(stamp->GetUnit()) : -1;
    }

    // A storage behind a timestamping registry over a switching timestamp
    // that starts invalid.
    struct StampedStorage : StorageSetup
    {
        StampedStorage()
            : timestamp(Dml::SwitchingTimestamp::Create(Dml::InvalidTimestamp::Create())), registry(*storage, timestamp)
        {
        }

        void Start(std::int64_t lastStamp)
        {
            boost::shared_ptr<Dml::Timestamp> next = Dml::IncrementalTimestamp::Create(lastStamp);
            timestamp->Switch(next);
        }

        Common::Error Register(const Por::View::Unit& object)
        {
            return Done([&](Async::ActionHandler& h) { return registry.Register(object, h); });
        }

        Common::Error Update(std::uint32_t id, const Por::View::Unit& patch)
        {
            const UnitPtr key = Key(id);
            return Done([&](Async::ActionHandler& h) { return registry.Update(*key, patch, h); });
        }

        Common::Error Unregister(std::uint32_t id)
        {
            const UnitPtr key = Key(id);
            return Done([&](Async::ActionHandler& h) { return registry.Unregister(*key, h); });
        }

        boost::shared_ptr<Dml::SwitchingTimestamp> timestamp;
        Dml::TimestampingObjectRegistry registry;
    };
}

TEST(TimestampTest, AFreshStoreStampsFromOneAndRegistrationsAddOrReplaceTheStamp)
{
    StampedStorage s;
    s.Start(0);
    EXPECT_TRUE(s.Register(*Object(1, 0, 1)).IsEmpty());
    EXPECT_TRUE(s.Register(*Stamped(2, 0, 100)).IsEmpty());
    EXPECT_EQ(1, StoredStamp(s.memory, 1));
    EXPECT_EQ(2, StoredStamp(s.memory, 2));
    // The published image carries the stamp as well.
    ASSERT_EQ(1U, s.handler.postMessages.size());
    EXPECT_EQ(2,
        Por::Util::GetUnitValue<long long>(
            Por::Util::GetProperty(*s.handler.postMessages[0].after, "DmlTimeStamp").GetUnit()));
}

TEST(TimestampTest, StampsGoOnAfterTheLastStoredOne)
{
    StampedStorage s;
    s.Start(41);
    EXPECT_TRUE(s.Register(*Object(1, 0, 1)).IsEmpty());
    EXPECT_EQ(42, StoredStamp(s.memory, 1));
}

TEST(TimestampTest, OnlyRealChangesUseStamps)
{
    StampedStorage s;
    Seed(s.memory, {{1, 1}});
    s.Start(0);

    // An object stored without a stamp gets one with its first update.
    EXPECT_TRUE(s.Update(1, *Patch(1, 1, 2)).IsEmpty());
    EXPECT_EQ(1, StoredStamp(s.memory, 1));
    EXPECT_EQ("pre;post;", s.handler.calls);

    EXPECT_TRUE(s.Update(1, *Por::Util::MakeEmptyDiff(Factory())).IsEmpty());
    EXPECT_TRUE(s.Update(1, *Por::Util::MakePackedDiff(*Stamped(1, 2, 1), *Stamped(1, 2, 7), Factory())).IsEmpty());
    EXPECT_EQ("pre;post;", s.handler.calls);
    EXPECT_EQ(1, StoredStamp(s.memory, 1));

    EXPECT_TRUE(s.Register(*Object(2, 0, 2)).IsEmpty());
    EXPECT_EQ(2, StoredStamp(s.memory, 2));
    EXPECT_TRUE(s.Unregister(2).IsEmpty());
    EXPECT_TRUE(s.Update(1, *Patch(1, 2, 3)).IsEmpty());
    EXPECT_EQ(3, StoredStamp(s.memory, 1));
}

TEST(TimestampTest, ARefusedRegistrationUsesUpItsStamp)
{
    StampedStorage s;
    s.Start(0);
    EXPECT_TRUE(s.Register(*Object(1, 0, 1)).IsEmpty());
    EXPECT_THAT(s.Register(*Object(1, 0, 9)), TestSupport::ChainIs(Dml::kObjectExistsCode));
    EXPECT_THAT(s.Update(5, *Patch(5, 1, 2)), TestSupport::ChainIs(Dml::kObjectNotFoundCode));
    EXPECT_TRUE(s.Register(*Object(2, 0, 2)).IsEmpty());
    EXPECT_EQ(1, StoredStamp(s.memory, 1));
    EXPECT_EQ(4, StoredStamp(s.memory, 2));
}

TEST(TimestampTest, StampingBeforeTheSwitchIsNotSupported)
{
    StampedStorage s;
    const UnitPtr object = Object(1, 0, 1);
    TestSupport::RecordingHandler handler;
    const Common::Error error = TestSupport::ThrownError([&] { s.registry.Register(*object, handler); });
    EXPECT_EQ(Dml::kFailureCode, error.GetCode());
    EXPECT_EQ(0xCA141F6E81518B96ULL, error.GetLineTag());
    EXPECT_EQ(1U, error.GetNumberParameter("TraceLevel"));
    EXPECT_TRUE(error.GetSubError().IsEmpty());
    EXPECT_THAT(error, TestSupport::CatalogueMessageIs(u"Operation is not supported"));
    EXPECT_EQ(Dml::kFailureCode, TestSupport::CodeOf([&] { s.registry.Update(*Key(1), *Patch(1, 1, 2), handler); }));
    EXPECT_FALSE(handler.IsCompleted());
    EXPECT_EQ("", s.handler.calls);
    // Unregister takes no stamp, so it reaches the store.
    EXPECT_THAT(s.Unregister(1), TestSupport::ChainIs(Dml::kObjectNotFoundCode));
}

TEST(TimestampTest, SwitchHandsBackThePreviousTimestamp)
{
    const boost::shared_ptr<Dml::Timestamp> invalid = Dml::InvalidTimestamp::Create();
    const boost::shared_ptr<Dml::SwitchingTimestamp> switching = Dml::SwitchingTimestamp::Create(invalid);
    boost::shared_ptr<Dml::Timestamp> next = Dml::IncrementalTimestamp::Create(9);
    const boost::shared_ptr<Dml::Timestamp> previous = switching->Switch(next);
    EXPECT_EQ(invalid, previous);
    EXPECT_EQ(invalid, next);
    EXPECT_EQ(10, switching->Next());
    EXPECT_EQ(11, switching->Next());
}

TEST(IsEmptyPatchTest, RecognisesPatchesThatChangeNothingButTheStamp)
{
    struct Case
    {
        const char* name;
        UnitPtr patch;
        bool empty;
    };
    Case cases[] = {
        {"empty diff", Por::Util::MakeEmptyDiff(Factory()), true},
        {"stamp only", Por::Util::MakePackedDiff(*Stamped(1, 1, 1), *Stamped(1, 1, 2), Factory()), true},
        {"stamp added", Por::Util::MakePackedDiff(*Object(1, 0, 1), *Stamped(1, 1, 2), Factory()), true},
        {"score", Patch(1, 1, 2), false},
        {"score and stamp", Por::Util::MakePackedDiff(*Stamped(1, 1, 1), *Stamped(1, 2, 2), Factory()), false},
        {"stamp property without a trait", Comp(Prop("DmlTimeStamp", Val(5LL))), false},
        {"stamp property with two traits",
            With(With(Comp(Prop("DmlTimeStamp", Val(5LL))), "PackedDiff", Nil()), "Other", Nil()), false},
        {"another single property", With(Comp(Prop("score", Val(5))), "PackedDiff", Nil()), false},
        {"no property", With(Comp(), "PackedDiff", Nil()), false},
        {"a scalar", With(Val(5LL), "PackedDiff", Nil()), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.empty, Dml::IsEmptyPatch(*c.patch));
    }
}
