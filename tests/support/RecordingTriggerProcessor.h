#pragma once

#include "dml/store/TriggerProcessor.h"
#include "support/RecordingCommitHandler.h"

namespace TestSupport
{
    // A trigger processor that records what it saw, and may create an object
    // through the commit's transaction or fail: the recording pre-commit of
    // a commit handler.
    class RecordingTriggerProcessor : public Dml::TriggerProcessor
    {
    public:
        boost::shared_ptr<Async::Job> Process(Async::SyncObjectReader<Dml::Message>& modifications,
            Dml::ObjectStoreTransaction& transaction, Async::ActionHandler& handler) override
        {
            ++processed;
            return recorder.PreCommit(modifications, transaction, handler);
        }

        int processed = 0;
        // CreateOnPreCommit and FailPreCommit script it; preMessages and
        // createResult record it.
        RecordingCommitHandler recorder;
    };
}
