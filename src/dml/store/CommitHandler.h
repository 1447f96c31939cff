#pragma once

#include "async/Job.h"
#include "async/ObjectQueue.h"
#include "common/NonCopyable.h"
#include "dml/store/Message.h"
#include "dml/store/ObjectStore.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>

namespace Dml
{
    // The hooks around the commit of a core transaction.
    class CommitHandler : private Common::NonCopyable
    {
    public:
        virtual ~CommitHandler();

        // Sees the changes traced so far; its own changes through the
        // transaction are committed and published with them.
        virtual boost::shared_ptr<Async::Job> PreCommit(Async::SyncObjectReader<Message>& messages,
            ObjectStoreTransaction& transaction, Async::ActionHandler& handler) = 0;
        // Every change of the committed transaction, in tracing order.
        virtual boost::shared_ptr<Async::Job> PostCommit(
            Async::SyncObjectReader<Message>& messages, Async::ActionHandler& handler) = 0;
        // Once the pre-commit has succeeded, before the store commits: keeps
        // what the post-commit of that many messages needs, so that it cannot
        // fail for want of memory after the store has committed. Throws,
        // keeping nothing, when it cannot. Keeps nothing by default.
        virtual void KeepPostCommitRoom(std::size_t messages);
        // Gives the room back when the store did not commit.
        virtual void ReleasePostCommitRoom(std::size_t messages);
    };

    class PreCommitAction : private Common::NonCopyable
    {
    public:
        virtual ~PreCommitAction();

        virtual boost::shared_ptr<Async::Job> Perform(Async::SyncObjectReader<Message>& messages,
            ObjectStoreTransaction& transaction, Async::ActionHandler& handler) = 0;
    };

    class PostCommitAction : private Common::NonCopyable
    {
    public:
        virtual ~PostCommitAction();

        virtual boost::shared_ptr<Async::Job> Perform(
            Async::SyncObjectReader<Message>& messages, Async::ActionHandler& handler) = 0;
        // As the commit handler's.
        virtual void KeepRoom(std::size_t messages);
        virtual void ReleaseRoom(std::size_t messages);
    };

    // Neither action is owned.
    class CompositeCommitHandler : public CommitHandler
    {
    public:
        CompositeCommitHandler(PreCommitAction& preCommit, PostCommitAction& postCommit);

        boost::shared_ptr<Async::Job> PreCommit(Async::SyncObjectReader<Message>& messages,
            ObjectStoreTransaction& transaction, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> PostCommit(
            Async::SyncObjectReader<Message>& messages, Async::ActionHandler& handler) override;
        // The post-commit action's.
        void KeepPostCommitRoom(std::size_t messages) override;
        void ReleasePostCommitRoom(std::size_t messages) override;

    private:
        PreCommitAction& m_preCommit;
        PostCommitAction& m_postCommit;
    };
}
