/*
 * Tests the filtering queue through its two interfaces: messages go in at the consumer, are
 * filtered by the pattern, and come out at the reader. A read that finds a backlog takes it at
 * once and returns no job; otherwise it returns a job and waits for the next message. Consume
 * returns true when the queue refuses a message, which here happens after memory ran out. The
 * collectors and handlers are passed by reference, so each test keeps them alive until its read
 * has completed or been cancelled.
 */
#include "dml/post/DispatchSamples.h"

#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "dml/post/FilteringQueue.h"
#include "por/ModuleError.h"
#include "support/AllocationFailure.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>

using namespace DispatchSamples;

namespace
{
    using TestSupport::RecordingHandler;

    // Holds both ends of a new queue whose pattern selects one group. The queue lives as long as
    // either pointer does, so a test that wants it gone must release both.
    struct Queue
    {
        explicit Queue(std::uint32_t group = 1)
        {
            std::auto_ptr<Dml::ObjectPattern> pattern = GroupPattern(group);
            Dml::CreateFilteringQueue(pattern, consumer, reader);
            // The pattern is passed as an lvalue, and an empty pointer afterwards shows that the
            // queue took ownership of it.
            EXPECT_FALSE(pattern.get());
        }

        boost::shared_ptr<Async::ObjectConsumer<Dml::Message>> consumer;
        boost::shared_ptr<Async::ObjectReader<Dml::Message>> reader;
    };

    TEST(FilteringQueue, TheFacesAreOneQueue)
    {
        Queue queue;
        ASSERT_TRUE(queue.consumer && queue.reader);
        // A weak pointer observes the queue without keeping it alive, so it can show which release
        // destroys it.
        const boost::weak_ptr<Async::ObjectConsumer<Dml::Message>> watch = queue.consumer;
        queue.consumer.reset();
        EXPECT_FALSE(watch.expired());
        // Two interface pointers to one object can hold different addresses, so both are cast to
        // the concrete class before they are compared.
        EXPECT_EQ(dynamic_cast<Dml::FilteringQueue*>(queue.reader.get()),
            dynamic_cast<Dml::FilteringQueue*>(watch.lock().get()));
        queue.reader.reset();
        EXPECT_TRUE(watch.expired());
    }

    TEST(FilteringQueue, AReadTakesTheBacklogInOrder)
    {
        Queue queue;
        for (std::uint32_t id : {1U, 2U, 3U})
            EXPECT_FALSE(queue.consumer->Consume(Appeared(id)));
        TestSupport::MessageCollector collector;
        RecordingHandler handler;
        // No job comes back because the backlog completes the read before Read returns; one read
        // takes all three messages.
        EXPECT_FALSE(queue.reader->Read(collector, handler));
        EXPECT_EQ(Describe(collector.messages), "->1.0;->2.0;->3.0;");
        ASSERT_EQ(handler.GetCount(), 1);
        EXPECT_TRUE(handler.GetResult().IsEmpty());
    }

    // A subscription whose queue lost a change must not read on as if it
    // had none: every read from then on fails with what the loss threw.
    TEST(FilteringQueue, AMessageThatCouldNotBeStoredFailsEveryLaterRead)
    {
        Queue queue;
        EXPECT_FALSE(queue.consumer->Consume(Appeared(1)));
        // Built before allocations start to fail, so that the failure hits the storing inside
        // Consume and not the making of the message.
        const Dml::Message lost = Appeared(2);
        {
            TestSupport::AllocationFailureInjector failing;
            EXPECT_THROW(queue.consumer->Consume(lost), std::bad_alloc);
        }
        // The injector is gone by now, so this refusal comes from the state the queue remembers
        // and not from a new allocation failure.
        EXPECT_TRUE(queue.consumer->Consume(Appeared(3))) << "refused";
        for (int read = 0; read < 2; ++read)
        {
            TestSupport::MessageCollector collector;
            RecordingHandler handler;
            EXPECT_FALSE(queue.reader->Read(collector, handler));
            ASSERT_EQ(handler.GetCount(), 1);
            EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(Common::kOutOfMemoryCode));
            // Message 1 was stored before the loss, yet it is not delivered either: the failure
            // takes precedence over the backlog.
            EXPECT_EQ(Describe(collector.messages), "");
        }
    }

    // Selects group 1 like GroupPattern, and throws for one image.
    class ThrowingPattern : public Dml::ObjectPattern
    {
    public:
        enum class Throws
        {
            ClientError,
            TypeMismatch,
            OutOfMemory
        };

        ThrowingPattern(Throws throws, const Por::View::Unit& image)
            : m_inner(GroupPattern(1)), m_throws(throws), m_image(&image)
        {
        }

        bool Match(const Por::View::Unit& unit) override
        {
            // Compares addresses, not contents, so the error strikes only when the queue passes on
            // the very image given to the constructor. An equal copy would go to the inner
            // pattern.
            if (&unit == m_image)
            {
                // Each case leaves by an exception, so none needs a break.
                switch (m_throws)
                {
                    case Throws::ClientError:
                        throw Common::Error(0x7E570002U, 0xFC0001, "no match");
                    case Throws::TypeMismatch:
                        Por::Util::ThrowTypeMismatch(3U, 5U);
                    case Throws::OutOfMemory:
                        throw std::bad_alloc();
                }
            }
            return m_inner->Match(unit);
        }

    private:
        std::auto_ptr<Dml::ObjectPattern> m_inner;
        const Throws m_throws;
        const Por::View::Unit* const m_image;
    };

    // A pattern's own error is a miss of that one message, which the caller
    // hears: the waiting read waits on and the messages after it arrive.
    // Memory running out while a message is filtered loses it to the queue:
    // the waiting read and every later one fail.
    TEST(FilteringQueue, APatternsErrorMissesOneMessageAndOnlyLostMemoryFailsTheQueue)
    {
        struct PatternCase
        {
            ThrowingPattern::Throws throws;
            const char* name;
            std::uint32_t thrownCode;
            bool failsTheQueue;
        };
        const PatternCase cases[] = {
            {ThrowingPattern::Throws::ClientError, "a client operator's error", 0xFC0001U, false},
            {ThrowingPattern::Throws::TypeMismatch, "a type mismatch", Por::kTypeMismatchCode, false},
            {ThrowingPattern::Throws::OutOfMemory, "memory ran out", Common::kOutOfMemoryCode, true},
        };
        for (const PatternCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Kept in a variable because the pattern stores the address of its image, and the same
            // message must be consumed below.
            const Dml::Message first = Appeared(1);
            std::auto_ptr<Dml::ObjectPattern> pattern(new ThrowingPattern(c.throws, *first.after));
            boost::shared_ptr<Async::ObjectConsumer<Dml::Message>> consumer;
            boost::shared_ptr<Async::ObjectReader<Dml::Message>> reader;
            Dml::CreateFilteringQueue(pattern, consumer, reader);
            TestSupport::MessageCollector collector;
            RecordingHandler waiting;
            const boost::shared_ptr<Async::Job> job = reader->Read(collector, waiting);
            if (c.failsTheQueue)
            {
                // std::bad_alloc is checked by its type, while the other two errors are checked by
                // the code they carry.
                EXPECT_THROW(consumer->Consume(first), std::bad_alloc);
            }
            else
            {
                EXPECT_EQ(TestSupport::CodeOf([&] { consumer->Consume(first); }), c.thrownCode);
            }
            // After a pattern error, message 2 completes the waiting read and message 3 goes to
            // the backlog for the later one. After lost memory both are refused, so Consume
            // returns true twice.
            EXPECT_EQ(consumer->Consume(Appeared(2)), c.failsTheQueue) << "refused only by a failed queue";
            EXPECT_EQ(consumer->Consume(Appeared(3)), c.failsTheQueue);
            // Completed in either case: by message 2 when the queue goes on, or by the failure
            // when it does not.
            ASSERT_EQ(waiting.GetCount(), 1);
            RecordingHandler later;
            TestSupport::MessageCollector laterCollector;
            const boost::shared_ptr<Async::Job> laterJob = reader->Read(laterCollector, later);
            ASSERT_EQ(later.GetCount(), 1);
            if (c.failsTheQueue)
            {
                EXPECT_THAT(waiting.GetResult(), TestSupport::ChainIs(c.thrownCode));
                EXPECT_THAT(later.GetResult(), TestSupport::ChainIs(c.thrownCode));
                EXPECT_EQ(Describe(collector.messages) + Describe(laterCollector.messages), "");
            }
            else
            {
                EXPECT_TRUE(waiting.GetResult().IsEmpty());
                EXPECT_TRUE(later.GetResult().IsEmpty());
                EXPECT_EQ(Describe(collector.messages), "->2.0;");
                EXPECT_EQ(Describe(laterCollector.messages), "->3.0;");
            }
        }
    }

    TEST(FilteringQueue, AWaitingReadGetsOneMessage)
    {
        Queue queue;
        TestSupport::MessageCollector collector;
        RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = queue.reader->Read(collector, handler);
        // A job is returned only because the queue is empty and the read has to wait.
        ASSERT_TRUE(job);
        EXPECT_EQ(job->Describe().GetLineTag(), 0x1AC87C649813C4FFULL);
        EXPECT_EQ(job->Describe().text, Common::GetMessageString(Common::Msg::DmlMessageQueuePendingRead));

        // A second read fails and leaves the first waiting.
        TestSupport::MessageCollector other;
        RecordingHandler second;
        EXPECT_FALSE(queue.reader->Read(other, second));
        EXPECT_THAT(second.GetResult(), TestSupport::ChainIs(Async::kLogicErrorCode));
        EXPECT_FALSE(handler.IsCompleted());

        // Consume hands the message straight to the waiting read, which has completed by the time
        // the call returns.
        EXPECT_FALSE(queue.consumer->Consume(Appeared(1)));
        EXPECT_EQ(Describe(collector.messages), "->1.0;");
        EXPECT_EQ(handler.GetCount(), 1);
        EXPECT_TRUE(handler.GetResult().IsEmpty());

        // The first read was used up by message 1, so this one is stored and must not reach the
        // first collector. The next read finds it there.
        EXPECT_FALSE(queue.consumer->Consume(Appeared(2)));
        EXPECT_EQ(collector.messages.size(), 1U);
        RecordingHandler next;
        queue.reader->Read(other, next);
        EXPECT_EQ(Describe(other.messages), "->2.0;");
        EXPECT_TRUE(other.messages.size() == 1 && next.GetResult().IsEmpty());
    }

    TEST(FilteringQueue, KeepsOnlyTheImagesInTheSelection)
    {
        struct FilterCase
        {
            std::uint32_t beforeGroup;
            std::uint32_t afterGroup;
            const char* kept;
        };
        // Group 1 is selected; 0 is no image.
        const FilterCase cases[] = {
            {0, 1, "->7.2;"},
            {1, 1, "7.1>7.2;"},
            {1, 2, "7.1>-;"},
            {2, 1, "->7.2;"},
            {1, 0, "7.1>-;"},
            {2, 2, ""},
            {2, 0, ""},
        };
        for (const FilterCase& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.beforeGroup) + ">" + std::to_string(c.afterGroup));
            Queue queue;
            // Both images have id 7, with 1 before and 2 after the change, so the text shows which
            // one survived. For groups 1 and 2 only the first is selected, giving "7.1>-;", a
            // disappearance; for 2 and 1 it is "->7.2;", an appearance.
            EXPECT_FALSE(
                queue.consumer->Consume(Dml::Message(InGroup(7, c.beforeGroup, 1), InGroup(7, c.afterGroup, 2))));
            TestSupport::MessageCollector collector;
            RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job = queue.reader->Read(collector, handler);
            EXPECT_EQ(Describe(collector.messages), c.kept);
            // An empty expected text means the message was dropped whole, so the read must still
            // be waiting.
            EXPECT_EQ(handler.IsCompleted(), *c.kept != 0);
            // A read still waiting is cancelled while its job is held.
            queue.consumer.reset();
            queue.reader.reset();
        }
    }

    TEST(FilteringQueue, GoingAwayCancelsTheWaitingRead)
    {
        // Declared outside the inner scope, because the queue completes the handler while it is
        // being destroyed.
        TestSupport::MessageCollector collector;
        RecordingHandler handler;
        boost::shared_ptr<Async::Job> job;
        {
            Queue queue;
            job = queue.reader->Read(collector, handler);
            ASSERT_TRUE(job);
        }
        ASSERT_EQ(handler.GetCount(), 1);
        EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(Async::kCancelledCode));
        // The job outlives its queue harmlessly.
        job->Cancel();
        // The count stays at one: cancelling a read that has already been cancelled must not
        // complete its handler again.
        EXPECT_EQ(handler.GetCount(), 1);
    }

    TEST(FilteringQueue, AWaitingReadCompletesInTheReadersEnvironment)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::Inline);
        Queue queue;
        // Taken on the thread that starts the read; the handler is later expected to run in this
        // environment.
        const std::uint32_t readerEnvironment = Host::ExecutionService::GetCurrentEnvironmentId();
        TestSupport::MessageCollector collector;
        RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = queue.reader->Read(collector, handler);
        std::uint32_t driverEnvironment = 0;
        std::thread driver([&] {
            driverEnvironment = Host::ExecutionService::GetCurrentEnvironmentId();
            EXPECT_FALSE(queue.consumer->Consume(Appeared(1)));
        });
        // Joining first makes it safe to look at what the driver thread wrote to the collector and
        // handler.
        driver.join();
        EXPECT_EQ(Describe(collector.messages), "->1.0;");
        ASSERT_EQ(handler.GetCount(), 1);
        EXPECT_TRUE(handler.GetResult().IsEmpty());
        EXPECT_EQ(handler.GetEnvironmentId(), readerEnvironment);
        // Without this difference the check before it would pass even if the handler simply ran in
        // the environment of the pushing thread.
        EXPECT_NE(driverEnvironment, readerEnvironment);
    }
}
