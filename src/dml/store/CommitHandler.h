#pragma once

#include "async/Job.h"
#include "async/ObjectQueue.h"
#include "common/NonCopyable.h"
#include "dml/store/Message.h"
#include "dml/store/ObjectStore.h"

#include <boost/shared_ptr.hpp>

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

    private:
        PreCommitAction& m_preCommit;
        PostCommitAction& m_postCommit;
    };
}
