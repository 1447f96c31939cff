/*
 * Runs a list of store operations inside one transaction: begin, each operation in the order it
 * was added, then commit. The Add functions only queue small objects that remember their
 * arguments, and nothing reaches the store until ExecuteBatch moves the list into a job and starts
 * it. Each finished step leads to OnStep, which picks the next one, while an error drops the
 * transaction, so the operations take effect together or not at all. Apart from the consumer of a
 * selection, arguments are held by reference and must live until the handler has been completed.
 */
#include "dml/store/ObjectStoreBatch.h"

#include "async/ActionAdaptor.h"
#include "async/StepComposition.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"

namespace Dml
{
    ObjectStoreOperation::~ObjectStoreOperation() {}

    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kBatchJobTag = 0x5CA4A58E8707382FULL;

        // An empty pointer, which tells the transaction that the before and after images are not
        // wanted.
        typedef boost::shared_ptr<StoreModificationResult> NoImages;

        class CreateObjectStoreOperation : public ObjectStoreOperation
        {
        public:
            explicit CreateObjectStoreOperation(const Por::View::Unit& object) : m_object(object) {}

            boost::shared_ptr<Async::Job> Perform(
                ObjectStoreTransaction& transaction, Async::ActionHandler& handler) override
            {
                return transaction.Create(m_object, NoImages(), handler);
            }

        private:
            // Not a copy: Perform reads the caller's unit later, when the batch reaches this
            // operation.
            const Por::View::Unit& m_object;
        };

        class UpdateObjectStoreOperation : public ObjectStoreOperation
        {
        public:
            UpdateObjectStoreOperation(const Por::View::Unit& key, const Por::View::Unit& patch)
                : m_key(key), m_patch(patch)
            {
            }

            boost::shared_ptr<Async::Job> Perform(
                ObjectStoreTransaction& transaction, Async::ActionHandler& handler) override
            {
                return transaction.Update(m_key, m_patch, NoImages(), handler);
            }

        private:
            const Por::View::Unit& m_key;
            const Por::View::Unit& m_patch;
        };

        class DeleteObjectStoreOperation : public ObjectStoreOperation
        {
        public:
            explicit DeleteObjectStoreOperation(const Por::View::Unit& key) : m_key(key) {}

            boost::shared_ptr<Async::Job> Perform(
                ObjectStoreTransaction& transaction, Async::ActionHandler& handler) override
            {
                return transaction.Delete(m_key, NoImages(), handler);
            }

        private:
            const Por::View::Unit& m_key;
        };

        // Delivers what the specification selects to a consumer that the operation owns. It sees
        // the transaction's state at its place in the batch, after the operations queued before
        // it.
        class SelectObjectImageOperation : public ObjectStoreOperation
        {
        public:
            // Copying an auto_ptr moves ownership, so the caller's pointer is empty afterwards. It
            // must not be empty on entry, because Perform dereferences the consumer.
            SelectObjectImageOperation(
                const ReportSpecification& specification, std::auto_ptr<ObjectConsumer>& consumer)
                : m_specification(specification), m_consumer(consumer)
            {
            }

            boost::shared_ptr<Async::Job> Perform(
                ObjectStoreTransaction& transaction, Async::ActionHandler& handler) override
            {
                // A selection by ObjectID names at most one object, so its unit is passed on as
                // the key object for a direct lookup; any other specification goes through the
                // general Select.
                if (IsObjectIDSelection(m_specification))
                    return transaction.SelectByObject(m_specification.GetObjectUnit(), *m_consumer, handler);
                return transaction.Select(m_specification, *m_consumer, handler);
            }

        private:
            const ReportSpecification& m_specification;
            std::auto_ptr<ObjectConsumer> m_consumer;
        };

        // The steps form a chain in which one runs at a time. With two operations the calls are
        // Begin, OnStep, PerformCurrent, OnStep, PerformCurrent, OnStep, Commit, OnCommitted. The
        // members carry the state from step to step: the operations still to run, the one running
        // and the open transaction.
        class BatchJob : public Async::JobComposition<BatchJob>
        {
        public:
            BatchJob(std::list<boost::shared_ptr<ObjectStoreOperation>>& operations, ObjectStore& store)
                : m_store(store)
            {
                // The swap leaves the caller's batch empty, so it can be filled again for another
                // run, and later additions to it do not reach this job.
                m_operations.swap(operations);
            }

            Async::EntityDescription Describe() const override
            {
                return Async::MakeCatalogueDescription(kBatchJobTag, Common::Msg::DmlBatchJob);
            }

            void Start(Async::ActionHandler& client)
            {
                // No owner: a failed step's error ends the batch unchanged.
                GetControl().Initialize(client, &m_finalStep, nullptr);
                // Must be in place before the first Run, since a step may fail before Run returns.
                m_finalStep.Set(this, &BatchJob::OnFailure);
                Run(&BatchJob::Begin, &BatchJob::OnStep);
            }

        private:
            typedef boost::shared_ptr<Async::Job> (BatchJob::*StepCall)(Async::ActionHandler&);

            // Binds the job to one of its step methods, giving the adaptor a plain callable.
            struct MemberCall
            {
                BatchJob& job;
                StepCall call;

                boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) { return (job.*call)(handler); }
            };

            // Starts one step and names the method that follows its success. The callable and its
            // adaptor are locals that end with this method, so they serve only to launch the step;
            // what must last until completion is kept in the job's members.
            void Run(StepCall call, Common::Error (BatchJob::*next)())
            {
                MemberCall member = {*this, call};
                Async::ActionRefAdaptor<MemberCall> action(member);
                // Set before the start: a step that completes at once would otherwise continue
                // with the previous step's method.
                m_nextStep.Set(this, next);
                GetControl().Start(action, &m_nextStep);
            }

            boost::shared_ptr<Async::Job> Begin(Async::ActionHandler& handler)
            {
                return m_store.BeginTransaction(m_transaction, handler);
            }

            boost::shared_ptr<Async::Job> PerformCurrent(Async::ActionHandler& handler)
            {
                // Both pointers are set by now: OnStep fills m_current just before this step and
                // runs only after a successful begin has filled m_transaction.
                return m_current->Perform(*m_transaction, handler);
            }

            boost::shared_ptr<Async::Job> Commit(Async::ActionHandler& handler)
            {
                return m_transaction->Commit(handler);
            }

            // After the begin and after each operation.
            Common::Error OnStep()
            {
                // With no operations at all, the first call already goes on to the commit, so an
                // empty batch still begins and commits a transaction.
                if (!m_operations.empty())
                {
                    // Holds the operation while it runs, since the pop drops the list's reference;
                    // with it live the consumer and the references that the running step uses. The
                    // assignment also lets go of the previous operation.
                    m_current = m_operations.front();
                    m_operations.pop_front();
                    Run(&BatchJob::PerformCurrent, &BatchJob::OnStep);
                    // No error here means only that the chain goes on; the outcome of the step
                    // just started is reported separately.
                    return Common::Error();
                }
                // Lets go of the last operation, and with it any consumer it owns, before the
                // commit starts.
                m_current.reset();
                Run(&BatchJob::Commit, &BatchJob::OnCommitted);
                return Common::Error();
            }

            // Starts no further step, which makes the commit the end of the chain.
            Common::Error OnCommitted() { return Common::Error(); }

            // Deleting the uncommitted transaction rolls it back and frees
            // the store for the next one; the caller may keep this job's
            // handle for long after it hears of the failure.
            Common::Error OnFailure(const Common::Error& result)
            {
                // Resetting an empty pointer does nothing, so this also serves a begin that failed
                // and left no transaction.
                m_current.reset();
                m_transaction.reset();
                return result;
            }

            std::list<boost::shared_ptr<ObjectStoreOperation>> m_operations;
            boost::shared_ptr<ObjectStoreOperation> m_current;
            std::auto_ptr<ObjectStoreTransaction> m_transaction;
            ObjectStore& m_store;
        };
    }

    void AddCreateOperation(ObjectStoreBatch& batch, const Por::View::Unit& object)
    {
        batch.operations.push_back(Common::MakeShared<CreateObjectStoreOperation>(object));
    }

    void AddUpdateOperation(ObjectStoreBatch& batch, const Por::View::Unit& key, const Por::View::Unit& patch)
    {
        batch.operations.push_back(Common::MakeShared<UpdateObjectStoreOperation>(key, patch));
    }

    void AddDeleteOperation(ObjectStoreBatch& batch, const Por::View::Unit& key)
    {
        batch.operations.push_back(Common::MakeShared<DeleteObjectStoreOperation>(key));
    }

    // Takes over the consumer and leaves the caller's pointer empty, but only refers to the
    // specification.
    void AddSelectObjectImageOperation(
        ObjectStoreBatch& batch, const ReportSpecification& specification, std::auto_ptr<ObjectConsumer>& consumer)
    {
        const boost::shared_ptr<ObjectStoreOperation> operation(
            new SelectObjectImageOperation(specification, consumer));
        batch.operations.push_back(operation);
    }

    boost::shared_ptr<Async::Job> ExecuteBatch(
        ObjectStoreBatch& batch, ObjectStore& store, Async::ActionHandler& handler)
    {
        // This pointer keeps the job alive during Start, which may complete the handler before the
        // caller has received the job.
        const boost::shared_ptr<BatchJob> job = Common::MakeShared<BatchJob>(batch.operations, store);
        job->Start(handler);
        return job;
    }
}
