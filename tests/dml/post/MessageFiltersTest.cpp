/*
 * Tests how messages pass from a reader through pattern filters to consumers, both directly and
 * asynchronously. A filter matches the before and after images separately and passes on those that
 * the pattern accepts, so a change can reach the consumer as an appearance or a disappearance. The
 * delivery tests start the consumptions of a whole batch and check that the caller's handler
 * completes once, after the last of them, with any error kept. The helper consumers differ in when
 * they complete: inside the call, on a thread of their own, or when the test says so.
 */
#include "dml/store/CommitPathSamples.h"

#include "dml/post/MessageFilters.h"
#include "dml/store/MessageRetranslator.h"
#include "support/ErrorCode.h"
#include "support/ScriptedActions.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace StoreSamples;

namespace
{
    // Accepts the objects with a score of at least 5.
    class HighScore : public Dml::ObjectPattern
    {
    public:
        // The limit is inclusive: 5 passes and 4 does not. The cases below use 7 and 8 as accepted
        // scores, 2 and 3 as rejected ones.
        bool Match(const Por::View::Unit& object) override
        {
            return Por::Util::GetUnitValue<std::int32_t>(Por::Util::GetProperty(object, "score").GetUnit()) >= 5;
        }
    };

    // A negative score gives an empty pointer, which is how a message says that it has no before
    // or after image.
    SharedUnit Scored(std::int32_t score) { return score < 0 ? SharedUnit() : Share(Object(1, 0, score)); }

    class Downstream : public Async::ObjectConsumer<Dml::Message>
    {
    public:
        bool Consume(const Dml::Message& message) override
        {
            messages.push_back(message);
            // Returning true lets the test tell this answer, handed back through the filter, from
            // the false expected when nothing is passed on.
            return true;
        }

        std::vector<Dml::Message> messages;
    };

    // Keeps every consumption pending until the test completes it.
    class SlowConsumer : public Dml::AsyncConsumer
    {
    public:
        JobPtr Consume(const Dml::Message& message, Async::ActionHandler& handler) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            messages.push_back(message);
            // Keeps the handler's address without owning it, so the handler must still exist when
            // the test completes it. The index matches the one in messages: pending[1] belongs to
            // messages[1].
            pending.push_back(&handler);
            return boost::make_shared<TestSupport::RecordingJob>();
        }

        std::size_t Count()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return pending.size();
        }

        std::vector<Dml::Message> messages;
        std::vector<Async::ActionHandler*> pending;

    private:
        std::mutex m_lock;
    };

    // Completes each consumption on a thread of its own after a while.
    class LateConsumer : public Dml::AsyncConsumer
    {
    public:
        ~LateConsumer() override
        {
            // The threads write to this object's counter, so they must end before its members go
            // away; destroying a thread that is still joinable would also terminate the program.
            for (std::thread& thread : m_threads)
                thread.join();
        }

        JobPtr Consume(const Dml::Message&, Async::ActionHandler& handler) override
        {
            m_threads.emplace_back([this, &handler] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // Counted before the handler is told, so whoever waits for the completion finds
                // the count already raised.
                ++completed;
                handler.Complete(Common::Error());
            });
            return boost::make_shared<TestSupport::RecordingJob>();
        }

        std::atomic<int> completed{0};

    private:
        std::vector<std::thread> m_threads;
    };

    // Delivers its messages, then throws.
    class ThrowingReader : public Async::SyncObjectReader<Dml::Message>
    {
    public:
        void Read(Async::ObjectConsumer<Dml::Message>& consumer) override
        {
            // One consumption is under way when the exception leaves Read, which is the state the
            // last test needs.
            consumer.Consume(Dml::Message(SharedUnit(), Scored(1)));
            throw std::runtime_error("reader failed");
        }
    };

    // The scores of the images going in, and the text expected from Describe for what comes out.
    // In "1.7>-;" the part before the arrow is the before image with score 7 and the dash is an
    // empty after image. So 7 to 3 leaves the range and comes out as a disappearance, while 3 to 7
    // comes out as an appearance.
    struct FilterCase
    {
        std::int32_t before;
        std::int32_t after;
        const char* passed;
    };

    // Scores below 0 stand for an empty image.
    const FilterCase kFilterCases[] = {
        {-1, 7, "->1.7;"},
        {-1, 3, ""},
        {7, 3, "1.7>-;"},
        {3, 7, "->1.7;"},
        {7, 8, "1.7>1.8;"},
        {3, 2, ""},
        {7, -1, "1.7>-;"},
        {3, -1, ""},
        {-1, -1, ""},
    };
}

TEST(FilterTest, PassesOnlyTheImagesThePatternAccepts)
{
    HighScore pattern;
    for (const FilterCase& c : kFilterCases)
    {
        SCOPED_TRACE(std::to_string(c.before) + ">" + std::to_string(c.after));
        Downstream downstream;
        Dml::Filter filter(pattern, downstream);
        const Dml::Message message(Scored(c.before), Scored(c.after));
        // The downstream consumer's answer comes back.
        EXPECT_EQ(std::string(c.passed) != "", filter.Consume(message));
        EXPECT_EQ(c.passed, Describe(downstream.messages));
        for (const Dml::Message& passed : downstream.messages)
        {
            // These compare pointers, not contents: an image that passes must be the same shared
            // object that came in, not a copy of it.
            EXPECT_TRUE(!passed.before || passed.before == message.before);
            EXPECT_TRUE(!passed.after || passed.after == message.after);
        }
    }
}

TEST(AsyncFilterTest, PassesOnlyTheImagesThePatternAccepts)
{
    HighScore pattern;
    for (const FilterCase& c : kFilterCases)
    {
        SCOPED_TRACE(std::to_string(c.before) + ">" + std::to_string(c.after));
        SlowConsumer downstream;
        Dml::AsyncFilter filter(pattern, downstream);
        TestSupport::RecordingHandler handler;
        const JobPtr job = filter.Consume(Dml::Message(Scored(c.before), Scored(c.after)), handler);
        EXPECT_EQ(c.passed, Describe(downstream.messages));
        // With neither image accepted the downstream consumer is not called, so the filter itself
        // has to complete the handler, with success. Otherwise whoever waits on it would wait
        // forever.
        if (downstream.pending.empty())
        {
            EXPECT_TRUE(handler.IsCompleted());
            EXPECT_TRUE(handler.GetResult().IsEmpty());
        }
        else
        {
            EXPECT_FALSE(handler.IsCompleted());
            // The filter hands its caller's handler straight to the downstream consumer, so
            // completion and errors reach the caller without passing through the filter again.
            EXPECT_EQ(&handler, downstream.pending[0]);
            downstream.pending[0]->Complete(Common::Error());
        }
    }
}

// Holds three consumptions open and completes them out of order, to show that the count of open
// ones decides, not the position of the last message.
TEST(DeliverToAsyncConsumerTest, CompletesOnceTheLastSlowConsumptionHas)
{
    Dml::MessageRetranslator reader;
    for (std::int32_t score = 1; score <= 3; ++score)
        reader.Consume(Dml::Message(SharedUnit(), Scored(score)));
    boost::shared_ptr<SlowConsumer> consumer = boost::make_shared<SlowConsumer>();
    const boost::weak_ptr<SlowConsumer> alive = consumer;

    TestSupport::RecordingHandler handler;
    JobPtr job = Dml::DeliverToAsyncConsumer(reader, consumer, handler);
    // A plain reference, because the test gives up its own shared pointer next. From then on the
    // job has to keep the consumer alive, which the checks on alive at the end prove.
    SlowConsumer& slow = *consumer;
    consumer.reset();
    // Every message was started before any completed.
    ASSERT_EQ(3U, slow.Count());
    EXPECT_EQ("->1.1;->1.2;->1.3;", Describe(slow.messages));

    // The last message completes first and the middle one last; the handler must stay open until
    // that third completion and then be called once.
    slow.pending[2]->Complete(Common::Error());
    slow.pending[0]->Complete(Common::Error());
    EXPECT_FALSE(handler.IsCompleted());
    slow.pending[1]->Complete(Common::Error());
    EXPECT_EQ(1, handler.GetCount());
    EXPECT_TRUE(handler.GetResult().IsEmpty());

    EXPECT_FALSE(alive.expired());
    // Dropping the job releases the consumer, so nothing else, such as a leftover reference cycle,
    // still owns it.
    job.reset();
    EXPECT_TRUE(alive.expired());
}

TEST(DeliverToAsyncConsumerTest, AFailedConsumptionReachesTheHandlerAfterTheOthers)
{
    Dml::MessageRetranslator reader;
    for (std::int32_t score = 1; score <= 3; ++score)
        reader.Consume(Dml::Message(SharedUnit(), Scored(score)));
    const boost::shared_ptr<SlowConsumer> consumer = boost::make_shared<SlowConsumer>();
    TestSupport::RecordingHandler handler;
    const JobPtr job = Dml::DeliverToAsyncConsumer(reader, consumer, handler);
    ASSERT_EQ(3U, consumer->Count());

    // The failure comes first, with two consumptions still open. It must neither complete the
    // handler early nor be overwritten by the two successes that follow.
    consumer->pending[1]->Complete(Common::Error(0x42ULL, 0xFC7777));
    consumer->pending[0]->Complete(Common::Error());
    EXPECT_FALSE(handler.IsCompleted());
    consumer->pending[2]->Complete(Common::Error());
    EXPECT_EQ(1, handler.GetCount());
    EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(0xFC7777U));
}

TEST(DeliverToAsyncConsumerTest, AFailureCompletedBeforeTheWaitIsNotLost)
{
    // Inside its start, or on another thread before the delivery waits.
    class FailingConsumer : public Dml::AsyncConsumer
    {
    public:
        // Completes before it returns: score 2 reports an error through the handler, score 3
        // throws, and other scores succeed.
        JobPtr Consume(const Dml::Message& message, Async::ActionHandler& handler) override
        {
            const std::int32_t score =
                Por::Util::GetUnitValue<std::int32_t>(Por::Util::GetProperty(*message.after, "score").GetUnit());
            if (score == 2)
                return Async::CompleteWithError(handler, Common::Error(0x42ULL, 0xFC7777));
            if (score == 3)
                throw std::runtime_error("consume failed");
            return Async::CompleteWithSuccess(handler);
        }
    };

    // The failing score stands last, first and in the middle in turn, so a later success must not
    // hide an earlier error. The batch with 3 checks that an exception from Consume is turned into
    // an error of the std::exception kind.
    const std::vector<std::vector<std::int32_t>> batches = {{1, 2}, {2, 1}, {1, 2, 1}, {1, 3}};
    const std::uint32_t expected[] = {0xFC7777, 0xFC7777, 0xFC7777, Async::kOperationStdExceptionCode};
    for (std::size_t i = 0; i < batches.size(); ++i)
    {
        Dml::MessageRetranslator reader;
        for (std::int32_t score : batches[i])
            reader.Consume(Dml::Message(SharedUnit(), Scored(score)));
        TestSupport::RecordingHandler handler;
        const JobPtr job = Dml::DeliverToAsyncConsumer(reader, boost::make_shared<FailingConsumer>(), handler);
        // No consumption is left open when the delivery call returns, so the handler must already
        // have been called, and once rather than per message.
        ASSERT_EQ(1, handler.GetCount());
        EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(expected[i])) << i;
    }
}

TEST(DeliverToAsyncConsumerTest, AnEmptyReaderCompletesAtOnce)
{
    Dml::MessageRetranslator reader;
    const boost::shared_ptr<SlowConsumer> consumer = boost::make_shared<SlowConsumer>();
    TestSupport::RecordingHandler handler;
    const JobPtr job = Dml::DeliverToAsyncConsumer(reader, consumer, handler);
    // With no consumption to wait for, the delivery call itself has to complete the handler.
    EXPECT_EQ(1, handler.GetCount());
    EXPECT_TRUE(handler.GetResult().IsEmpty());
    EXPECT_EQ(0U, consumer->Count());
}

TEST(DeliverToAsyncConsumerTest, AThrowingReaderLetsTheStartedConsumptionsFinishFirst)
{
    ThrowingReader reader;
    const boost::shared_ptr<LateConsumer> consumer = boost::make_shared<LateConsumer>();
    TestSupport::RecordingHandler handler;
    // The exception leaves through the call, so there is no job to keep the consumer alive or to
    // wait on afterwards.
    EXPECT_THROW(Dml::DeliverToAsyncConsumer(reader, consumer, handler), std::runtime_error);
    // The consumption finishes about 50 ms after it starts, so a count of 1 here means that the
    // call waited for it before letting the exception out.
    EXPECT_EQ(1, consumer->completed.load());
    // The caller learns of the failure from the exception alone; completing the handler too would
    // report it twice.
    EXPECT_FALSE(handler.IsCompleted());
}
