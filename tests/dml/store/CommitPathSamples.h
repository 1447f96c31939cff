#pragma once

// Messages, readers and a commit-path fixture for the tests of the commit path.

#include "dml/store/MemoryStoreSamples.h"

#include "dml/store/CoreStorage.h"
#include "dml/store/DelegatingObjectStoreTransaction.h"
#include "dml/store/Message.h"
#include "por/TypedAccess.h"
#include "por/ops/UnitDiff.h"
#include "por/UnitUtilities.h"
#include "support/RecordingCommitHandler.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace StoreSamples
{
    inline std::string DescribeImage(const SharedUnit& image)
    {
        if (!image)
            return "-";
        return std::to_string(IdOf(*image)) + "." +
            std::to_string(Por::Util::GetUnitValue<std::int32_t>(Por::Util::GetProperty(*image, "score").GetUnit()));
    }

    // "before>after" per message, each image as id.score or "-".
    inline std::string Describe(const std::vector<Dml::Message>& messages)
    {
        std::string text;
        for (const Dml::Message& message : messages)
            text += DescribeImage(message.before) + ">" + DescribeImage(message.after) + ";";
        return text;
    }

    inline std::string Describe(Async::SyncObjectReader<Dml::Message>& reader)
    {
        return Describe(TestSupport::ReadMessages(reader));
    }

    // A sample object as a change to it.
    inline UnitPtr Patch(std::uint32_t id, std::int32_t fromScore, std::int32_t toScore)
    {
        return Por::Util::MakePackedDiff(*Object(id, 0, fromScore), *Object(id, 0, toScore), Factory());
    }

    // Ids of the objects a memory store holds, ascending, read in a
    // transaction of its own.
    inline std::vector<std::uint32_t> StoredIds(MemoryStore& memory)
    {
        TransactionPtr transaction = memory.Begin();
        std::vector<std::uint32_t> ids = AllIds(*transaction);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Commits sample objects (id, score) into the store outside the commit path.
    inline void Seed(MemoryStore& memory, const std::vector<std::pair<std::uint32_t, std::int32_t>>& objects)
    {
        TransactionPtr transaction = memory.Begin();
        for (const auto& object : objects)
            EXPECT_TRUE(CreateIn(*transaction, *Object(object.first, 0, object.second)).IsEmpty());
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return transaction->Commit(h); }).IsEmpty());
    }

    struct InnerCalls
    {
        int creates = 0;
        int selects = 0;
        int byObject = 0;
        int commits = 0;
        // When set, what the store's commit fails with, the store unchanged.
        Common::Error commitFailure;
    };

    // Counts what reaches the store's own transaction.
    class CountingTransaction : public Dml::DelegatingObjectStoreTransaction
    {
    public:
        CountingTransaction(TransactionPtr& inner, InnerCalls& calls)
            : Dml::DelegatingObjectStoreTransaction(inner), m_calls(calls)
        {
        }

        JobPtr Create(const Por::View::Unit& object, const boost::shared_ptr<Dml::StoreModificationResult>& result,
            Async::ActionHandler& handler) override
        {
            ++m_calls.creates;
            return Dml::DelegatingObjectStoreTransaction::Create(object, result, handler);
        }

        JobPtr Select(const Dml::ReportSpecification& specification, Dml::ObjectConsumer& consumer,
            Async::ActionHandler& handler) const override
        {
            ++m_calls.selects;
            return Dml::DelegatingObjectStoreTransaction::Select(specification, consumer, handler);
        }

        JobPtr SelectByObject(
            const Por::View::Unit& key, Dml::ObjectConsumer& consumer, Async::ActionHandler& handler) const override
        {
            ++m_calls.byObject;
            return Dml::DelegatingObjectStoreTransaction::SelectByObject(key, consumer, handler);
        }

        JobPtr Commit(Async::ActionHandler& handler) override
        {
            ++m_calls.commits;
            if (!m_calls.commitFailure.IsEmpty())
                return Async::CompleteWithError(handler, m_calls.commitFailure);
            return Dml::DelegatingObjectStoreTransaction::Commit(handler);
        }

    private:
        InnerCalls& m_calls;
    };

    // A core storage over a memory store, with a recording commit handler.
    struct StorageSetup
    {
        StorageSetup() : provider(*memory.store, Factory()), storage(provider.CreateStorage(handler)) {}

        MemoryStore memory;
        TestSupport::RecordingCommitHandler handler;
        Dml::CoreStorageProvider provider;
        std::auto_ptr<Dml::Storage> storage;
    };
}
