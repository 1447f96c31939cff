#pragma once

#include "dml/store/CommitHandler.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace TestSupport
{
    // Keeps every message it is given and never asks to stop.
    class MessageCollector : public Async::ObjectConsumer<Dml::Message>
    {
    public:
        bool Consume(const Dml::Message& message) override
        {
            messages.push_back(message);
            return false;
        }

        std::vector<Dml::Message> messages;
    };

    // Every message a synchronous reader gives, in order.
    std::vector<Dml::Message> ReadMessages(Async::SyncObjectReader<Dml::Message>& reader);

    // A commit handler that records what each hook saw. Its pre-commit may
    // create an object through the transaction it is given, or fail; both
    // hooks complete before they return.
    class RecordingCommitHandler : public Dml::CommitHandler
    {
    public:
        RecordingCommitHandler();

        boost::shared_ptr<Async::Job> PreCommit(Async::SyncObjectReader<Dml::Message>& messages,
            Dml::ObjectStoreTransaction& transaction, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> PostCommit(
            Async::SyncObjectReader<Dml::Message>& messages, Async::ActionHandler& handler) override;
        // Throws std::bad_alloc while refuseRoom is set.
        void KeepPostCommitRoom(std::size_t messages) override;
        void ReleasePostCommitRoom(std::size_t messages) override;

        // The object must live until the commit has completed.
        void CreateOnPreCommit(const Por::View::Unit& object) { m_create = &object; }
        void FailPreCommit(const Common::Error& error) { m_preFailure = error; }

        // "pre;" and "post;" in call order.
        std::string calls;
        std::vector<Dml::Message> preMessages;
        // The pre-commit's reader once its own change was made.
        std::vector<Dml::Message> preMessagesAfterChange;
        std::vector<Dml::Message> postMessages;
        // The result of the pre-commit's own change.
        Common::Error createResult;
        // "keep N;" and "release N;" in call order.
        std::string room;
        bool refuseRoom = false;

    private:
        const Por::View::Unit* m_create;
        Common::Error m_preFailure;
    };
}
