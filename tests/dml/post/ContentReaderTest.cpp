#include "dml/post/DispatchSamples.h"
#include "dml/triggers/ExtensionSamples.h"

#include "async/Completion.h"
#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "dml/post/ContentReader.h"
#include "dml/post/PresentationEndpoint.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <functional>

using namespace DispatchSamples;

namespace
{
    using TestSupport::RecordingHandler;

    // Each reader it makes delivers one appearance, of the object whose id
    // is the reader's number.
    class NumberingSource : public Dml::DataSource
    {
    public:
        class Reader : public Async::ObjectReader<Dml::Message>
        {
        public:
            explicit Reader(std::uint32_t number) : m_number(number) {}

            JobPtr Read(Async::ObjectConsumer<Dml::Message>& consumer, Async::ActionHandler& handler) override
            {
                consumer.Consume(Appeared(m_number));
                return Async::CompleteWithSuccess(handler);
            }

        private:
            std::uint32_t m_number;
        };

        std::auto_ptr<Async::ObjectReader<Dml::Message>> CreateReader(
            const Dml::ReportSpecification& specification) override
        {
            EXPECT_EQ(&specification, expected);
            if (!failure.IsEmpty())
                throw failure;
            return std::auto_ptr<Async::ObjectReader<Dml::Message>>(new Reader(++made));
        }

        const Dml::ReportSpecification* expected = nullptr;
        std::uint32_t made = 0;
        Common::Error failure;
    };

    // Reads what is there now.
    std::string ReadNow(Async::ObjectReader<Dml::Message>& reader, Common::Error* result = nullptr)
    {
        TestSupport::MessageCollector collector;
        RecordingHandler handler;
        const JobPtr job = reader.Read(collector, handler);
        EXPECT_FALSE(job);
        EXPECT_EQ(handler.GetCount(), 1);
        if (result)
            *result = handler.GetResult();
        else
            EXPECT_TRUE(handler.GetResult().IsEmpty());
        return Describe(collector.messages);
    }

    void ExpectNotActivated(
        Async::ObjectReader<Dml::Message>& reader, std::uint32_t code, std::uint64_t tag, std::uint32_t text)
    {
        Common::Error result;
        EXPECT_EQ(ReadNow(reader, &result), "");
        EXPECT_THAT(result, TestSupport::ChainIs(code));
        EXPECT_EQ(result.GetLineTag(), tag);
        EXPECT_EQ(result.GetMessage(), Common::GetMessageString(text));
        EXPECT_EQ(result.GetNumberParameter("TraceLevel"), 1U);
    }

    TEST(StaticContentReader, ReadsTheSnapshotOnlyOnceOpened)
    {
        const Dml::ReportSpecification specification = Spec(Comp());
        NumberingSource source;
        source.expected = &specification;
        const std::auto_ptr<Dml::ContentReader> reader = Dml::CreateStaticContentReader(source, specification);
        ExpectNotActivated(*reader, 0xFC002C, 0x6C2483A3ECB65831ULL, Common::Msg::DmlStaticContentReaderNotActivated);
        EXPECT_EQ(source.made, 0U);
        reader->Open();
        EXPECT_EQ(ReadNow(*reader), "->1.0;");
        // Opened again, it reads through the new data reader.
        reader->Open();
        EXPECT_EQ(ReadNow(*reader), "->2.0;");

        source.failure = Common::Error(0x1122334455667788ULL, 0x123456);
        EXPECT_EQ(TestSupport::CodeOf([&] { reader->Open(); }), 0x123456U);
    }

    // Records what reaches it; its ids count from 40.
    class RecordingRegistry : public Dml::ConsumerRegistry
    {
    public:
        std::uint32_t Register(const boost::shared_ptr<Async::ObjectConsumer<Dml::Message>>& consumer) override
        {
            calls += "R;";
            registered = consumer;
            return 40;
        }
        void Unregister(std::uint32_t id) override { calls += "U" + std::to_string(id) + ";"; }

        std::string calls;
        boost::shared_ptr<Async::ObjectConsumer<Dml::Message>> registered;
    };

    class WatchedPattern : public Dml::ObjectPattern
    {
    public:
        explicit WatchedPattern(bool& destroyed) : m_destroyed(destroyed) {}
        ~WatchedPattern() override { m_destroyed = true; }

        bool Match(const Por::View::Unit&) override { return true; }

    private:
        bool& m_destroyed;
    };

    TEST(DynamicContentReader, RegistersItsQueueOnOpenAndUnregistersItWhenDestroyed)
    {
        for (bool open : {false, true})
        {
            SCOPED_TRACE(open);
            RecordingRegistry registry;
            bool destroyed = false;
            std::auto_ptr<Dml::ObjectPattern> pattern(new WatchedPattern(destroyed));
            std::auto_ptr<Dml::ContentReader> reader = Dml::CreateDynamicContentReader(registry, pattern);
            EXPECT_FALSE(pattern.get());
            ExpectNotActivated(
                *reader, 0xFC002D, 0x6C2483A3ECB65855ULL, Common::Msg::DmlDynamicContentReaderNotActivated);
            if (open)
            {
                reader->Open();
                EXPECT_EQ(registry.calls, "R;");
                ASSERT_TRUE(registry.registered);
                EXPECT_FALSE(registry.registered->Consume(Appeared(3)));
                EXPECT_EQ(ReadNow(*reader), "->3.0;");
                EXPECT_EQ(TestSupport::CodeOf([&] { reader->Open(); }), Async::kLogicErrorCode);
            }
            reader.reset();
            EXPECT_EQ(registry.calls, open ? "R;U40;" : "");
            // The queue, which owns the pattern, lives as long as the registry's handle.
            EXPECT_EQ(destroyed, !open);
            registry.registered.reset();
            EXPECT_TRUE(destroyed);
        }
    }

    TEST(DynamicContentReader, ReceivesTheMessagesQueuedAfterItsOpen)
    {
        Dml::MessageDispatcher dispatcher;
        std::auto_ptr<Dml::ObjectPattern> pattern = GroupPattern(1);
        const std::auto_ptr<Dml::ContentReader> reader = Dml::CreateDynamicContentReader(dispatcher, pattern);
        dispatcher.Consume(Appeared(1));
        reader->Open();
        dispatcher.Consume(Appeared(2));
        EXPECT_TRUE(dispatcher.Drive());
        EXPECT_EQ(ReadNow(*reader), "->2.0;");
    }

    // Runs a function on each message it is given.
    class CallingConsumer : public Async::ObjectConsumer<Dml::Message>
    {
    public:
        explicit CallingConsumer(const std::function<void()>& call) : m_call(call) {}

        bool Consume(const Dml::Message&) override
        {
            m_call();
            return false;
        }

    private:
        std::function<void()> m_call;
    };

    TEST(DynamicContentReader, DestroyedDuringADeliveryItsQueueLivesUntilTheDriverLetsItGo)
    {
        Dml::MessageDispatcher dispatcher;
        bool patternDestroyed = false;
        std::auto_ptr<Dml::ObjectPattern> pattern(new WatchedPattern(patternDestroyed));
        std::auto_ptr<Dml::ContentReader> reader = Dml::CreateDynamicContentReader(dispatcher, pattern);
        TestSupport::MessageCollector collector;
        RecordingHandler handler;
        JobPtr job;
        bool queueAliveInside = false;
        // Served before the reader's queue.
        dispatcher.Register(boost::shared_ptr<Async::ObjectConsumer<Dml::Message>>(new CallingConsumer([&] {
            if (!reader.get())
                return;
            job = reader->Read(collector, handler);
            reader.reset();
            queueAliveInside = !patternDestroyed && !handler.IsCompleted();
        })));
        reader->Open();
        dispatcher.Consume(Appeared(1));
        EXPECT_TRUE(dispatcher.Drive());
        EXPECT_TRUE(queueAliveInside);
        // Still registered for the rest of that batch, the queue served the read.
        EXPECT_EQ(Describe(collector.messages), "->1.0;");
        EXPECT_EQ(handler.GetCount(), 1);
        EXPECT_TRUE(handler.GetResult().IsEmpty());
        EXPECT_TRUE(patternDestroyed);
    }

    // A caller may let a waiting read go and then the reader: the read is
    // unhooked from the queue, and neither its consumer nor its handler,
    // both gone here, hear of it again.
    TEST(DynamicContentReader, APendingReadDroppedBeforeTheReaderIsUnhooked)
    {
        for (const bool messageAfterDrop : {false, true})
        {
            SCOPED_TRACE(messageAfterDrop ? "message after the drop" : "reader destroyed at once");
            Dml::MessageDispatcher dispatcher;
            std::auto_ptr<Dml::ObjectPattern> pattern = GroupPattern(1);
            std::auto_ptr<Dml::ContentReader> reader = Dml::CreateDynamicContentReader(dispatcher, pattern);
            reader->Open();
            {
                TestSupport::MessageCollector collector;
                RecordingHandler handler;
                const JobPtr job = reader->Read(collector, handler);
                ASSERT_TRUE(job);
                EXPECT_FALSE(handler.IsCompleted());
            }
            if (messageAfterDrop)
            {
                dispatcher.Consume(Appeared(1));
                EXPECT_TRUE(dispatcher.Drive());
                EXPECT_EQ(ReadNow(*reader), "->1.0;") << "the message waited for the next read";
            }
            reader.reset();
            EXPECT_TRUE(dispatcher.Drive());
        }
    }

    TEST(ChangeDispatch, EveryReaderSeesItsSelectionsChangesInOrder)
    {
        using ExtensionSamples::RecordingSubscriptionReader;
        Dml::MessageDispatcher dispatcher;
        std::auto_ptr<Dml::ObjectPattern> first = GroupPattern(1);
        std::auto_ptr<Dml::ObjectPattern> second = GroupPattern(2);
        const std::auto_ptr<Dml::ContentReader> groupOne = Dml::CreateDynamicContentReader(dispatcher, first);
        const std::auto_ptr<Dml::ContentReader> groupTwo = Dml::CreateDynamicContentReader(dispatcher, second);
        groupOne->Open();
        groupTwo->Open();

        RecordingSubscriptionReader oneReader;
        RecordingSubscriptionReader twoReader;
        const Dml::PresentationContext context(SharedUnit(), Factory(), false);
        const std::auto_ptr<Async::ObjectConsumer<Dml::Message>> oneEndpoint =
            Dml::CreatePresentationEndpoint(context, oneReader);
        const std::auto_ptr<Async::ObjectConsumer<Dml::Message>> twoEndpoint =
            Dml::CreatePresentationEndpoint(context, twoReader);

        // Group one's read waits and is served by the driver.
        RecordingHandler waiting;
        const JobPtr job = groupOne->Read(*oneEndpoint, waiting);
        ASSERT_TRUE(job);
        const Dml::Message changes[] = {
            Dml::Message(SharedUnit(), InGroup(5, 1, 1)),
            Dml::Message(InGroup(5, 1, 1), InGroup(5, 1, 2)),
            Dml::Message(InGroup(5, 1, 2), InGroup(5, 2, 2)),
            Dml::Message(InGroup(5, 2, 2), SharedUnit()),
        };
        for (const Dml::Message& change : changes)
            dispatcher.Consume(change);
        EXPECT_TRUE(dispatcher.Drive());
        EXPECT_TRUE(waiting.GetResult().IsEmpty());
        EXPECT_EQ(oneReader.Kinds(), std::vector<std::string>{"Appeared"});

        RecordingHandler oneRest;
        RecordingHandler twoAll;
        EXPECT_FALSE(groupOne->Read(*oneEndpoint, oneRest));
        EXPECT_FALSE(groupTwo->Read(*twoEndpoint, twoAll));
        EXPECT_EQ(oneReader.Kinds(), (std::vector<std::string>{"Appeared", "Changed", "Disappeared"}));
        EXPECT_EQ(twoReader.Kinds(), (std::vector<std::string>{"Appeared", "Disappeared"}));
        EXPECT_TRUE(oneRest.GetResult().IsEmpty() && twoAll.GetResult().IsEmpty());
    }
}
