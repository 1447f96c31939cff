#include "dml/post/LayerSamples.h"

#include "dml/post/BarrierPostOffice.h"
#include "dml/post/JoinLayer.h"
#include "async/Errors.h"
#include "por/ModuleError.h"
#include "por/ValueTypeIndex.h"
#include "support/ScriptedPostOffice.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

using namespace LayerSamples;

namespace
{
    typedef std::function<UnitPtr()> UnitMaker;

    UnitPtr JoinById(UnitPtr joined) { return With(Val(std::uint32_t(0)), "JoinById", joined); }
    UnitPtr Join(UnitPtr joined) { return With(Val(std::uint32_t(0)), "Join", joined); }
    UnitPtr JoinPoint() { return With(Val(std::uint32_t(0)), "JoinPoint", Nil()); }

    UnitPtr Tasks() { return Comp(Prop("kind", Str(u"task"))); }
    UnitPtr TasksWhere(const Por::PropertyName& name, UnitPtr condition)
    {
        return Comp(Prop("kind", Str(u"task")), Prop(name, condition));
    }
    UnitPtr People(std::uint32_t team) { return Comp(Prop("kind", Str(u"person")), Prop("team", Val(team))); }

    // People 1 and 3 are on team 5, person 2 on team 7. Tasks 11 to 14
    // belong to people 1, 2, 3 and to nobody stored (9).
    struct JoinSetup : ServerSetup
    {
        JoinSetup()
        {
            EXPECT_TRUE(Store(Person(1, 5)).IsEmpty());
            EXPECT_TRUE(Store(Person(2, 7)).IsEmpty());
            EXPECT_TRUE(Store(Person(3, 5)).IsEmpty());
            EXPECT_TRUE(Store(Task(11, 1, 5, 1)).IsEmpty());
            EXPECT_TRUE(Store(Task(12, 2, 7, 2)).IsEmpty());
            EXPECT_TRUE(Store(Task(13, 3, 9, 3)).IsEmpty());
            EXPECT_TRUE(Store(Task(14, 9, 5, 4)).IsEmpty());
            // Its own key: nothing below it carries "PrimaryKey".
            EXPECT_TRUE(
                Store(With(Comp(Prop("kind", Str(u"badge")), Prop("team", Val(std::uint32_t(5)))), "PrimaryKey", Nil()))
                    .IsEmpty());
            std::auto_ptr<Dml::PostOffice> inner = TakeRecorder();
            layer.reset(new Dml::JoinLayer(inner, Factory()));
        }

        Common::Error Report(const Dml::ViewSpec& spec, Dml::ReportReader& reader)
        {
            return Done([&](Async::ActionHandler& h) { return layer->Report(spec, reader, h); });
        }

        // The elements of the "ValueIn" that the request carries at the property.
        std::vector<const Por::View::Unit*> ValueIn(const Request& request, const Por::PropertyName& property)
        {
            const Por::View::Unit& place = Por::Util::GetProperty(*request.selection, property).GetUnit();
            EXPECT_FALSE(Por::Util::HasTrait(place, "Join"));
            EXPECT_FALSE(Por::Util::HasTrait(place, "JoinById"));
            return Elements(Por::Util::GetUniqueTrait(place, "ValueIn"));
        }

        std::unique_ptr<Dml::JoinLayer> layer;
    };

    std::vector<std::uint32_t> Values(const std::vector<const Por::View::Unit*>& units)
    {
        std::vector<std::uint32_t> values;
        for (const Por::View::Unit* unit : units)
            values.push_back(Por::Util::GetUnitValue<std::uint32_t>(*unit));
        return values;
    }

    struct JoinCase
    {
        const char* name;
        UnitMaker selection;
        UnitMaker options;
        // Sorted by "ID" in the store.
        std::vector<std::uint32_t> delivered;
        std::size_t requests;
        // The values the outer request carries in place of the join at
        // "owner" or "team"; none to leave unchecked.
        const char* joinPlace;
        std::vector<std::uint32_t> joinValues;
    };

    TEST(JoinLayerTest, SelectionsDeliverTheOuterObjectsOnly)
    {
        const UnitMaker sorted = [] { return ById(); };
        const JoinCase cases[] = {
            {"no join", [] { return Tasks(); }, sorted, {11, 12, 13, 14}, 1, nullptr, {}},
            {"keys of team 5", [] { return TasksWhere("owner", JoinById(People(5))); }, sorted, {11, 13}, 2, "owner",
                {1, 3}},
            // Teams 5, 7 and 5 in the joined objects.
            {"teams of all people",
                [] { return TasksWhere("team", Join(Comp(Prop("kind", Str(u"person")), Prop("team", JoinPoint())))); },
                sorted, {11, 12, 14}, 2, "team", {5, 7}},
            {"join without join points", [] { return TasksWhere("team", Join(People(5))); }, sorted, {}, 2, "team", {}},
            {"empty first result", [] { return TasksWhere("owner", JoinById(People(99))); }, sorted, {}, 2, "owner",
                {}},
            {"key on the joined object itself",
                [] { return TasksWhere("owner", JoinById(Comp(Prop("kind", Str(u"badge"))))); }, sorted, {}, 2, "owner",
                {}},
            // Owners on the team of the task of size 4.
            {"nested join",
                [] {
                    return TasksWhere("owner",
                        JoinById(Comp(Prop("kind", Str(u"person")),
                            Prop("team",
                                Join(Comp(Prop("kind", Str(u"task")), Prop("size", Val(std::int32_t(4))),
                                    Prop("team", JoinPoint())))))));
                },
                sorted, {11, 13}, 3, "owner", {1, 3}},
            // The window applies to the joined objects too: only person 1.
            {"limit 1", [] { return TasksWhere("owner", JoinById(People(5))); },
                [] {
                    UnitPtr options = ById();
                    Dml::Query::SetLimit(*options, 1, Factory());
                    return options;
                },
                {11}, 2, "owner", {1}},
        };
        for (const JoinCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            JoinSetup setup;
            IdReader reader;
            const Dml::ViewSpec spec = ViewRequest(c.selection(), c.options());
            ASSERT_TRUE(setup.Report(spec, reader).IsEmpty());
            EXPECT_EQ(c.delivered, reader.ids);
            const std::vector<Request> requests = setup.recorder->Requests();
            ASSERT_EQ(c.requests, requests.size());
            // The options handle is passed on, shared.
            EXPECT_EQ(spec.options, requests.back().optionsHandle);
            if (c.requests == 1)
            {
                EXPECT_EQ(0, Por::Util::CompareUnits(*spec.selection, *requests[0].selection));
            }
            for (const Request& request : requests)
            {
                EXPECT_FALSE(request.subscribe);
                EXPECT_FALSE(Por::Util::HasTraitInTree(*request.selection, "JoinPoint"));
            }
            if (c.joinPlace)
            {
                const Por::PropertyName place(Common::WidenCString(c.joinPlace));
                EXPECT_EQ(c.joinValues, Values(setup.ValueIn(requests.back(), place)));
            }
        }
    }

    TEST(JoinLayerTest, KeysArriveAsForeignKeyCopies)
    {
        JoinSetup setup;
        IdReader reader;
        ASSERT_TRUE(setup.Report(ViewRequest(TasksWhere("owner", JoinById(People(5))), ById()), reader).IsEmpty());
        const std::vector<Request> requests = setup.recorder->Requests();
        ASSERT_EQ(2U, requests.size());
        // The joined selection goes first, as written, with the same options.
        EXPECT_EQ(0, Por::Util::CompareUnits(*People(5), *requests[0].selection));
        EXPECT_EQ(requests[1].optionsHandle, requests[0].optionsHandle);
        for (const Por::View::Unit* key : setup.ValueIn(requests[1], "owner"))
        {
            EXPECT_TRUE(Por::Util::HasTrait(*key, "ForeignKey"));
            EXPECT_FALSE(Por::Util::HasTrait(*key, "PrimaryKey"));
        }
        // The rest of the outer selection is the client's.
        EXPECT_EQ(0,
            Por::Util::CompareUnits(Por::Util::GetProperty(*Tasks(), "kind").GetUnit(),
                Por::Util::GetProperty(*requests[1].selection, "kind").GetUnit()));
    }

    TEST(JoinLayerTest, JoinPointsBecomeAnyValueInTheFirstRequest)
    {
        JoinSetup setup;
        IdReader reader;
        const UnitPtr joined = Comp(Prop("kind", Str(u"person")), Prop("team", JoinPoint()));
        ASSERT_TRUE(setup.Report(ViewRequest(TasksWhere("team", Join(Por::Util::CopyUnit(*joined, Factory())))), reader)
                        .IsEmpty());
        const std::vector<Request> requests = setup.recorder->Requests();
        ASSERT_EQ(2U, requests.size());
        const Por::View::Unit& point = Por::Util::GetProperty(*requests[0].selection, "team").GetUnit();
        EXPECT_FALSE(Por::Util::HasTrait(point, "JoinPoint"));
        EXPECT_EQ(Por::Kind::Nil, Por::Util::GetValueTypeIndex(Por::Util::GetUniqueTrait(point, "AnyValue")));
        EXPECT_FALSE(requests[0].options);
    }

    TEST(JoinLayerTest, JoinTraitOnTheSelectionUnitIsNotAJoin)
    {
        JoinSetup setup;
        IdReader reader;
        const Dml::ViewSpec spec = ViewRequest(With(Tasks(), "Join", People(5)));
        setup.Report(spec, reader);
        const std::vector<Request> requests = setup.recorder->Requests();
        ASSERT_EQ(1U, requests.size());
        EXPECT_EQ(0, Por::Util::CompareUnits(*spec.selection, *requests[0].selection));
    }

    TEST(JoinLayerTest, TwoJoinsAreRefusedAtOnce)
    {
        const UnitMaker selections[] = {
            [] { return Comp(Prop("owner", JoinById(People(5))), Prop("team", Join(People(7)))); },
            [] { return Comp(Prop("owner", Join(People(5))), Prop("team", Join(People(7)))); },
            // On one unit.
            [] { return Comp(Prop("owner", With(JoinById(People(5)), "Join", People(7)))); },
        };
        for (const UnitMaker& selection : selections)
        {
            JoinSetup setup;
            IdReader reader;
            TestSupport::RecordingHandler handler;
            const JobPtr job = setup.layer->Report(ViewRequest(selection()), reader, handler);
            EXPECT_FALSE(job);
            EXPECT_EQ(1, handler.GetCount());
            EXPECT_THAT(handler.GetResult(),
                TestSupport::ChainIs(
                    TestSupport::ErrorIs(Dml::kMultipleJoinsCode, TestSupport::LineTagIs(0x61C325E992CD434CULL),
                        TestSupport::MessageIs(Common::WString()), TestSupport::HasNoCause())));
            EXPECT_TRUE(setup.recorder->Requests().empty());
            EXPECT_TRUE(reader.ids.empty());
        }
    }

    TEST(JoinLayerTest, FailedPreparationCarriesWhatWasThrown)
    {
        JoinSetup setup;
        IdReader reader;
        TestSupport::RecordingHandler handler;
        // One unit carrying the join trait twice.
        const JobPtr job = setup.layer->Report(
            ViewRequest(TasksWhere("owner", With(JoinById(People(5)), "JoinById", People(7)))), reader, handler);
        EXPECT_FALSE(job);
        EXPECT_EQ(1, handler.GetCount());
        const Common::Error result = handler.GetResult();
        EXPECT_THAT(result,
            TestSupport::ChainIs(
                TestSupport::ErrorIs(Dml::kJoinPreparationFailedCode, TestSupport::LineTagIs(0x61C325E992CD433DULL),
                    TestSupport::MessageIs(Common::WString())),
                Por::kTraitNotUniqueCode));
        EXPECT_TRUE(setup.recorder->Requests().empty());
    }

    TEST(JoinLayerTest, CountedJoinCountsTheOuterObjects)
    {
        JoinSetup setup;
        CopyReader reader;
        const UnitPtr options = Counted();
        const SharedUnit shared = Share(Por::Util::CopyUnit(*options, Factory()));
        const Dml::ViewSpec spec(Share(TasksWhere("owner", JoinById(People(5)))), shared);
        ASSERT_TRUE(setup.Report(spec, reader).IsEmpty());
        ASSERT_EQ(1U, reader.objects.size());
        EXPECT_EQ(2U, Dml::Query::GetCounterValue(*reader.objects[0]));

        const std::vector<Request> requests = setup.recorder->Requests();
        ASSERT_EQ(2U, requests.size());
        EXPECT_FALSE(Dml::Query::FindCounter(*requests[0].options));
        EXPECT_EQ(shared, requests[1].optionsHandle);
        EXPECT_EQ(Values(setup.ValueIn(requests[1], "owner")), (std::vector<std::uint32_t>{1, 3}));
        // The client's options are as they were.
        EXPECT_EQ(0, Por::Util::CompareUnits(*options, *shared));
    }

    TEST(JoinLayerTest, CounterGoesFromOptionsInTheMapForm)
    {
        JoinSetup setup;
        CopyReader reader;
        const UnitPtr counted = Counted();
        const Por::View::Unit& counter = Por::Util::GetProperty(*counted, "Counter").GetUnit();
        UnitPtr options =
            Arr(Comp(Prop("first", Str(u"Counter")), Prop("second", Por::Util::CopyUnit(counter, Factory()))),
                Comp(Prop("first", Str(u"LimitOptions")), Prop("second", Val(std::uint32_t(1)))),
                Comp(Prop("first", Str(u"Counter")), Prop("second", Por::Util::CopyUnit(counter, Factory()))));
        ASSERT_TRUE(setup.Report(ViewRequest(TasksWhere("owner", JoinById(People(5))), options), reader).IsEmpty());
        ASSERT_EQ(1U, reader.objects.size());
        // One of the two people, owner of one task.
        EXPECT_EQ(1U, Dml::Query::GetCounterValue(*reader.objects[0]));
        const std::vector<Request> requests = setup.recorder->Requests();
        ASSERT_EQ(2U, requests.size());
        EXPECT_FALSE(Dml::Query::FindCounter(*requests[0].options));
        EXPECT_EQ(1U, Por::GetArraySize(*requests[0].options));
        EXPECT_TRUE(Dml::Query::FindLimitOptions(*requests[0].options));
    }

    TEST(JoinLayerTest, ExistingEmptyValueInAtTheJoinPlaceKeepsTheRequestEmpty)
    {
        JoinSetup setup;
        IdReader reader;
        const UnitPtr place = With(JoinById(People(5)), "ValueIn", Arr());
        ASSERT_TRUE(
            setup.Report(ViewRequest(TasksWhere("owner", Por::Util::CopyUnit(*place, Factory()))), reader).IsEmpty());
        EXPECT_TRUE(reader.ids.empty());
        EXPECT_EQ(2U, setup.recorder->Requests().size());
    }

    TEST(JoinLayerTest, SubscriptionKeepsTheValuesOfItsStart)
    {
        JoinSetup setup;
        IdReader snapshot;
        std::auto_ptr<Dml::Subscription> subscription;
        UnitPtr options = Comp(Prop("FullObjectNotifications", Val(true)));
        const Dml::ViewSpec spec = ViewRequest(TasksWhere("owner", JoinById(People(5))), ById(options));
        ASSERT_TRUE(Done([&](Async::ActionHandler& h) {
            return setup.layer->Subscribe(spec, snapshot, subscription, h);
        }).IsEmpty());
        EXPECT_EQ((std::vector<std::uint32_t>{11, 13}), snapshot.ids);
        ASSERT_TRUE(subscription.get());
        const std::vector<Request> requests = setup.recorder->Requests();
        ASSERT_EQ(2U, requests.size());
        EXPECT_FALSE(requests[0].subscribe);
        EXPECT_TRUE(requests[1].subscribe);

        // Person 4 joins team 5 after the subscription was made.
        ASSERT_TRUE(setup.Store(Person(4, 5)).IsEmpty());
        ASSERT_TRUE(setup.Store(Task(15, 4, 5, 5)).IsEmpty());
        ASSERT_TRUE(setup.Store(Task(16, 1, 5, 6)).IsEmpty());
        NotificationReader changes;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return subscription->Read(changes, h); }).IsEmpty());
        EXPECT_EQ("+16;", changes.Text());
    }

    TEST(JoinLayerTest, FailuresOfEitherRequestEndTheJoin)
    {
        const Common::Error failure(0x1234, 0x654321);
        for (int failing = 0; failing < 2; ++failing)
        {
            TestSupport::ScriptedPostOffice* scripted = new TestSupport::ScriptedPostOffice;
            std::auto_ptr<Dml::PostOffice> inner(scripted);
            Dml::JoinLayer layer(inner, Factory());
            if (failing == 1)
                scripted->Queue(TestSupport::ScriptedResponse());
            scripted->Queue(TestSupport::ScriptedResponse(std::vector<SharedUnit>(), failure));
            IdReader reader;
            const Dml::ViewSpec spec = ViewRequest(TasksWhere("owner", JoinById(People(5))));
            const Common::Error result = Done([&](Async::ActionHandler& h) { return layer.Report(spec, reader, h); });
            // The request's own error, unchanged.
            EXPECT_THAT(result, TestSupport::ChainIs(TestSupport::ErrorIs(0x654321U, TestSupport::LineTagIs(0x1234))));
            EXPECT_EQ(failure.GetRecord(), result.GetRecord());
            EXPECT_EQ(std::size_t(failing + 1), scripted->GetRequestCount());
        }
    }

    // The barrier over the counting post office over the join layer over
    // the server post office.
    struct StackSetup : JoinSetup
    {
        StackSetup()
        {
            std::auto_ptr<Dml::PostOffice> joins(layer.release());
            const boost::shared_ptr<Dml::PostOffice> counting(new Dml::Server::CountingPostOffice(joins, Factory()));
            top.reset(new Dml::Server::BarrierPostOffice(counting, Factory()));
        }

        Common::Error Subscribe(const Dml::ViewSpec& spec, Dml::ReportReader& snapshot)
        {
            return Done([&](Async::ActionHandler& h) { return top->Subscribe(spec, snapshot, subscription, h); });
        }

        void Read(NotificationReader& changes)
        {
            EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return subscription->Read(changes, h); }).IsEmpty());
        }

        std::unique_ptr<Dml::Server::BarrierPostOffice> top;
        std::auto_ptr<Dml::Subscription> subscription;
    };

    UnitPtr Limited(UnitPtr options, std::uint32_t limit)
    {
        std::auto_ptr<Por::Construction::Unit> value(Factory().CreateValue(limit));
        Por::Util::AddProperty(*options, "Dml::DataStreamLimit", value, Factory());
        return options;
    }

    TEST(JoinLayerTest, JoinsCountsAndLimitsTogetherOverTheServerPostOffice)
    {
        StackSetup setup;
        CopyReader counted;
        const Dml::ViewSpec countSpec(Share(TasksWhere("owner", JoinById(People(5)))),
            Share(Limited(Counted(Comp(Prop("FullObjectNotifications", Val(true)))), 1)));
        ASSERT_TRUE(setup.Subscribe(countSpec, counted).IsEmpty());
        ASSERT_EQ(1U, counted.objects.size());
        EXPECT_EQ(2U, Dml::Query::GetCounterValue(*counted.objects[0]));
        ASSERT_TRUE(setup.Store(Task(16, 1, 0, 0)).IsEmpty());
        ASSERT_TRUE(setup.Store(Task(17, 3, 0, 0)).IsEmpty());
        ASSERT_TRUE(setup.Store(Task(18, 2, 0, 0)).IsEmpty());
        NotificationReader counts;
        setup.Read(counts);
        ASSERT_EQ(1U, counts.calls.size());
        EXPECT_EQ(4U, Dml::Query::GetCounterValue(*counts.calls[0].second));

        IdReader snapshot;
        const Dml::ViewSpec joinSpec(Share(TasksWhere("owner", JoinById(People(5)))),
            Share(Limited(ById(Comp(Prop("FullObjectNotifications", Val(true)))), 2)));
        ASSERT_TRUE(setup.Subscribe(joinSpec, snapshot).IsEmpty());
        EXPECT_EQ((std::vector<std::uint32_t>{11, 13}), snapshot.ids);
        NotificationReader queued;
        // Tasks 16 and 17 are there too, past the limit of 2.
        setup.Read(queued);
        EXPECT_EQ("+16;+17;", queued.Text());
        ASSERT_TRUE(setup.Store(Task(19, 3, 0, 0)).IsEmpty());
        ASSERT_TRUE(setup.Store(Task(20, 2, 0, 0)).IsEmpty());
        NotificationReader later;
        setup.Read(later);
        EXPECT_EQ("+19;", later.Text());
    }
}
