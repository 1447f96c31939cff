/*
 * Runs the triggers of a commit again and again until a wave changes nothing or the wave limit is
 * reached. One processing makes one job, which keeps a list of frames; a frame joins a wave's
 * input to a recording layer over the commit's transaction, a locking layer around that, and the
 * context the triggers get. When a wave has completed, the job looks into its recording: an empty
 * one ends the cycle, otherwise it becomes the input of a new frame. The lock belongs to the job
 * and is shared by its frames.
 */
#include "dml/triggers/TriggerWaves.h"

#include "async/ActionAdaptor.h"
#include "async/Errors.h"
#include "async/StepComposition.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "common/Mutex.h"
#include "dml/post/InformationDesk.h"
#include "dml/post/MessageFilters.h"
#include "dml/store/DelegatingObjectStoreTransaction.h"
#include "dml/store/Errors.h"
#include "dml/store/TracingTransaction.h"
#include "dml/store/TransactionBridge.h"
#include "dml/triggers/TriggerActivation.h"

#include <deque>

namespace Dml
{
    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kWaveCycleJobTag = 0x2D96E4F1B0C37A05ULL;
        const std::uint64_t kCyclicModificationTag = 0x2D96E4F1B0C37A1EULL;

        // Triggers of one wave run for different messages at the same time,
        // on whatever threads complete them, and all write into one
        // transaction that has no lock of its own: every call into it goes
        // through the processing's one lock. The lock is recursive, since a
        // store that completes inside the call lets the next trigger start
        // inside it.
        class SerialisedTransaction : public DelegatingObjectStoreTransaction
        {
        public:
            SerialisedTransaction(ObjectStoreTransaction& inner, Common::Mutex& lock)
                : DelegatingObjectStoreTransaction(inner), m_lock(lock)
            {
            }

            boost::shared_ptr<Async::Job> Create(const Por::View::Unit& object,
                const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) override
            {
                // Held while the call runs and released when it returns, even if the returned job
                // has yet to complete. The lock guards the entry into the transaction, not the
                // whole asynchronous operation.
                Common::MutexLock lock(m_lock);
                return DelegatingObjectStoreTransaction::Create(object, result, handler);
            }

            boost::shared_ptr<Async::Job> Update(const Por::View::Unit& key, const Por::View::Unit& patch,
                const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) override
            {
                Common::MutexLock lock(m_lock);
                return DelegatingObjectStoreTransaction::Update(key, patch, result, handler);
            }

            boost::shared_ptr<Async::Job> Delete(const Por::View::Unit& key,
                const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) override
            {
                Common::MutexLock lock(m_lock);
                return DelegatingObjectStoreTransaction::Delete(key, result, handler);
            }

            boost::shared_ptr<Async::Job> Select(const ReportSpecification& specification, ObjectConsumer& consumer,
                Async::ActionHandler& handler) const override
            {
                // Reads take the same lock as writes, since they enter the same unlocked
                // transaction. A const method can do so because the member is a reference to a
                // mutex that is not itself const.
                Common::MutexLock lock(m_lock);
                return DelegatingObjectStoreTransaction::Select(specification, consumer, handler);
            }

            boost::shared_ptr<Async::Job> SelectCounter(const ReportSpecification& specification,
                ObjectConsumer& consumer, Async::ActionHandler& handler) const override
            {
                Common::MutexLock lock(m_lock);
                return DelegatingObjectStoreTransaction::SelectCounter(specification, consumer, handler);
            }

            boost::shared_ptr<Async::Job> SelectObjects(const ReportSpecification& specification,
                ObjectConsumer& consumer, Async::ActionHandler& handler) const override
            {
                Common::MutexLock lock(m_lock);
                return DelegatingObjectStoreTransaction::SelectObjects(specification, consumer, handler);
            }

            boost::shared_ptr<Async::Job> OpenIterator(const ReportSpecification& specification,
                std::auto_ptr<ObjectIterator>& iterator, Async::ActionHandler& handler) const override
            {
                Common::MutexLock lock(m_lock);
                return DelegatingObjectStoreTransaction::OpenIterator(specification, iterator, handler);
            }

            boost::shared_ptr<Async::Job> SelectByObject(const Por::View::Unit& keyObject, ObjectConsumer& consumer,
                Async::ActionHandler& handler) const override
            {
                Common::MutexLock lock(m_lock);
                return DelegatingObjectStoreTransaction::SelectByObject(keyObject, consumer, handler);
            }

            boost::shared_ptr<Async::Job> Commit(Async::ActionHandler& handler) override
            {
                Common::MutexLock lock(m_lock);
                return DelegatingObjectStoreTransaction::Commit(handler);
            }

        private:
            Common::Mutex& m_lock;
        };
    }

    // What the triggers of one wave read and write through.
    class TriggerWaveContext : public TriggerContext
    {
    public:
        // Reads through the desk and writes through the registry end in the same transaction. The
        // registry is built on the bridge, so the bridge must stay declared before it.
        TriggerWaveContext(ObjectStoreTransaction& transaction, Por::Construction::UnitFactory& factory,
            const boost::shared_ptr<Timestamp>& timestamp)
            : m_desk(transaction, factory), m_bridge(transaction), m_registry(m_bridge, timestamp)
        {
        }

        ObjectRegistry& GetObjectRegistry() override { return m_registry; }
        InformationDesk& GetInformationDesk() override { return m_desk; }

    private:
        TransactionInformationDesk m_desk;
        TransactionBridge m_bridge;
        TimestampingObjectRegistry m_registry;
    };

    // One wave: its input, the record of what its triggers change, and
    // their context.
    class WaveFrame : private Common::NonCopyable
    {
    public:
        // The layers are built from the inside out, and the declaration order of the members must
        // keep to that. A trigger's write passes the registry, the bridge, the lock and the
        // recording before it reaches the commit's transaction. With the lock outside the
        // recording, concurrent triggers cannot enter the recording at the same time either.
        WaveFrame(Async::SyncObjectReader<Message>& input, ObjectStoreTransaction& transaction,
            Por::Construction::UnitFactory& factory, const boost::shared_ptr<Timestamp>& timestamp, Common::Mutex& lock)
            : m_input(input),
              m_changes(transaction, factory),
              m_serialised(m_changes, lock),
              m_context(m_serialised, factory, timestamp)
        {
        }

        // Every message of the input is started before any is awaited.
        boost::shared_ptr<Async::Job> Run(TriggerCollection& collection, Async::ActionHandler& handler)
        {
            // The consumer refers to this frame's context, so the frame has to live until the
            // handler has been called; the job's list of frames sees to that.
            const boost::shared_ptr<AsyncConsumer> consumer =
                Common::MakeShared<TriggerActivatingConsumer>(collection, m_context);
            return DeliverToAsyncConsumer(m_input, consumer, handler);
        }

        // Only once the wave has completed.
        TracingTransaction& GetChanges() { return m_changes; }

    private:
        // The commit's batch for the first frame, the previous frame's recording for a later one.
        Async::SyncObjectReader<Message>& m_input;
        TracingTransaction m_changes;
        SerialisedTransaction m_serialised;
        TriggerWaveContext m_context;
    };

    // Tells whether a reader has any message; stops at the first.
    class ModificationsDetector : public Async::ObjectConsumer<Message>
    {
    public:
        ModificationsDetector() : m_found(false) {}

        bool Consume(const Message&) override
        {
            // One message is enough to call for another wave, so returning true ends the reading
            // here, however long the recording is.
            m_found = true;
            return true;
        }

        bool Found() const { return m_found; }

    private:
        bool m_found;
    };

    // Alternates between two steps: RunWave starts the newest frame, and NextWave judges it once
    // it has completed. Suppose the batch makes a trigger write one object, and that change makes
    // no trigger write anything. Wave 1 records one change, wave 2 takes it as input and records
    // none, and the cycle stops after two waves.
    class ActivateTriggersJob : public Async::JobComposition<ActivateTriggersJob>
    {
    public:
        ActivateTriggersJob(Async::SyncObjectReader<Message>& modifications, ObjectStoreTransaction& transaction,
            TriggerCollection& collection, const boost::shared_ptr<Timestamp>& timestamp,
            Por::Construction::UnitFactory& factory)
            : m_modifications(modifications),
              m_transaction(transaction),
              m_collection(collection),
              m_timestamp(timestamp),
              m_factory(factory),
              m_waves(0)
        {
        }

        Async::EntityDescription Describe() const override
        {
            return Async::EntityDescription(kWaveCycleJobTag, u"DML trigger wave cycle job.");
        }

        // The creator holds the job by shared pointer.
        void Start(Async::ActionHandler& client)
        {
            // No owner: the wave's error, which names the trigger, ends the job unchanged.
            GetControl().Initialize(client, nullptr, nullptr);
            // The batch is not checked for messages first: an empty one costs one wave that
            // records nothing, after which the cycle stops.
            AddFrame(m_modifications);
            RunWave();
        }

    private:
        void AddFrame(Async::SyncObjectReader<Message>& input)
        {
            // The new frame wraps the commit's transaction itself, not the previous frame's
            // layers. Were they nested, the writes of wave 2 would also pass through the recording
            // of wave 1, which is at that moment the input being read.
            m_frames.push_back(Common::MakeShared<WaveFrame>(input, m_transaction, m_factory, m_timestamp, m_lock));
        }

        // A failed wave ends the job with its error.
        void RunWave()
        {
            // Refers to the frame and not to its place in the list, so it stays valid when a later
            // step appends another frame.
            WaveFrame& frame = *m_frames.back();
            TriggerCollection& collection = m_collection;
            auto run = [&frame, &collection](Async::ActionHandler& handler) { return frame.Run(collection, handler); };
            Async::ActionRefAdaptor<decltype(run)> action(run);
            // Set before the start, because a wave may complete inside Start and need its next
            // step before that call returns.
            m_nextStep.Set(this, &ActivateTriggersJob::NextWave);
            GetControl().Start(action, &m_nextStep);
        }

        Common::Error NextWave()
        {
            // Counts completed waves, so it is 1 when the first wave is judged.
            ++m_waves;
            ModificationsDetector detector;
            {
                // Reads the recording under the lock its writers used. The scope ends before the
                // next wave is started, so this step does not hold the lock while triggers run.
                Common::MutexLock lock(m_lock);
                ReadInto(m_frames.back()->GetChanges(), detector);
            }
            // Tested before the limit, so that a tenth wave without changes still ends the cycle
            // normally.
            if (!detector.Found())
                return Async::StopCompositionError();
            // After wave 9 with changes the count is 9 and a tenth wave is started. If that one
            // changes something too, the count is 10 and the job fails instead of starting an
            // eleventh.
            if (m_waves == kMaxTriggerWaves)
                return MakeError(
                    kCyclicModificationTag, kCyclicModificationCode, Common::Msg::DmlCyclicModificationPrevented);
            // Exactly what the wave that ended changed.
            AddFrame(m_frames.back()->GetChanges());
            // Needs the new frame in place, since it runs the last one in the list.
            RunWave();
            // By now the next wave has been started and its following step set, so no error here
            // means that the cycle goes on.
            return Common::Error();
        }

        Async::SyncObjectReader<Message>& m_modifications;
        ObjectStoreTransaction& m_transaction;
        TriggerCollection& m_collection;
        const boost::shared_ptr<Timestamp> m_timestamp;
        Por::Construction::UnitFactory& m_factory;
        // Outlives the frames, which lock it.
        Common::Mutex m_lock;
        // Each frame's changes are the next one's input: all live as long
        // as the job.
        std::deque<boost::shared_ptr<WaveFrame>> m_frames;
        std::int32_t m_waves;
    };

    // No state between commits.
    class CommonTriggerProcessor : public TriggerProcessor
    {
    public:
        CommonTriggerProcessor(TriggerCollection& collection, const boost::shared_ptr<Timestamp>& timestamp,
            Por::Construction::UnitFactory& factory)
            : m_collection(collection), m_timestamp(timestamp), m_factory(factory)
        {
        }

        boost::shared_ptr<Async::Job> Process(Async::SyncObjectReader<Message>& modifications,
            ObjectStoreTransaction& transaction, Async::ActionHandler& handler) override
        {
            // A new job for this call brings its own wave count, lock and frames, so nothing
            // carries over from an earlier commit. The modifications and the transaction are
            // passed by reference and must outlive the job.
            const boost::shared_ptr<ActivateTriggersJob> job = Common::MakeShared<ActivateTriggersJob>(
                modifications, transaction, m_collection, m_timestamp, m_factory);
            job->Start(handler);
            return job;
        }

    private:
        TriggerCollection& m_collection;
        const boost::shared_ptr<Timestamp> m_timestamp;
        Por::Construction::UnitFactory& m_factory;
    };

    // The caller owns the processor. Collection and factory are kept by reference and must outlive
    // it and the jobs it starts, while the timestamp is shared.
    std::auto_ptr<TriggerProcessor> CreateCommonTriggerProcessor(TriggerCollection& collection,
        const boost::shared_ptr<Timestamp>& timestamp, Por::Construction::UnitFactory& factory)
    {
        return std::auto_ptr<TriggerProcessor>(new CommonTriggerProcessor(collection, timestamp, factory));
    }
}
