/*
 * Exercises ExecuteChain, which applies an operation to the elements of a range in order and
 * starts the next one only after the previous has succeeded. Operation makes an Element succeed,
 * fail, throw or wait for the test, and counts its runs, so a test can tell which elements were
 * reached. A failure, an exception or a cancel ends the chain, and the client must be completed
 * exactly once in each case. The last tests check that many synchronous elements do not deepen the
 * stack and that a throwing client does no harm to the caller.
 */
#include "async/ChainExecutor.h"

#include "async/Completion.h"
#include "async/Errors.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;

    const std::uint32_t kFailureCode = 0x5150;

    // One element: how its operation ends.
    struct Element
    {
        enum class Kind
        {
            SyncSuccess,
            SyncFailure,
            Manual,
            Throws
        };

        explicit Element(Kind kind) : kind(kind), action(new ManualAction(true)) {}

        Kind kind;
        int runs = 0;
        // Held by a shared_ptr, so copies of an Element share one action. Tests that need separate
        // actions must replace the pointer in each copy.
        std::shared_ptr<ManualAction> action;
    };

    struct Operation
    {
        std::vector<std::string>* log;

        // The operator is const and changes only what it refers to. The run is counted before the
        // switch, so an element that throws still counts as started.
        boost::shared_ptr<Async::Job> operator()(Element& element, Async::ActionHandler& handler) const
        {
            ++element.runs;
            log->push_back("start " + std::to_string(log->size()));
            switch (element.kind)
            {
                case Element::Kind::SyncSuccess:
                    return Async::CompleteWithSuccess(handler);
                case Element::Kind::SyncFailure:
                    return Async::CompleteWithError(handler, Common::Error(2, kFailureCode, "element failed"));
                case Element::Kind::Throws:
                    // Leaves without having completed the handler, so the chain itself has to turn
                    // the exception into a result for the client.
                    throw std::runtime_error("element threw");
                case Element::Kind::Manual:
                    break;
            }
            // The client hears nothing from this element until the test calls Complete on its
            // action.
            return element.action->Execute(handler);
        }
    };

    TEST(ChainExecutor, AnEmptyRangeSucceedsAtOnceWithAJob)
    {
        std::vector<Element> elements;
        std::vector<std::string> log;
        RecordingHandler client;
        const boost::shared_ptr<Async::Job> job =
            Async::Detail::ExecuteChain(elements.begin(), elements.end(), Operation{&log}, client);
        // Even with nothing to run, the caller gets a job that can be described, and the client
        // has been completed by the time the call returns.
        EXPECT_TRUE(job);
        EXPECT_EQ(client.GetCount(), 1);
        EXPECT_TRUE(client.GetResult().IsEmpty());
        EXPECT_THAT(Async::CreateDescriptionError(job->Describe()),
            TestSupport::CatalogueMessageIs(u"ASYNC: Chain executor step job."));
        EXPECT_EQ(job->Describe().GetLineTag(), 0xC2C989F37A356ED8ULL);
    }

    TEST(ChainExecutor, RunsElementsInOrderAndStopsAtTheFirstFailure)
    {
        typedef Element::Kind K;
        struct Case
        {
            const char* name;
            std::vector<K> kinds;
            // A 0 marks an element that must not be started. In both stopping rows the counts are
            // 1, 1, 0: the element that ends the chain was itself run, the one after it was not.
            std::vector<int> expectedRuns;
            std::vector<std::uint32_t> expectedChain;
        };
        const std::vector<Case> table = {
            {"all succeed", {K::SyncSuccess, K::SyncSuccess, K::SyncSuccess}, {1, 1, 1}, {}},
            {"the second fails", {K::SyncSuccess, K::SyncFailure, K::SyncSuccess}, {1, 1, 0}, {kFailureCode}},
            {"the second throws", {K::SyncSuccess, K::Throws, K::SyncSuccess}, {1, 1, 0},
                {Async::kOperationStdExceptionCode}},
        };
        for (const Case& c : table)
        {
            SCOPED_TRACE(c.name);
            std::vector<Element> elements;
            for (K kind : c.kinds)
                elements.emplace_back(kind);
            std::vector<std::string> log;
            RecordingHandler client;
            const boost::shared_ptr<Async::Job> job =
                Async::Detail::ExecuteChain(elements.begin(), elements.end(), Operation{&log}, client);
            // The elements in this table all end inside their start, so the whole chain is over
            // when ExecuteChain returns and no wait is needed.
            for (std::size_t i = 0; i < elements.size(); ++i)
                EXPECT_EQ(elements[i].runs, c.expectedRuns[i]) << "element " << i;
            ASSERT_EQ(client.GetCount(), 1);
            EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(c.expectedChain));
        }
    }

    TEST(ChainExecutor, EachElementStartsAfterThePreviousHasCompleted)
    {
        std::vector<Element> elements(3, Element(Element::Kind::Manual));
        // The vector was filled with copies of one Element, which share its action. Without a
        // fresh action for each, completing the first element would act on the action of all
        // three.
        for (Element& element : elements)
            element.action.reset(new ManualAction(true));
        std::vector<std::string> log;
        RecordingHandler client;
        const boost::shared_ptr<Async::Job> job =
            Async::Detail::ExecuteChain(elements.begin(), elements.end(), Operation{&log}, client);
        for (std::size_t i = 0; i < elements.size(); ++i)
        {
            EXPECT_EQ(elements[i].runs, 1);
            if (i + 1 < elements.size())
            {
                EXPECT_EQ(elements[i + 1].runs, 0);
            }
            EXPECT_FALSE(client.IsCompleted());
            // Completing an element starts the next one within this call. The run counts are 1, 0,
            // 0 on the first pass and 1, 1, 0 on the second, and the last completion also
            // completes the client.
            elements[i].action->Complete();
        }
        EXPECT_EQ(client.GetCount(), 1);
        EXPECT_TRUE(client.GetResult().IsEmpty());
    }

    TEST(ChainExecutor, ACancelThatTheElementDoesNotHonourStopsTheChain)
    {
        std::vector<Element> elements(3, Element(Element::Kind::Manual));
        // These actions ignore a cancel, so the chain has to remember the request by itself.
        for (Element& element : elements)
            element.action.reset(new ManualAction(false));
        std::vector<std::string> log;
        RecordingHandler client;
        const boost::shared_ptr<Async::Job> job =
            Async::Detail::ExecuteChain(elements.begin(), elements.end(), Operation{&log}, client);
        elements[0].action->Complete();
        job->Cancel();
        // The job passes the cancel on to the element that is running, which is the second one
        // here.
        EXPECT_EQ(elements[1].action->GetCancelCount(), 1);
        // The element succeeds in spite of the cancel. The chain still stops before the third
        // element and reports the cancellation as the only record.
        elements[1].action->Complete();
        EXPECT_EQ(elements[2].runs, 0);
        ASSERT_EQ(client.GetCount(), 1);
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(TestSupport::ErrorIs(
                                            Async::kCancelledCode, TestSupport::LineTagIs(0x01CE6880AFC17CEBULL))));
    }

    // The chain adds no record of its own: a failure reads the same whether
    // the element completes inside its start or later.
    TEST(ChainExecutor, AFailureReachesTheClientAsTheElementDeliveredIt)
    {
        for (const bool late : {false, true})
        {
            SCOPED_TRACE(late ? "later" : "during the start");
            std::vector<Element> elements;
            elements.emplace_back(Element::Kind::SyncSuccess);
            elements.emplace_back(late ? Element::Kind::Manual : Element::Kind::SyncFailure);
            std::vector<std::string> log;
            RecordingHandler client;
            const boost::shared_ptr<Async::Job> job =
                Async::Detail::ExecuteChain(elements.begin(), elements.end(), Operation{&log}, client);
            if (late)
            {
                EXPECT_FALSE(client.IsCompleted());
                elements[1].action->Complete(Common::Error(2, kFailureCode, "element failed"));
            }
            ASSERT_EQ(client.GetCount(), 1);
            // The single expected record has the tag 2 that the error was made with, so a record
            // added on either path would fail the match.
            EXPECT_THAT(client.GetResult(),
                TestSupport::ChainIs(TestSupport::ErrorIs(kFailureCode, TestSupport::LineTagIs(2))));
        }
    }

    TEST(ChainExecutor, SynchronousElementsRunInConstantStackDepth)
    {
        const int kElements = 100000;
        std::vector<int> elements(kElements);
        // The limits start crossed over, so the first sample sets both of them.
        std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
        int started = 0;
        auto operation = [&](int&, Async::ActionHandler& handler) {
            // The first start is left out because it may be made from a different depth than those
            // that follow. The remaining 99999 are compared.
            if (++started > 1)
            {
                const std::uintptr_t frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
                lowest = std::min(lowest, frame);
                highest = std::max(highest, frame);
            }
            return Async::CompleteWithSuccess(handler);
        };
        RecordingHandler client;
        Async::Detail::ExecuteChain(elements.begin(), elements.end(), operation, client);
        EXPECT_EQ(started, kElements);
        EXPECT_EQ(client.GetCount(), 1);
        // Exact equality means that each sampled start ran in a frame at the same address. If
        // there had been no samples, the crossed limits would differ and fail the test too.
        EXPECT_EQ(highest, lowest) << "the stack grew with the elements";
    }

    TEST(ChainExecutor, AThrowingClientNeverLeavesTheCall)
    {
        class ThrowingClient : public Async::ActionHandler
        {
        public:
            void Complete(const Common::Error&) override
            {
                // Counted before the throw, so a second completion would show up in the count.
                ++count;
                throw std::runtime_error("client threw");
            }
            int count = 0;
        };
        // Size 0 covers the completion of an empty range, size 2 the one that follows the last
        // element.
        for (int size : {0, 2})
        {
            std::vector<int> elements(static_cast<std::size_t>(size));
            auto operation = [](int&, Async::ActionHandler& handler) { return Async::CompleteWithSuccess(handler); };
            TestSupport::TraceCapture traces;
            ThrowingClient client;
            EXPECT_NO_THROW(Async::Detail::ExecuteChain(elements.begin(), elements.end(), operation, client));
            // The client's own exception must not be taken for the failure of an element, which
            // would complete the client a second time. It is kept from the caller but leaves one
            // trace.
            EXPECT_EQ(client.count, 1);
            EXPECT_EQ(traces.Take().size(), 1U);
        }
    }
}
