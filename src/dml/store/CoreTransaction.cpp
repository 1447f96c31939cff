/*
 * Wraps a store transaction so that committing it runs three asynchronous steps in order: a
 * pre-commit hook, the wrapped commit and a post-commit hook. CoreTransactionFactory hands its
 * handler to the transactions it makes, and Commit starts a job whose OnPreCommitted and
 * OnCommitted each launch the next step through Run. The traced changes are read once for the
 * first hook and again after it, so that room for the post-commit messages is secured before the
 * store commits. OnFailure gives that room back if the commit does not go through.
 * CompositeCommitHandler joins two separate actions into one such handler.
 */
#include "dml/store/CoreTransaction.h"

#include "async/ActionAdaptor.h"
#include "async/StepComposition.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "dml/store/MessageRetranslator.h"
#include "dml/store/ReportSpecification.h"
#include "dml/store/TracingTransaction.h"
#include "por/UnitCopy.h"

namespace Dml
{
    CommitHandler::~CommitHandler() {}

    PreCommitAction::~PreCommitAction() {}

    // Does nothing by default, so a handler whose post-commit needs no reserved space can leave
    // both room methods alone.
    void CommitHandler::KeepPostCommitRoom(std::size_t) {}

    void CommitHandler::ReleasePostCommitRoom(std::size_t) {}

    PostCommitAction::~PostCommitAction() {}

    void PostCommitAction::KeepRoom(std::size_t) {}

    void PostCommitAction::ReleaseRoom(std::size_t) {}

    // Both actions are held by reference and must outlive this handler.
    CompositeCommitHandler::CompositeCommitHandler(PreCommitAction& preCommit, PostCommitAction& postCommit)
        : m_preCommit(preCommit), m_postCommit(postCommit)
    {
    }

    boost::shared_ptr<Async::Job> CompositeCommitHandler::PreCommit(
        Async::SyncObjectReader<Message>& messages, ObjectStoreTransaction& transaction, Async::ActionHandler& handler)
    {
        return m_preCommit.Perform(messages, transaction, handler);
    }

    boost::shared_ptr<Async::Job> CompositeCommitHandler::PostCommit(
        Async::SyncObjectReader<Message>& messages, Async::ActionHandler& handler)
    {
        return m_postCommit.Perform(messages, handler);
    }

    // Room concerns what follows the commit, so the pre-commit action is not told of it.
    void CompositeCommitHandler::KeepPostCommitRoom(std::size_t messages) { m_postCommit.KeepRoom(messages); }

    void CompositeCommitHandler::ReleasePostCommitRoom(std::size_t messages) { m_postCommit.ReleaseRoom(messages); }

    DecoratingTransactionFactory::~DecoratingTransactionFactory() {}

    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kCommitJobTag = 0x1351C321F3135847ULL;

        // Totals the traced changes without storing them, as reserving room needs no more than
        // their number.
        class MessageCounter : public Async::ObjectConsumer<Message>
        {
        public:
            bool Consume(const Message&) override
            {
                ++count;
                // False lets the read go on to the next message; stopping early would make the
                // reserved room too small.
                return false;
            }

            std::size_t count = 0;
        };

        class CoreTransaction : public TracingTransaction
        {
        public:
            CoreTransaction(std::auto_ptr<ObjectStoreTransaction>& inner, Por::Construction::UnitFactory& factory,
                CommitHandler& handler)
                : TracingTransaction(inner, factory), m_handler(handler)
            {
            }

            // A specification that selects by object ID is answered by a lookup with its object
            // unit; other queries go to the base class.
            boost::shared_ptr<Async::Job> Select(const ReportSpecification& specification, ObjectConsumer& consumer,
                Async::ActionHandler& handler) const override
            {
                if (IsObjectIDSelection(specification))
                    return SelectByObject(specification.GetObjectUnit(), consumer, handler);
                return TracingTransaction::Select(specification, consumer, handler);
            }

            boost::shared_ptr<Async::Job> Commit(Async::ActionHandler& handler) override;

            // Gives the job a way to the base class's commit. Calling Commit there instead would
            // dispatch to the override and start another commit job, without end.
            boost::shared_ptr<Async::Job> CommitInner(Async::ActionHandler& handler)
            {
                return TracingTransaction::Commit(handler);
            }

        private:
            CommitHandler& m_handler;
        };

        // Pre-commit with the changes traced before it, the inner commit,
        // post-commit with every change; a failed step ends it.
        class CoreTransactionCommitJob : public Async::JobComposition<CoreTransactionCommitJob>
        {
        public:
            // Reads the changes at construction, before the pre-commit hook can add its own
            // through the transaction it is given. With 3 changes traced so far and 2 more made by
            // the hook, the hook reads 3, while the room kept and the post-commit cover 5.
            CoreTransactionCommitJob(CoreTransaction& transaction, CommitHandler& handler)
                : m_transaction(transaction), m_handler(handler), m_keptRoom(0)
            {
                m_transaction.Read(m_earlier);
            }

            Async::EntityDescription Describe() const override
            {
                return Async::MakeCatalogueDescription(kCommitJobTag, Common::Msg::DmlCommitJob);
            }

            void Start(Async::ActionHandler& client)
            {
                // No owner: the hooks' and the inner commit's errors reach the caller unchanged.
                GetControl().Initialize(client, &m_finalStep, nullptr);
                // Set before the first Run, so that a failing pre-commit already goes through
                // OnFailure.
                m_finalStep.Set(this, &CoreTransactionCommitJob::OnFailure);
                Run(&CoreTransactionCommitJob::PreCommit, &CoreTransactionCommitJob::OnPreCommitted);
            }

        private:
            typedef boost::shared_ptr<Async::Job> (CoreTransactionCommitJob::*StepCall)(Async::ActionHandler&);
            typedef Common::Error (CoreTransactionCommitJob::*NextCall)();

            // Binds a step method to its job as a callable that takes a handler, the form the
            // action adaptor expects.
            struct MemberCall
            {
                CoreTransactionCommitJob& job;
                StepCall call;

                boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) { return (job.*call)(handler); }
            };

            // A null next step makes this step's result the job's.
            void Run(StepCall call, NextCall next)
            {
                // The callable and its adaptor live on this stack frame, so Start has to invoke
                // the action before Run returns.
                MemberCall member = {*this, call};
                Async::ActionRefAdaptor<MemberCall> action(member);
                if (next)
                {
                    // The one m_nextStep is set anew for each transition, so a step has to finish
                    // before the following one is started.
                    m_nextStep.Set(this, next);
                    GetControl().Start(action, &m_nextStep);
                }
                else
                {
                    GetControl().Start(action, nullptr);
                }
            }

            boost::shared_ptr<Async::Job> PreCommit(Async::ActionHandler& handler)
            {
                return m_handler.PreCommit(m_earlier, m_transaction, handler);
            }

            boost::shared_ptr<Async::Job> InnerCommit(Async::ActionHandler& handler)
            {
                return m_transaction.CommitInner(handler);
            }

            // Reads from the transaction itself rather than from m_earlier, so that changes made
            // during the pre-commit are included.
            boost::shared_ptr<Async::Job> PostCommit(Async::ActionHandler& handler)
            {
                return m_handler.PostCommit(m_transaction, handler);
            }

            Common::Error OnPreCommitted()
            {
                // Publishing must not fail once the store has committed.
                MessageCounter messages;
                m_transaction.Read(messages);
                m_handler.KeepPostCommitRoom(messages.count);
                // Recorded after the reservation has returned: if that call throws, the count is
                // still 0 and OnFailure has nothing to give back.
                m_keptRoom = messages.count;
                Run(&CoreTransactionCommitJob::InnerCommit, &CoreTransactionCommitJob::OnCommitted);
                // Success here means just that the next step was started; its outcome arrives
                // through OnCommitted or OnFailure.
                return Common::Error();
            }

            Common::Error OnCommitted()
            {
                // The post-commit uses the room up.
                m_keptRoom = 0;
                Run(&CoreTransactionCommitJob::PostCommit, nullptr);
                return Common::Error();
            }

            // Gives the room back when the inner commit fails and passes the error on as it came.
            // A failed post-commit finds the count at 0 and releases nothing, and so does a commit
            // without messages.
            Common::Error OnFailure(const Common::Error& result)
            {
                // The field is cleared before the release call, so the same room cannot be given
                // back twice.
                const std::size_t kept = m_keptRoom;
                m_keptRoom = 0;
                if (kept != 0)
                    m_handler.ReleasePostCommitRoom(kept);
                return result;
            }

            // Transaction and handler are referenced, not owned, and must live until the job has
            // completed.
            CoreTransaction& m_transaction;
            CommitHandler& m_handler;
            MessageRetranslator m_earlier;
            // Non-zero only between a successful reservation and the end of the inner commit.
            std::size_t m_keptRoom;
        };

        boost::shared_ptr<Async::Job> CoreTransaction::Commit(Async::ActionHandler& handler)
        {
            const boost::shared_ptr<CoreTransactionCommitJob> job =
                Common::MakeShared<CoreTransactionCommitJob>(*this, m_handler);
            job->Start(handler);
            return job;
        }
    }

    CoreTransactionFactory::CoreTransactionFactory(Por::Construction::UnitFactory& factory, CommitHandler& handler)
        : m_factory(factory), m_handler(handler)
    {
    }

    std::auto_ptr<ObjectStoreTransaction> CoreTransactionFactory::Decorate(std::auto_ptr<ObjectStoreTransaction>& inner)
    {
        return std::auto_ptr<ObjectStoreTransaction>(new CoreTransaction(inner, m_factory, m_handler));
    }

    ViewSpec CloneViewSpec(const ViewSpec& source, Por::Construction::UnitFactory& factory)
    {
        // The selection is dereferenced below, so a source without one yields an empty
        // specification instead.
        if (!source.selection)
            return ViewSpec();
        return ViewSpec(
            Por::Util::CopyUnitShared(*source.selection, factory), boost::shared_ptr<const Por::View::Unit>());
    }
}
