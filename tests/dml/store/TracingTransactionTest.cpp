#include "dml/store/CommitPathSamples.h"

#include "dml/store/Errors.h"
#include "dml/store/MessageRetranslator.h"
#include "dml/store/TracingTransaction.h"
#include "support/ErrorCode.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace StoreSamples;

namespace
{
    typedef boost::shared_ptr<Dml::StoreModificationResult> NoImages;

    // Stops the delivery after the given number of messages.
    class StoppingConsumer : public Async::ObjectConsumer<Dml::Message>
    {
    public:
        explicit StoppingConsumer(int stopAfter) : m_stopAfter(stopAfter) {}

        bool Consume(const Dml::Message& message) override
        {
            messages.push_back(message);
            return static_cast<int>(messages.size()) == m_stopAfter;
        }

        std::vector<Dml::Message> messages;

    private:
        int m_stopAfter;
    };

    struct TracingCase
    {
        const char* name;
        std::function<Common::Error(Dml::ObjectStoreTransaction&)> change;
        std::vector<std::uint32_t> chain;
        const char* messages;
    };

    Common::Error CreateObject(Dml::ObjectStoreTransaction& t, std::uint32_t id, std::int32_t score)
    {
        return CreateIn(t, *Object(id, 0, score));
    }

    Common::Error UpdateObject(Dml::ObjectStoreTransaction& t, std::uint32_t id, std::int32_t from, std::int32_t to)
    {
        const UnitPtr key = Key(id);
        const UnitPtr patch = Patch(id, from, to);
        return Done([&](Async::ActionHandler& h) { return t.Update(*key, *patch, NoImages(), h); });
    }

    Common::Error DeleteObject(Dml::ObjectStoreTransaction& t, std::uint32_t id)
    {
        const UnitPtr key = Key(id);
        return Done([&](Async::ActionHandler& h) { return t.Delete(*key, NoImages(), h); });
    }
}

TEST(TracingTransactionTest, RecordsAMessageForEachChangeTheStoreMade)
{
    const TracingCase cases[] = {
        {"create", [](Dml::ObjectStoreTransaction& t) { return CreateObject(t, 2, 7); }, {}, "->2.7;"},
        {"update", [](Dml::ObjectStoreTransaction& t) { return UpdateObject(t, 1, 5, 6); }, {}, "1.5>1.6;"},
        {"delete", [](Dml::ObjectStoreTransaction& t) { return DeleteObject(t, 1); }, {}, "1.5>-;"},
        // A trigger may carry on after a refused Create: no phantom appearance.
        {"create of a stored object", [](Dml::ObjectStoreTransaction& t) { return CreateObject(t, 1, 9); },
            {Dml::kObjectExistsCode}, ""},
        {"update of a missing key", [](Dml::ObjectStoreTransaction& t) { return UpdateObject(t, 9, 5, 6); },
            {Dml::kObjectNotFoundCode}, ""},
        {"delete of a missing key", [](Dml::ObjectStoreTransaction& t) { return DeleteObject(t, 9); },
            {Dml::kObjectNotFoundCode}, ""},
        {"changes in call order",
            [](Dml::ObjectStoreTransaction& t) {
                EXPECT_TRUE(CreateObject(t, 2, 7).IsEmpty());
                EXPECT_THAT(CreateObject(t, 2, 3), TestSupport::ChainIs(Dml::kObjectExistsCode));
                EXPECT_TRUE(UpdateObject(t, 2, 7, 8).IsEmpty());
                return DeleteObject(t, 2);
            },
            {}, "->2.7;2.7>2.8;2.8>-;"},
    };
    for (const TracingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryStore memory;
        Seed(memory, {{1, 5}});
        TransactionPtr inner = memory.Begin();
        Dml::TracingTransaction tracing(*inner, Factory());
        EXPECT_THAT(c.change(tracing), TestSupport::ChainIs(c.chain));
        EXPECT_EQ(c.messages, Describe(tracing));
    }
}

TEST(TracingTransactionTest, EveryReadStartsAgainAndStopsWhenTheConsumerAsks)
{
    MemoryStore memory;
    TransactionPtr inner = memory.Begin();
    Dml::TracingTransaction tracing(*inner, Factory());
    ASSERT_TRUE(CreateObject(tracing, 1, 1).IsEmpty());
    ASSERT_TRUE(CreateObject(tracing, 2, 2).IsEmpty());

    EXPECT_EQ("->1.1;->2.2;", Describe(tracing));
    EXPECT_EQ("->1.1;->2.2;", Describe(tracing));

    StoppingConsumer first(1);
    tracing.Read(first);
    EXPECT_EQ("->1.1;", Describe(first.messages));

    ASSERT_TRUE(CreateObject(tracing, 3, 3).IsEmpty());
    EXPECT_EQ("->1.1;->2.2;->3.3;", Describe(tracing));
}

TEST(TracingTransactionTest, TheCallersResultSeesTheImagesFirstAndTheAfterImageIsRecordedAsACopy)
{
    MemoryStore memory;
    Seed(memory, {{1, 5}});
    TransactionPtr inner = memory.Begin();
    Dml::TracingTransaction tracing(*inner, Factory());
    const boost::shared_ptr<Images> images = boost::make_shared<Images>();
    const UnitPtr key = Key(1);
    const UnitPtr patch = Patch(1, 5, 6);
    ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return tracing.Update(*key, *patch, images, h); }).IsEmpty());

    EXPECT_EQ("before;after;", images->calls);
    const std::vector<Dml::Message> messages = TestSupport::ReadMessages(tracing);
    ASSERT_EQ(1U, messages.size());
    EXPECT_EQ(images->before, messages[0].before);
    ASSERT_TRUE(messages[0].after);
    EXPECT_NE(images->after, messages[0].after);
    EXPECT_EQ("1.6", DescribeImage(messages[0].after));
}

TEST(TracingTransactionTest, OnlyTheOwningFormEndsTheInnerTransaction)
{
    MemoryStore memory;
    {
        TransactionPtr inner = memory.Begin();
        {
            Dml::TracingTransaction tracing(*inner, Factory());
            ASSERT_TRUE(CreateObject(tracing, 1, 1).IsEmpty());
        }
        ASSERT_TRUE(CreateObject(*inner, 2, 2).IsEmpty());
        ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return inner->Commit(h); }).IsEmpty());
    }
    {
        TransactionPtr inner = memory.Begin();
        Dml::TracingTransaction tracing(inner, Factory());
        EXPECT_FALSE(inner.get());
        ASSERT_TRUE(DeleteObject(tracing, 1).IsEmpty());
    }
    // Deleted uncommitted, the inner transaction undid its change and let the next one in.
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), StoredIds(memory));
}

TEST(MessageRetranslatorTest, PlaysTheMessagesBackInArrivalOrderOnEveryRead)
{
    Dml::MessageRetranslator retranslator;
    const SharedUnit one = Share(Object(1, 0, 1));
    const SharedUnit two = Share(Object(2, 0, 2));
    EXPECT_FALSE(retranslator.Consume(Dml::Message(SharedUnit(), one)));
    EXPECT_FALSE(retranslator.Consume(Dml::Message(one, two)));
    EXPECT_FALSE(retranslator.Consume(Dml::Message(two, SharedUnit())));

    EXPECT_EQ("->1.1;1.1>2.2;2.2>-;", Describe(retranslator));
    EXPECT_EQ("->1.1;1.1>2.2;2.2>-;", Describe(retranslator));
    const std::vector<Dml::Message> shared = TestSupport::ReadMessages(retranslator);
    EXPECT_EQ(one, shared[0].after);

    StoppingConsumer second(2);
    retranslator.Read(second);
    EXPECT_EQ("->1.1;1.1>2.2;", Describe(second.messages));
}
