/*
 * Records the order of a commit's hooks, the messages each could read and the room kept for the
 * post-commit, and can make the pre-commit fail or write an object of its own. Hook calls and room
 * requests go to separate logs, so each sequence can be checked alone.
 */
#include "support/RecordingCommitHandler.h"

#include "async/Completion.h"
#include "support/AsyncDoubles.h"

#include <new>

namespace TestSupport
{
    std::vector<Dml::Message> ReadMessages(Async::SyncObjectReader<Dml::Message>& reader)
    {
        MessageCollector list;
        reader.Read(list);
        return list.messages;
    }

    RecordingCommitHandler::RecordingCommitHandler() : m_create(nullptr) {}

    boost::shared_ptr<Async::Job> RecordingCommitHandler::PreCommit(Async::SyncObjectReader<Dml::Message>& messages,
        Dml::ObjectStoreTransaction& transaction, Async::ActionHandler& handler)
    {
        calls += "pre;";
        // Read before the failure check, so a pre-commit told to fail still shows what it was
        // given. A set failure also wins over a requested create.
        preMessages = ReadMessages(messages);
        if (!m_preFailure.IsEmpty())
            return Async::CompleteWithError(handler, m_preFailure);
        if (m_create)
        {
            RecordingHandler created;
            const boost::shared_ptr<Async::Job> job =
                transaction.Create(*m_create, boost::shared_ptr<Dml::StoreModificationResult>(), created);
            // Read without a wait, so this relies on Create completing before it returns.
            createResult = created.GetResult();
            preMessagesAfterChange = ReadMessages(messages);
            return Async::CompleteWithError(handler, createResult);
        }
        return Async::CompleteWithSuccess(handler);
    }

    boost::shared_ptr<Async::Job> RecordingCommitHandler::PostCommit(
        Async::SyncObjectReader<Dml::Message>& messages, Async::ActionHandler& handler)
    {
        calls += "post;";
        postMessages = ReadMessages(messages);
        return Async::CompleteWithSuccess(handler);
    }

    void RecordingCommitHandler::KeepPostCommitRoom(std::size_t messages)
    {
        // Thrown before the log is touched, so a refused request leaves no "keep" entry.
        if (refuseRoom)
            throw std::bad_alloc();
        room += "keep " + std::to_string(messages) + ";";
    }

    void RecordingCommitHandler::ReleasePostCommitRoom(std::size_t messages)
    {
        room += "release " + std::to_string(messages) + ";";
    }
}
