/*
 * Runs the translating item provider against a real store behind a recording post office, or
 * against a scripted office where the test must control the answer. A call goes from the provider
 * as a selection plus options to the post office; the objects reported come back as items or item
 * types to a consumer or processor, and the outcome goes to a handler. The tests look at both
 * ends: the request recorded and the deliveries made. They also fix who gets to see a failure: the
 * caller, the handler or just the trace. Most tests wait for the handler before they read what was
 * delivered.
 */
#include "providers/translating/ObjectIDPattern.h"
#include "providers/translating/TranslatingItemProvider.h"

#include "async/Errors.h"
#include "dml/store/QueryOptions.h"
#include "dml/store/ReportSpecification.h"
#include "items/BrowsingSession.h"
#include "items/Errors.h"
#include "items/ItemQueryPatterns.h"
#include "items/ItemSamples.h"
#include "items/ItemUnits.h"
#include "por/ModuleError.h"
#include "por/ops/UnitEquality.h"
#include "por/UnitCopy.h"
#include "standins/ExecutionService.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ItemStoreFixture.h"
#include "support/RecordingItemConsumers.h"
#include "support/RecordingPostOffice.h"
#include "support/ScriptedPostOffice.h"
#include "support/TraceCapture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using namespace ItemSamples;
    using Qarn::Pvk::TranslatingItemProvider;
    using Qarn::Zel::ItemKey;
    using Samples::Comp;
    using Samples::Factory;
    using Samples::Prop;
    using Samples::Str;
    using Samples::UnitPtr;
    using Samples::Val;
    using Samples::With;
    using testing::ElementsAre;
    using testing::UnorderedElementsAre;
    using TestSupport::ErrorIs;

    typedef boost::shared_ptr<Async::Job> JobPtr;

    const ItemKey kRoot(u"root", "t::root");
    // Never stored by the setup, so resolving it shows what a lookup without a match gives.
    const ItemKey kMissing(u"missing", "t::child");

    // The local ID is also used as the path element when the children are stored, so a test can
    // derive an item's key from its name.
    ItemKey Child(const Common::WString& name) { return ItemKey(name, "t::child"); }

    Common::Guid Session() { return GuidOf(kG1); }

    // The traits of a unit by name, in enumeration order.
    std::vector<std::string> TraitNames(const Por::View::Unit& unit)
    {
        class Collector : public Por::ItemProcessor<const Por::View::Trait>
        {
        public:
            bool Process(const Por::View::Trait& trait) override
            {
                // The name is copied as text, so the list stays usable after the enumeration has
                // ended.
                names.push_back(trait.GetName().GetText());
                // False asks for the next trait; the object ID pattern test relies on seeing two
                // traits from one enumeration.
                return false;
            }
            std::vector<std::string> names;
        };
        Collector collector;
        unit.GetTraits().Enumerate(collector);
        return collector.names;
    }

    // The session a request's options name; the default one when none.
    Common::Guid SessionOf(const SharedUnit& options)
    {
        // Zeroed first, so that options without a session compare as the default Guid rather than
        // as leftover memory.
        Common::Guid session = {};
        EXPECT_TRUE(Qarn::Zel::ReadBrowsingSession(options, session).Succeeded());
        return session;
    }

    // A stored item whose "PathElement" is no text: its unit cannot be
    // turned back into an item, yet it is a child of the root.
    UnitPtr UnconvertibleChild(Por::Construction::UnitFactory& factory)
    {
        // Starts from a proper item with a proper parent, so the children selection still matches
        // the unit and only the conversion back to an item fails.
        const ItemPtr item = MakeItem(Child(u"broken"), u"broken", {kRoot});
        UnitPtr unit = Qarn::Zel::ItemToUnit(*item, Common::WString(), factory);
        UnitPtr notText = Val(true);
        Por::Util::AddProperty(*unit, "PathElement", notText, factory);
        return unit;
    }

    // A store with a root, its children alpha, beta and gamma, stored out of
    // order, and two item types; component 272 offers a recording decorator
    // over the core's post office.
    struct StoreSetup
    {
        StoreSetup() : recorder(store.GetPostOffice())
        {
            // The recorder has to be offered before a provider is made, because the providers take
            // their post office from the locator at that moment.
            store.OfferPostOffice(recorder);
            EXPECT_TRUE(store.StoreItem(*MakeItem(kRoot, u"root")).Succeeded());
            // The storing order beta, gamma, alpha is neither ascending nor descending, so a
            // sorted result cannot come about by mere storing order. The fills here do not show up
            // among the recorder's requests: tests expect exactly one request after one provider
            // call.
            for (const char16_t* name : {u"beta", u"gamma", u"alpha"})
                EXPECT_TRUE(store.StoreItem(*MakeItem(Child(name), name, {kRoot})).Succeeded());
            EXPECT_TRUE(store.StoreItemType(Qarn::Zel::ItemType("t::root", false, UnitPtr())).Succeeded());
            // Only t::root is named as a parent type, but with the flag set to true the type is
            // later read back with t::child among its parent types as well.
            EXPECT_TRUE(store
                            .StoreItemType(
                                Qarn::Zel::ItemType("t::child", true, std::vector<std::string>{"t::root"}, UnitPtr()))
                            .Succeeded());
        }

        // Over component 272, as the add-ons make it.
        TranslatingItemProvider Provider()
        {
            // A new provider for each call. Many tests use it as a temporary that is gone at the
            // end of the statement, while the job it started is still waited for.
            return TranslatingItemProvider(store.GetLocator().GetPostOffice(), &Factory());
        }
        TranslatingItemProvider SessionProvider()
        {
            // Differs from Provider() just by the session, which the provider then has to put into
            // the options of its requests.
            return TranslatingItemProvider(Session(), store.GetLocator().GetPostOffice(), &Factory());
        }

        // The store must stay declared above the recorder: members are built in the order of
        // declaration, and the recorder's constructor argument comes from the store.
        TestSupport::ItemStoreFixture store;
        TestSupport::RecordingPostOffice recorder;
    };

    // Names the three item queries, so that one loop can run the same checks over them.
    // ReportProvidedTypes is not among them, as it takes no query and a processor instead of a
    // consumer; tests call it separately.
    enum class Operation
    {
        ResolveItem,
        FindChild,
        ReportChildren
    };

    // A new operation has to be added here and in the three switches below; their default branches
    // would otherwise treat it as ReportChildren without a word.
    const Operation kOperations[] = {Operation::ResolveItem, Operation::FindChild, Operation::ReportChildren};

    const char* Name(Operation operation)
    {
        switch (operation)
        {
            case Operation::ResolveItem:
                return "ResolveItem";
            case Operation::FindChild:
                return "FindChild";
            default:
                return "ReportChildren";
        }
    }

    // The arguments are fixed to match the store's contents: ResolveItem and FindChild both aim at
    // beta and deliver one item, ReportChildren delivers the root's three children.
    JobPtr Call(const TranslatingItemProvider& provider, Operation operation, const SharedUnit& query,
        Qarn::Zel::ItemConsumer& consumer, Async::ActionHandler& handler)
    {
        switch (operation)
        {
            case Operation::ResolveItem:
                return provider.ResolveItem(Child(u"beta"), query, consumer, handler);
            case Operation::FindChild:
                return provider.FindChild(kRoot, u"beta", query, consumer, handler);
            default:
                return provider.ReportChildren(kRoot, query, consumer, handler);
        }
    }

    // Must use the same key, parent and name as Call, since the recorded selection is compared
    // with this one.
    Dml::ViewSpec ExpectedPattern(Operation operation)
    {
        switch (operation)
        {
            case Operation::ResolveItem:
                return Qarn::Zel::Query::Patterns::MakeItemPattern(Child(u"beta"), Factory());
            case Operation::FindChild:
                return Qarn::Zel::Query::Patterns::MakeChildPattern(kRoot, u"beta", Factory());
            default:
                return Qarn::Zel::Query::Patterns::MakeChildrenPattern(kRoot, Factory());
        }
    }

    // Takes the options over and hands them back, so calls can be nested; without an argument it
    // starts from a new empty composite.
    UnitPtr Limited(std::uint32_t limit, UnitPtr options = Comp())
    {
        Dml::Query::SetLimit(*options, limit, Factory());
        return options;
    }

    // Crosses five kinds of query with the three operations. Without a session the query goes
    // through untouched, as the same handle; with one the provider has to send options of its own
    // that name its session.
    TEST(TranslatingItemProviderTest, TheCallersQueryReachesThePostOfficeAsTheOptions)
    {
        enum class Expect
        {
            Empty, // no options at all
            SameHandle, // the caller's own unit
            OnlySession, // a composite holding only the provider's session
            SessionReplaced, // the caller's options, the provider's session
        };
        struct Case
        {
            const char* name;
            // Chooses the provider: true for one made with a session, false for one without.
            bool session;
            // A function rather than a unit, so that each operation gets a newly built query and
            // no round can see changes left by an earlier one.
            std::function<SharedUnit()> query;
            Expect expect;
        };
        const Case cases[] = {
            {"no session, no query", false, [] { return SharedUnit(); }, Expect::Empty},
            {"no session, a query naming another session", false,
                [] {
                    // A limit of 7 is above the three stored children, so it leaves the count of
                    // deliveries alone and merely serves as a mark to look for in the request.
                    UnitPtr query = Limited(7);
                    Qarn::Zel::WriteBrowsingSession(*query, GuidOf(kG2), Factory());
                    return Share(query);
                },
                Expect::SameHandle},
            {"a session, no query", true, [] { return SharedUnit(); }, Expect::OnlySession},
            {"a session, an empty composite", true, [] { return Share(Comp()); }, Expect::OnlySession},
            {"a session, a query naming another session", true,
                [] {
                    UnitPtr query = Limited(7);
                    Qarn::Zel::WriteBrowsingSession(*query, GuidOf(kG2), Factory());
                    return Share(query);
                },
                Expect::SessionReplaced},
        };
        for (const Case& c : cases)
        {
            for (Operation operation : kOperations)
            {
                SCOPED_TRACE(std::string(c.name) + ", " + Name(operation));
                StoreSetup setup;
                const TranslatingItemProvider provider = c.session ? setup.SessionProvider() : setup.Provider();
                const SharedUnit query = c.query();
                // A deep copy taken before the call; comparing it at the end shows that the
                // provider did not write its session into the caller's unit.
                const SharedUnit before = query ? Share(Por::Util::CopyUnit(*query, Factory())) : SharedUnit();

                TestSupport::RecordingItemConsumer consumer;
                TestSupport::RecordingHandler handler;
                const JobPtr job = Call(provider, operation, query, consumer, handler);
                ASSERT_TRUE(handler.WaitForCompletion());
                EXPECT_TRUE(handler.GetResult().Succeeded());
                // One delivery for the single item operations, three for the children, whatever
                // options were sent.
                EXPECT_EQ(operation == Operation::ReportChildren ? 3 : 1, consumer.GetCallCount());

                const std::vector<TestSupport::RecordedViewSpec> requests = setup.recorder.GetRequests();
                // Exactly one request per call, and it must be there before requests[0] is read.
                ASSERT_EQ(1U, requests.size());
                const TestSupport::RecordedViewSpec& request = requests[0];
                EXPECT_FALSE(request.subscribe);
                // The selection is compared by content and is the same with or without a session:
                // the session travels in the options alone.
                EXPECT_TRUE(Por::Util::UnitsEqual(*ExpectedPattern(operation).selection, *request.selection));
                switch (c.expect)
                {
                    case Expect::Empty:
                        // No query and no session must give a null handle, not an empty composite.
                        EXPECT_FALSE(request.optionsHandle);
                        break;
                    case Expect::SameHandle:
                        // Compared by address, as the caller's own unit is to be passed on. The
                        // session it names, kG2, therefore stays in force.
                        EXPECT_EQ(query.get(), request.optionsHandle.get());
                        EXPECT_EQ(GuidOf(kG2), SessionOf(request.options));
                        break;
                    case Expect::OnlySession:
                        ASSERT_TRUE(request.options);
                        // Lists the property names, so that anything written beside the session
                        // would fail the test.
                        EXPECT_THAT(Samples::PropertyNames(*request.options), ElementsAre("BrowsingSession"));
                        EXPECT_EQ(Session(), SessionOf(request.options));
                        break;
                    case Expect::SessionReplaced:
                        ASSERT_TRUE(request.options);
                        // A different unit is required here: the session can be replaced only in a
                        // copy, for the caller's query must stay as it was.
                        EXPECT_NE(query.get(), request.optionsHandle.get());
                        EXPECT_EQ(Session(), SessionOf(request.options));
                        // The limit is read the way a receiver of the request would read it. Still
                        // finding 7 shows that replacing the session kept the caller's other
                        // options.
                        EXPECT_EQ(7U,
                            Dml::GetSelectionLimit(Dml::ReportSpecification(
                                Dml::ViewSpec(request.selection, request.options), Factory())));
                        break;
                }
                // Cases without a query have nothing to compare.
                if (before)
                {
                    EXPECT_TRUE(Por::Util::UnitsEqual(*before, *query));
                }
            }
        }
    }

    TEST(TranslatingItemProviderTest, WithASessionAQueryThatIsNoCompositeIsThrownBeforeAnyJob)
    {
        for (Operation operation : kOperations)
        {
            SCOPED_TRACE(Name(operation));
            StoreSetup setup;
            const TranslatingItemProvider provider = setup.SessionProvider();
            TestSupport::RecordingItemConsumer consumer;
            TestSupport::RecordingHandler handler;
            // A text unit cannot hold the session as a property, so the options cannot be made.
            // The error goes straight to the caller, and since no job exists yet, the handler, the
            // consumer and the post office are not touched.
            const SharedUnit query = Share(Str(u"sorted"));
            EXPECT_THAT(TestSupport::ThrownError<Por::ModuleError>(
                            [&] { Call(provider, operation, query, consumer, handler); }),
                ErrorIs(Por::kTypeMismatchCode));
            EXPECT_EQ(0, handler.GetCount());
            EXPECT_EQ(0, consumer.GetCallCount());
            EXPECT_EQ(0U, setup.recorder.GetRequestCount());
        }
    }

    TEST(TranslatingItemProviderTest, AFailureWhileTheRequestIsBuiltLeavesTheCall)
    {
        // The selection is the first composite the provider makes.
        Samples::CompositeCountingFactory failing(1);
        // Nothing is queued on this office, because no request may reach it; the count at the end
        // of the test confirms that.
        TestSupport::ScriptedPostOffice office;
        const TranslatingItemProvider provider(&office, &failing);
        for (Operation operation : kOperations)
        {
            SCOPED_TRACE(Name(operation));
            // The factory counts composites across calls. Without the reset the next operation
            // would be past the failing first composite and would not throw.
            failing.composites = 0;
            TestSupport::RecordingItemConsumer consumer;
            TestSupport::RecordingHandler handler;
            EXPECT_THROW(Call(provider, operation, SharedUnit(), consumer, handler), std::bad_alloc);
            // The caller learns of the failure from the exception alone; a call of the handler as
            // well would report it twice.
            EXPECT_EQ(0, handler.GetCount());
        }
        TestSupport::RecordingTypeProcessor processor;
        TestSupport::RecordingHandler handler;
        failing.composites = 0;
        // The fourth operation keeps the same rule: a failure while the request is built is
        // thrown, not sent to the handler.
        EXPECT_THROW(provider.ReportProvidedTypes(processor, handler), std::bad_alloc);
        EXPECT_EQ(0, handler.GetCount());
        EXPECT_EQ(0U, office.GetRequestCount());
    }

    TEST(TranslatingItemProviderTest, StoredItemsAreResolvedAndFoundByName)
    {
        struct Case
        {
            const char* name;
            // Holds the whole provider call, so that cases can vary the operation as well as its
            // arguments.
            std::function<JobPtr(const TranslatingItemProvider&, Qarn::Zel::ItemConsumer&, Async::ActionHandler&)> call;
            std::vector<Common::WString> found;
        };
        const Case cases[] = {
            {"ResolveItem, a stored key",
                [](const TranslatingItemProvider& p, Qarn::Zel::ItemConsumer& c, Async::ActionHandler& h) {
                    return p.ResolveItem(Child(u"gamma"), SharedUnit(), c, h);
                },
                {u"gamma"}},
            {"ResolveItem, a missing key",
                [](const TranslatingItemProvider& p, Qarn::Zel::ItemConsumer& c, Async::ActionHandler& h) {
                    // A key without a match is a success with no items, not an error; the loop
                    // expects Succeeded() in this case too.
                    return p.ResolveItem(kMissing, SharedUnit(), c, h);
                },
                {}},
            {"FindChild, a child's name",
                [](const TranslatingItemProvider& p, Qarn::Zel::ItemConsumer& c, Async::ActionHandler& h) {
                    return p.FindChild(kRoot, u"alpha", SharedUnit(), c, h);
                },
                {u"alpha"}},
            {"FindChild, the name in another case",
                [](const TranslatingItemProvider& p, Qarn::Zel::ItemConsumer& c, Async::ActionHandler& h) {
                    // Names are matched with regard to case: Alpha does not find the stored alpha.
                    return p.FindChild(kRoot, u"Alpha", SharedUnit(), c, h);
                },
                {}},
            {"FindChild, a parent without children",
                [](const TranslatingItemProvider& p, Qarn::Zel::ItemConsumer& c, Async::ActionHandler& h) {
                    // The name alpha exists, but under the root. Asking for it below alpha itself
                    // shows that the parent is part of the match.
                    return p.FindChild(Child(u"alpha"), u"alpha", SharedUnit(), c, h);
                },
                {}},
        };
        // One store serves all rounds, since the cases only read from it.
        StoreSetup setup;
        for (bool session : {false, true})
        {
            const TranslatingItemProvider provider = session ? setup.SessionProvider() : setup.Provider();
            for (const Case& c : cases)
            {
                SCOPED_TRACE(std::string(c.name) + (session ? ", with a session" : ""));
                TestSupport::RecordingItemConsumer consumer;
                TestSupport::RecordingHandler handler;
                const JobPtr job = c.call(provider, consumer, handler);
                EXPECT_TRUE(job);
                ASSERT_TRUE(handler.WaitForCompletion());
                EXPECT_TRUE(handler.GetResult().Succeeded());
                EXPECT_EQ(c.found, consumer.PathElements());
                for (const auto& item : consumer.GetItems())
                {
                    // Checks that key and parents survive the way from unit to item, not just the
                    // path element. The loop body does not run for the cases without a match.
                    EXPECT_EQ(Child(item->PathElement()), item->Key());
                    EXPECT_THAT(item->Parents(), ElementsAre(kRoot));
                }
            }
        }
    }

    TEST(TranslatingItemProviderTest, AnUnconvertibleChildIsTracedAndSkipped)
    {
        StoreSetup setup;
        // Stored as a raw unit, because this child cannot be written as an item: its path element
        // is not text.
        ASSERT_TRUE(setup.store.StoreUnit(*UnconvertibleChild(Factory())).Succeeded());
        // Sets the trace level to warnings for this scope, so the warning about the skipped child
        // reaches the capture below.
        const TestSupport::TraceLevelScope level(Common::kTraceWarning);
        TestSupport::TraceCapture traces(true);

        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingHandler handler;
        const JobPtr job = setup.Provider().ReportChildren(kRoot, SharedUnit(), consumer, handler);
        ASSERT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        // Compared without order, as no sorting was asked for. The three good children arrive and
        // the broken one neither ends the report nor turns it into a failure.
        EXPECT_THAT(consumer.PathElements(), UnorderedElementsAre(u"alpha", u"beta", u"gamma"));

        TestSupport::ExpectOneWarningTrace(traces, Qarn::Zel::kUnconvertibleObjectCode);
    }

    TEST(TranslatingItemProviderTest, TheConsumersAnswerAndFailuresSteerOnlyTheDeliveries)
    {
        struct Case
        {
            const char* name;
            // Call number at which the consumer answers true, counted from 1; 0 means it does not.
            int stopAfter;
            // Call number at which the consumer throws, also counted from 1, with 0 for none.
            int throwAt;
            int calls;
            // Items the consumer kept. A call that throws is counted but keeps nothing, so a throw
            // at item 1 gives 3 calls and 2 kept items.
            std::size_t kept;
            std::size_t traced;
        };
        // The two answers differ in their effect: true ends the deliveries, so true at item 2
        // means 2 calls of 3, while a throw costs just its own item and the remaining ones still
        // come.
        const Case cases[] = {
            {"true at the first item", 1, 0, 1, 1, 0},
            {"true at the second item", 2, 0, 2, 2, 0},
            {"a throw at the first item", 0, 1, 3, 2, 1},
            {"a throw at the last item", 0, 3, 3, 2, 1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            StoreSetup setup;
            const TestSupport::TraceLevelScope level(Common::kTraceWarning);
            TestSupport::TraceCapture traces(true);

            TestSupport::RecordingItemConsumer consumer(c.stopAfter, c.throwAt);
            TestSupport::RecordingHandler handler;
            const JobPtr job = setup.Provider().ReportChildren(kRoot, SharedUnit(), consumer, handler);
            ASSERT_TRUE(handler.WaitForCompletion());
            // Neither answering true nor throwing counts as a failure of the job.
            EXPECT_TRUE(handler.GetResult().Succeeded());
            EXPECT_EQ(c.calls, consumer.GetCallCount());
            EXPECT_EQ(c.kept, consumer.GetItems().size());

            const std::vector<TestSupport::CapturedTrace> captured = traces.Take();
            // A stop by answer leaves no trace; a throw leaves one warning carrying the consumer's
            // own error code.
            ASSERT_EQ(c.traced, captured.size());
            for (const TestSupport::CapturedTrace& trace : captured)
            {
                EXPECT_EQ(Common::kTraceWarning, trace.level);
                EXPECT_THAT(trace.error, ErrorIs(TestSupport::CallScript::kThrownCode));
            }
        }
    }

    // Not only a Common::Error: whatever a consumer or processor throws
    // stays inside the job, is traced, and the report runs to its end.
    TEST(TranslatingItemProviderTest, WhateverAClientThrowsIsTracedAndTheReportGoesOn)
    {
        for (const TestSupport::ThrownByClient& c : TestSupport::kThrownByClients)
        {
            SCOPED_TRACE(c.name);
            StoreSetup setup;
            const TestSupport::TraceLevelScope level(Common::kTraceWarning);
            TestSupport::TraceCapture traces(true);

            // Throws the given object at the first call only, so the two later children show that
            // deliveries went on.
            TestSupport::RecordingItemConsumer consumer(0, 1, c.thrown);
            TestSupport::RecordingHandler children;
            JobPtr job;
            // The exception must not come out of the call either, even if the job does its work
            // before ReportChildren returns.
            EXPECT_NO_THROW(job = setup.Provider().ReportChildren(kRoot, SharedUnit(), consumer, children));
            ASSERT_TRUE(children.WaitForCompletion());
            EXPECT_TRUE(children.GetResult().Succeeded());
            EXPECT_EQ(3, consumer.GetCallCount());
            EXPECT_EQ(2U, consumer.GetItems().size());

            TestSupport::RecordingTypeProcessor processor(0, 1, c.thrown);
            TestSupport::RecordingHandler types;
            // The job pointer is reused, which is fine because the children's report has completed
            // by now.
            EXPECT_NO_THROW(job = setup.Provider().ReportProvidedTypes(processor, types));
            ASSERT_TRUE(types.WaitForCompletion());
            EXPECT_TRUE(types.GetResult().Succeeded());
            EXPECT_EQ(2, processor.GetCallCount());

            const std::vector<TestSupport::CapturedTrace> captured = traces.Take();
            // One trace from the consumer's throw and one from the processor's; both carry the
            // code listed for that kind of thrown object.
            ASSERT_EQ(2U, captured.size());
            for (const TestSupport::CapturedTrace& trace : captured)
            {
                EXPECT_EQ(Common::kTraceWarning, trace.level);
                EXPECT_THAT(trace.error, ErrorIs(c.tracedCode));
            }
        }
    }

    // The office reports every object it holds, whatever the reader makes of
    // them: deliveries end, the report does not.
    TEST(TranslatingItemProviderTest, AfterTrueTheReportStillRunsToItsEnd)
    {
        // The units are built up front and scripted as one response, so the office has all three
        // to report regardless of the reader.
        std::vector<SharedUnit> children;
        for (const char16_t* name : {u"alpha", u"beta", u"gamma"})
            children.push_back(Share(Qarn::Zel::ItemToUnit(*MakeItem(Child(name), name, {kRoot}), u"", Factory())));
        TestSupport::ScriptedPostOffice office;
        office.Queue(TestSupport::ScriptedResponse(children));
        const TranslatingItemProvider provider(&office, &Factory());
        // Answers true to the first item, so beta and gamma are reported but not delivered.
        TestSupport::RecordingItemConsumer consumer(1);
        TestSupport::RecordingHandler handler;
        const JobPtr job = provider.ReportChildren(kRoot, SharedUnit(), consumer, handler);
        ASSERT_TRUE(handler.WaitForCompletion());
        // Success, and not a cancellation: the provider drops the later objects instead of
        // stopping the report.
        EXPECT_TRUE(handler.GetResult().Succeeded());
        EXPECT_THAT(consumer.PathElements(), ElementsAre(u"alpha"));
        EXPECT_EQ(1U, office.GetRequestCount());
    }

    TEST(TranslatingItemProviderTest, TheSortingOptionSetsTheOrderOfTheItems)
    {
        struct Case
        {
            const char* name;
            bool descending;
            std::vector<Common::WString> order;
        };
        const Case cases[] = {
            {"ascending", false, {u"alpha", u"beta", u"gamma"}},
            {"descending", true, {u"gamma", u"beta", u"alpha"}},
        };
        StoreSetup setup;
        // Runs with a session too, because the options are then rebuilt and the sorting must
        // survive that.
        for (bool session : {false, true})
        {
            const TranslatingItemProvider provider = session ? setup.SessionProvider() : setup.Provider();
            for (const Case& c : cases)
            {
                SCOPED_TRACE(std::string(c.name) + (session ? ", with a session" : ""));
                UnitPtr query = Comp();
                // The sort key is given as a composite with the property to sort by.
                const UnitPtr byName = Comp(Prop("PathElement", Str(u"")));
                if (c.descending)
                    Dml::Query::AddDescendingSort(*query, *byName, Factory());
                else
                    Dml::Query::AddSort(*query, *byName, "Ascending ", Factory());
                TestSupport::RecordingItemConsumer consumer;
                TestSupport::RecordingHandler handler;
                const JobPtr job = provider.ReportChildren(kRoot, Share(query), consumer, handler);
                ASSERT_TRUE(handler.WaitForCompletion());
                EXPECT_TRUE(handler.GetResult().Succeeded());
                // An exact comparison with order: alpha, beta, gamma ascending and the reverse
                // descending, while the store was filled as beta, gamma, alpha.
                EXPECT_EQ(c.order, consumer.PathElements());
            }
        }
    }

    // Item types are delivered by a rule of their own: the processor's answer does not end the
    // deliveries, whereas an item consumer's true does.
    TEST(TranslatingItemProviderTest, EveryStoredItemTypeReachesTheProcessor)
    {
        struct Case
        {
            const char* name;
            bool session;
            int stopAfter;
            int throwAt;
            std::size_t kept;
        };
        const Case cases[] = {
            {"no session", false, 0, 0, 2},
            {"a session", true, 0, 0, 2},
            {"a processor answering true", false, 1, 0, 2},
            {"a throwing processor", false, 0, 1, 1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            StoreSetup setup;
            const TestSupport::TraceLevelScope level(Common::kTraceWarning);
            TestSupport::TraceCapture traces(true);
            const TranslatingItemProvider provider = c.session ? setup.SessionProvider() : setup.Provider();
            TestSupport::RecordingTypeProcessor processor(c.stopAfter, c.throwAt);
            TestSupport::RecordingHandler handler;
            const JobPtr job = provider.ReportProvidedTypes(processor, handler);
            EXPECT_TRUE(job);
            ASSERT_TRUE(handler.WaitForCompletion());
            EXPECT_TRUE(handler.GetResult().Succeeded());
            // Two calls in each case, one per stored type, including the case where the first call
            // throws.
            EXPECT_EQ(2, processor.GetCallCount());
            EXPECT_EQ(c.kept, processor.GetTypes().size());
            // After a throw one type is missing, and which one depends on the order of the report,
            // so the contents are compared only when both were kept.
            if (c.kept == 2)
            {
                EXPECT_THAT(processor.IDs(), UnorderedElementsAre("t::root", "t::child"));
                for (const auto& type : processor.GetTypes())
                {
                    if (type->ID() == "t::child")
                    {
                        // The setup passed only t::root as parent type; t::child is expected in
                        // the list as well.
                        EXPECT_THAT(type->ParentTypes(), UnorderedElementsAre("t::root", "t::child"));
                    }
                }
            }
            // Only the throwing processor leaves a trace.
            EXPECT_EQ(c.throwAt ? 1U : 0U, traces.Take().size());

            const std::vector<TestSupport::RecordedViewSpec> requests = setup.recorder.GetRequests();
            ASSERT_EQ(1U, requests.size());
            EXPECT_TRUE(Por::Util::UnitsEqual(
                *Qarn::Zel::Query::Patterns::MakeItemTypePattern(Factory()).selection, *requests[0].selection));
            // The type report takes no query from the caller, so its options are either the
            // provider's session alone or nothing at all.
            if (c.session)
            {
                ASSERT_TRUE(requests[0].options);
                EXPECT_THAT(Samples::PropertyNames(*requests[0].options), ElementsAre("BrowsingSession"));
                EXPECT_EQ(Session(), SessionOf(requests[0].options));
            }
            else
            {
                EXPECT_FALSE(requests[0].optionsHandle);
            }
        }
    }

    TEST(TranslatingItemProviderTest, AnUnconvertibleItemTypeIsTracedAndSkipped)
    {
        StoreSetup setup;
        // A valid type unit at first; replacing its parent types by a number keeps it selectable
        // as an item type but makes the conversion fail.
        UnitPtr broken = Qarn::Zel::ItemTypeToUnit(Qarn::Zel::ItemType("t::broken", false, UnitPtr()), Factory());
        UnitPtr notArray = Val(1U);
        Por::Util::AddProperty(*broken, "ParentTypes", notArray, Factory());
        ASSERT_TRUE(setup.store.StoreUnit(*broken).Succeeded());
        const TestSupport::TraceLevelScope level(Common::kTraceWarning);
        TestSupport::TraceCapture traces(true);

        TestSupport::RecordingTypeProcessor processor;
        TestSupport::RecordingHandler handler;
        const JobPtr job = setup.Provider().ReportProvidedTypes(processor, handler);
        ASSERT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        // The broken type is left out and the two good ones are delivered, as with an
        // unconvertible child.
        EXPECT_THAT(processor.IDs(), UnorderedElementsAre("t::root", "t::child"));
        const std::vector<TestSupport::CapturedTrace> captured = traces.Take();
        ASSERT_EQ(1U, captured.size());
        EXPECT_THAT(captured[0].error, ErrorIs(Qarn::Zel::kUnconvertibleObjectCode));
    }

    TEST(TranslatingItemProviderTest, TheFailureOfTheReportReachesTheHandlerUnchanged)
    {
        // The same error object is set on the recorder and later compared by its record, so that a
        // wrapped or rebuilt error would not pass.
        const Common::Error failure(0x7E5700000000F41ULL, 0xFC0001, "the store is gone");
        for (Operation operation : kOperations)
        {
            SCOPED_TRACE(Name(operation));
            StoreSetup setup;
            // Set after the setup has filled the store, so that it bears on the provider's request
            // and not on the preparation.
            setup.recorder.SetFailure(failure);
            TestSupport::RecordingItemConsumer consumer;
            TestSupport::RecordingHandler handler;
            const JobPtr job = Call(setup.Provider(), operation, SharedUnit(), consumer, handler);
            ASSERT_TRUE(handler.WaitForCompletion());
            // An error the office reports is passed on as it is. One it throws is wrapped instead,
            // as the next test shows.
            EXPECT_EQ(failure.GetRecord(), handler.GetResult().GetRecord());
            EXPECT_EQ(0, consumer.GetCallCount());
        }
        StoreSetup setup;
        setup.recorder.SetFailure(failure);
        TestSupport::RecordingTypeProcessor processor;
        TestSupport::RecordingHandler handler;
        const JobPtr job = setup.Provider().ReportProvidedTypes(processor, handler);
        ASSERT_TRUE(handler.WaitForCompletion());
        EXPECT_EQ(failure.GetRecord(), handler.GetResult().GetRecord());
    }

    TEST(TranslatingItemProviderTest, AThrowingPostOfficeBecomesTheHandlersError)
    {
        const std::uint32_t thrownCode = 0x7E570B;
        TestSupport::ScriptedPostOffice office;
        // Throws from inside the office, at a point where the request is already built. This is
        // the dividing line: earlier failures go to the caller, later ones to the handler.
        office.SetResponder([thrownCode](const Dml::ViewSpec&) -> TestSupport::ScriptedResponse {
            throw Common::Error(0x7E57000000000F42ULL, thrownCode, "thrown by the post office");
        });
        const TranslatingItemProvider provider(&office, &Factory());
        for (Operation operation : kOperations)
        {
            SCOPED_TRACE(Name(operation));
            TestSupport::RecordingItemConsumer consumer;
            TestSupport::RecordingHandler handler;
            JobPtr job;
            // The job is still returned to the caller although the office threw.
            EXPECT_NO_THROW(job = Call(provider, operation, SharedUnit(), consumer, handler));
            ASSERT_TRUE(handler.WaitForCompletion());
            // The handler gets a chain of two errors: the operation error outside and the thrown
            // one inside, so the cause can still be found.
            EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(Async::kOperationErrorCode, thrownCode));
        }
        TestSupport::RecordingTypeProcessor processor;
        TestSupport::RecordingHandler handler;
        JobPtr job;
        EXPECT_NO_THROW(job = provider.ReportProvidedTypes(processor, handler));
        ASSERT_TRUE(handler.WaitForCompletion());
        EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(Async::kOperationErrorCode, thrownCode));
    }

    TEST(TranslatingItemProviderTest, ACancelledHeldReportCompletesOnceWithTheCancellation)
    {
        struct Case
        {
            const char* name;
            bool types;
            // Not used when types is true; the last case fills it with ReportChildren just to have
            // a value.
            Operation operation;
        };
        const Case cases[] = {
            {"ResolveItem", false, Operation::ResolveItem},
            {"FindChild", false, Operation::FindChild},
            {"ReportChildren", false, Operation::ReportChildren},
            {"ReportProvidedTypes", true, Operation::ReportChildren},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            StoreSetup setup;
            // In manual mode held work runs only when the test calls RunOne, which gives a fixed
            // moment between the start of the job and its completion.
            Host::ExecutionService pump(Host::ExecutionService::Mode::Manual);
            setup.recorder.SetHold(&pump);
            TestSupport::RecordingItemConsumer consumer;
            TestSupport::RecordingTypeProcessor processor;
            TestSupport::RecordingHandler handler;
            const JobPtr job = c.types ? setup.Provider().ReportProvidedTypes(processor, handler)
                                       : Call(setup.Provider(), c.operation, SharedUnit(), consumer, handler);
            ASSERT_TRUE(job);
            // The report is held, so nothing may have completed yet; the cancel below thus hits a
            // running job.
            EXPECT_EQ(0, handler.GetCount());
            job->Cancel();
            // True means the held report was still queued after the cancel. Running it lets the
            // job finish, now with the cancellation as its result.
            EXPECT_TRUE(pump.RunOne());
            ASSERT_EQ(1, handler.GetCount());
            EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
            // No item or type may be delivered once the job was cancelled, although the store has
            // matches.
            EXPECT_EQ(0, consumer.GetCallCount());
            EXPECT_EQ(0, processor.GetCallCount());
            // After the completion a cancel changes nothing.
            job->Cancel();
            // The second cancel queued no further work and the handler stays at one call.
            EXPECT_FALSE(pump.RunOne());
            EXPECT_EQ(1, handler.GetCount());
        }
    }

    TEST(TranslatingItemProviderTest, JobsRunOnOnceTheProviderIsGone)
    {
        StoreSetup setup;
        Host::ExecutionService pump(Host::ExecutionService::Mode::Manual);
        setup.recorder.SetHold(&pump);
        // Consumer, processor and handlers live outside the inner block, because the jobs still
        // call them after the provider is gone.
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingTypeProcessor processor;
        TestSupport::RecordingHandler children;
        TestSupport::RecordingHandler types;
        JobPtr childrenJob;
        JobPtr typesJob;
        {
            const TranslatingItemProvider provider = setup.SessionProvider();
            childrenJob = provider.ReportChildren(kRoot, SharedUnit(), consumer, children);
            typesJob = provider.ReportProvidedTypes(processor, types);
        }
        // Both reports were held when the provider was destroyed, so their work runs entirely
        // without it. The loop ends when RunOne finds nothing left.
        while (pump.RunOne())
        {
        }
        ASSERT_TRUE(children.WaitForCompletion());
        ASSERT_TRUE(types.WaitForCompletion());
        EXPECT_TRUE(children.GetResult().Succeeded());
        EXPECT_TRUE(types.GetResult().Succeeded());
        // All three children and both types arrive, so no job depends on data owned by the
        // provider.
        EXPECT_EQ(3, consumer.GetCallCount());
        EXPECT_EQ(2, processor.GetCallCount());
    }

    TEST(TranslatingItemProviderTest, AnObjectIdPatternCarriesOneKeyTraitAndObjectId)
    {
        struct Case
        {
            const char* name;
            std::function<UnitPtr()> key;
            std::vector<std::string> traits;
        };
        // A key trait already present is kept, and PrimaryKey is added only if there is none. The
        // foreign key case shows that the pattern does not end up with two key traits.
        const Case cases[] = {
            {"no key trait", [] { return Comp(Prop("LocalID", Str(u"a"))); }, {"PrimaryKey", "ObjectID"}},
            {"a foreign key", [] { return With(Comp(Prop("LocalID", Str(u"a"))), "ForeignKey", Samples::Nil()); },
                {"ForeignKey", "ObjectID"}},
            {"a primary key", [] { return With(Comp(Prop("LocalID", Str(u"a"))), "PrimaryKey", Samples::Nil()); },
                {"PrimaryKey", "ObjectID"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const UnitPtr key = c.key();
            // The pattern has to be a new unit; this copy shows at the end that the key passed in
            // did not gain the traits.
            const UnitPtr before = Por::Util::CopyUnit(*key, Factory());
            const UnitPtr pattern = Dml::MakeObjectIDPattern(*key, Factory());
            EXPECT_THAT(TraitNames(*pattern), testing::UnorderedElementsAreArray(c.traits));
            // Compares values and not traits, since the pattern carries at least ObjectID beyond
            // what the key had.
            EXPECT_TRUE(Por::Util::ValuesEqual(*key, *pattern));
            EXPECT_TRUE(Por::Util::UnitsEqual(*before, *key));
        }
    }

    TEST(TranslatingItemProviderTest, AnObjectIdPatternSelectsJustItsObject)
    {
        StoreSetup setup;
        for (const ItemKey& key : {kRoot, Child(u"beta")})
        {
            SCOPED_TRACE(Qarn::Zel::NarrowUnitText(key.LocalID));
            const UnitPtr keyUnit = Qarn::Zel::SerializeItemKey(key, Factory());
            // Wraps the key pattern as a complete selection without options, to show that the
            // store itself understands it.
            const Dml::ViewSpec spec(Share(Dml::MakeObjectIDPattern(*keyUnit, Factory())), SharedUnit());
            struct Reader : Dml::ReportReader
            {
                void Read(const Por::View::Unit& object) override
                {
                    // The reported object is a whole item, so its key is read back from the ID
                    // property.
                    keys.push_back(Qarn::Zel::DeserializeItemKey(Por::Util::GetProperty(object, "ID").GetUnit()));
                }
                std::vector<ItemKey> keys;
            } reader;
            TestSupport::RecordingHandler handler;
            // Goes to the store's own post office and past the recorder, as no provider takes part
            // here.
            const JobPtr job = setup.store.GetPostOffice().Report(spec, reader, handler);
            ASSERT_TRUE(handler.WaitForCompletion());
            EXPECT_TRUE(handler.GetResult().Succeeded());
            // Exactly one object, although the store holds four items and two of the keys' types:
            // the pattern picks by identity, not by type.
            EXPECT_THAT(reader.keys, ElementsAre(key));
        }
    }
}

namespace
{
    // The decorator holds and fails subscriptions as it does reports, for
    // the subscribing operations that come over it.
    TEST(TranslatingItemProviderTest, TheRecordingOfficeHoldsAndFailsSubscriptions)
    {
        StoreSetup setup;
        Dml::PostOffice& office = *setup.store.GetLocator().GetPostOffice();
        // Makes sure the locator hands out the decorator; otherwise the holds and failures set
        // below would have no effect on these calls.
        EXPECT_EQ(&setup.recorder, &office);
        const Dml::ViewSpec children = Qarn::Zel::Query::Patterns::MakeChildrenPattern(kRoot, Factory());
        struct Counter : Dml::ReportReader
        {
            void Read(const Por::View::Unit&) override { ++count; }
            int count = 0;
        };

        Host::ExecutionService pump(Host::ExecutionService::Mode::Manual);
        // Restricts the hold to subscriptions; reports would pass while it is in place.
        setup.recorder.SetHold(&pump, TestSupport::kSubscribeRequests);
        Counter held;
        std::auto_ptr<Dml::Subscription> subscription;
        TestSupport::RecordingHandler heldHandler;
        const JobPtr heldJob = office.Subscribe(children, held, subscription, heldHandler);
        EXPECT_EQ(0, heldHandler.GetCount());
        // While the request is held the caller has no subscription yet; it is handed over when the
        // held work has run.
        EXPECT_FALSE(subscription.get());
        EXPECT_TRUE(pump.RunOne());
        ASSERT_TRUE(heldHandler.WaitForCompletion());
        EXPECT_TRUE(heldHandler.GetResult().Succeeded());
        // The subscription first reports the three children already stored, before any change
        // happens.
        EXPECT_EQ(3, held.count);
        EXPECT_TRUE(subscription.get());
        // Emptied so that the check after the failed attempt proves that no new subscription was
        // given out, and is not misled by this one.
        subscription.reset();

        const Common::Error failure(0x7E57000000000F43ULL, 0xFC0001, "no subscriptions today");
        // Lifts the hold, so the next calls do not wait for the pump, which is not run again.
        setup.recorder.SetHold(nullptr);
        setup.recorder.SetFailure(failure, TestSupport::kSubscribeRequests);
        Counter failed;
        TestSupport::RecordingHandler failedHandler;
        office.Subscribe(children, failed, subscription, failedHandler);
        // The failure arrives unchanged, as it does for reports.
        EXPECT_EQ(failure.GetRecord(), failedHandler.GetResult().GetRecord());
        EXPECT_FALSE(subscription.get());
        // Reports still pass.
        Counter reported;
        TestSupport::RecordingHandler reportHandler;
        const JobPtr reportJob = office.Report(children, reported, reportHandler);
        ASSERT_TRUE(reportHandler.WaitForCompletion());
        // The failure set for subscriptions leaves the report alone: it still delivers all three
        // children.
        EXPECT_EQ(3, reported.count);

        const std::vector<TestSupport::RecordedViewSpec> requests = setup.recorder.GetRequests();
        // The failed subscription is recorded as well, so the count is 3 in order of the calls:
        // held, failed, reported.
        ASSERT_EQ(3U, requests.size());
        EXPECT_TRUE(requests[0].subscribe);
        EXPECT_TRUE(requests[1].subscribe);
        EXPECT_FALSE(requests[2].subscribe);
    }
}
