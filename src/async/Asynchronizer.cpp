#include "async/Asynchronizer.h"

#include "async/ActionAdaptor.h"
#include "async/Errors.h"
#include "async/Gateway.h"
#include "async/LazyBarrier.h"
#include "async/Semaphore.h"
#include "async/StepComposition.h"
#include "common/ErrorParameters.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"

#include <atomic>

namespace Async
{
    namespace AsynchronizerImpl
    {
        namespace
        {
            const std::uint64_t kDispatchingJobTag = 0x41D8D749260E2757ULL;
            const std::uint64_t kOrderingJobTag = 0x41D8D749260E272DULL;
            const std::uint64_t kReadCompletedTag = 0x41D8D749260E2762ULL;

        }

        class BaseAsynchronizerJob : public JobComposition<BaseAsynchronizerJob>, public ActionConsumer
        {
        public:
            explicit BaseAsynchronizerJob(std::auto_ptr<ActionReader>& reader)
                : m_reader(reader), m_accepting(true), m_finishing(false), m_waitStarted(false)
            {
            }

            EntityDescription Describe() const override
            {
                return MakeCatalogueDescription(kDispatchingJobTag, Common::Msg::AsyncAsynchronizerDispatchingJob);
            }

            Common::Error Consume(std::auto_ptr<Action>& action) override;

            void Start(ActionHandler& client);
            // Keeps the first failure; results of consumed actions arrive here
            // from any thread.
            void RecordFailure(const Common::Error& failure);

        protected:
            // Starts the action under the barrier; the barrier's state.
            virtual Common::Error Dispatch(std::auto_ptr<Action> action) = 0;
            virtual std::auto_ptr<Action> CreateWaitAction() = 0;
            virtual std::auto_ptr<Action> CreateCancelAndWaitAction() = 0;

            // Called by the waiting actions when they start.
            void NoteWaitStarted() { m_waitStarted = true; }

        private:
            struct ReadCall
            {
                ActionReader& reader;
                ActionConsumer& consumer;

                boost::shared_ptr<Job> operator()(ActionHandler& handler) { return reader.Read(consumer, handler); }
            };

            struct OrderedCall
            {
                BaseAsynchronizerJob* job;
                boost::shared_ptr<Action> action;

                boost::shared_ptr<Job> operator()(ActionHandler& handler)
                {
                    return job->ExecuteOrdered(action, handler);
                }
            };

            boost::shared_ptr<Job> ExecuteOrdered(const boost::shared_ptr<Action>& action, ActionHandler& handler);
            Common::Error Accept(std::auto_ptr<Action>& action);
            Common::Error OnReadCompleted();
            Common::Error OnFailure(const Common::Error& result);
            Common::Error GetFirstError();
            void StartFinalWait(bool cancel);

            std::auto_ptr<ActionReader> m_reader;
            Gateway m_gateway;
            std::atomic<bool> m_accepting;
            std::atomic<bool> m_finishing;
            std::atomic<bool> m_waitStarted;
            // Guards the first error.
            Common::Mutex m_mutex;
            Common::Error m_firstError VQA_GUARDED_BY(m_mutex);
        };

        namespace
        {
            // Runs one consumed action: captures the gateway, starts the action
            // and releases the gateway as soon as the start has returned, so that
            // starts never overlap and keep the order of consumption.
            class ActionJob : public JobComposition<ActionJob>
            {
            public:
                ActionJob(const boost::shared_ptr<Action>& action, BaseAsynchronizerJob& owner)
                    : m_action(action), m_recorder(owner)
                {
                }

                EntityDescription Describe() const override
                {
                    return MakeCatalogueDescription(kOrderingJobTag, Common::Msg::AsyncAsynchronizerOrderingJob);
                }

                void Start(Gateway& gateway, ActionHandler& client)
                {
                    m_recorder.SetClient(client);
                    // No owner: the action job completes with the action's own result.
                    GetControl().Initialize(m_recorder, nullptr, nullptr);
                    CaptureCall call{gateway, m_flag};
                    ActionRefAdaptor<CaptureCall> capture(call);
                    m_nextStep.Set(this, &ActionJob::OnCaptured);
                    GetControl().Start(capture, &m_nextStep);
                }

            private:
                struct CaptureCall
                {
                    Gateway& gateway;
                    std::auto_ptr<Gateway::Flag>& flag;

                    boost::shared_ptr<Job> operator()(ActionHandler& handler) { return gateway.Capture(flag, handler); }
                };

                // Reports a failing result to the asynchronizer before the
                // client sees it, whenever it arrives.
                class FailureRecorder : public ActionHandler
                {
                public:
                    explicit FailureRecorder(BaseAsynchronizerJob& owner) : m_owner(owner), m_client(nullptr) {}

                    void SetClient(ActionHandler& client) { m_client = &client; }

                    void Complete(const Common::Error& result) override
                    {
                        // The client may release the action job and this recorder.
                        ActionHandler* const client = m_client;
                        if (!result.Succeeded())
                            m_owner.RecordFailure(result);
                        client->Complete(result);
                    }

                private:
                    BaseAsynchronizerJob& m_owner;
                    ActionHandler* m_client;
                };

                Common::Error OnCaptured()
                {
                    // The job may be released inside the start; only locals
                    // are touched after it.
                    const std::auto_ptr<Gateway::Flag> flag(m_flag);
                    const boost::shared_ptr<Action> action = m_action;
                    GetControl().Start(*action, nullptr);
                    return Common::Error();
                }

                boost::shared_ptr<Action> m_action;
                std::auto_ptr<Gateway::Flag> m_flag;
                FailureRecorder m_recorder;
            };
        }

        void BaseAsynchronizerJob::Start(ActionHandler& client)
        {
            GetControl().Initialize(client, &m_finalStep, this);
            m_finalStep.Set(this, &BaseAsynchronizerJob::OnFailure);
            ReadCall call{*m_reader, *this};
            ActionRefAdaptor<ReadCall> read(call);
            m_nextStep.Set(this, &BaseAsynchronizerJob::OnReadCompleted);
            GetControl().Start(read, &m_nextStep);
        }

        Common::Error BaseAsynchronizerJob::Consume(std::auto_ptr<Action>& action)
        {
            if (!m_accepting.load())
                return Common::MakeTraceLevelError(kReadCompletedTag, kReadCompletedCode,
                    Common::GetMessageText(Common::Msg::AsyncAsynchronizerReadCompleted), Common::kTraceDebug);
            return Accept(action);
        }

        Common::Error BaseAsynchronizerJob::Accept(std::auto_ptr<Action>& action)
        {
            const boost::shared_ptr<Action> consumed(action.release());
            OrderedCall call{this, consumed};
            const Common::Error result = Dispatch(std::auto_ptr<Action>(new Detail::ActionAdaptor<OrderedCall>(call)));
            if (!result.Succeeded())
            {
                m_accepting = false;
                RecordFailure(result);
            }
            return result;
        }

        boost::shared_ptr<Job> BaseAsynchronizerJob::ExecuteOrdered(
            const boost::shared_ptr<Action>& action, ActionHandler& handler)
        {
            const boost::shared_ptr<ActionJob> job(new ActionJob(action, *this));
            job->Start(m_gateway, handler);
            return job;
        }

        void BaseAsynchronizerJob::RecordFailure(const Common::Error& failure)
        {
            Common::MutexLock lock(m_mutex);
            if (m_firstError.Succeeded())
                m_firstError = failure;
        }

        Common::Error BaseAsynchronizerJob::GetFirstError()
        {
            Common::MutexLock lock(m_mutex);
            return m_firstError;
        }

        Common::Error BaseAsynchronizerJob::OnReadCompleted()
        {
            m_accepting = false;
            m_finishing = true;
            StartFinalWait(!GetFirstError().Succeeded());
            return Common::Error();
        }

        Common::Error BaseAsynchronizerJob::OnFailure(const Common::Error& result)
        {
            RecordFailure(result);
            // A wait refused by a cancel that came between two steps never
            // reached the barrier; its actions must still be awaited.
            if (m_finishing.exchange(true) && m_waitStarted.load())
                return GetFirstError();
            m_accepting = false;
            StartFinalWait(true);
            return Common::Error();
        }

        void BaseAsynchronizerJob::StartFinalWait(bool cancel)
        {
            std::auto_ptr<Action> wait = cancel ? CreateCancelAndWaitAction() : CreateWaitAction();
            // The first error decides the result, also one recorded after the
            // barrier had nothing left to wait for.
            m_nextStep.Set(this, &BaseAsynchronizerJob::GetFirstError);
            GetControl().Start(*wait, &m_nextStep);
        }

        class LazyBarrierAsynchronizerJob : public BaseAsynchronizerJob
        {
        public:
            explicit LazyBarrierAsynchronizerJob(std::auto_ptr<ActionReader>& reader) : BaseAsynchronizerJob(reader) {}

        protected:
            Common::Error Dispatch(std::auto_ptr<Action> action) override { return m_barrier.Execute(action); }
            std::auto_ptr<Action> CreateWaitAction() override { return CreateBarrierAction(&LazyBarrier::Wait); }
            std::auto_ptr<Action> CreateCancelAndWaitAction() override
            {
                return CreateBarrierAction(&LazyBarrier::CancelAndWait);
            }

            LazyBarrier m_barrier;

        private:
            typedef boost::shared_ptr<Job> (LazyBarrier::*WaitMember)(ActionHandler&);

            struct WaitCall
            {
                LazyBarrierAsynchronizerJob* job;
                WaitMember wait;

                boost::shared_ptr<Job> operator()(ActionHandler& handler)
                {
                    job->NoteWaitStarted();
                    return (job->m_barrier.*wait)(handler);
                }
            };

            std::auto_ptr<Action> CreateBarrierAction(WaitMember wait)
            {
                return std::auto_ptr<Action>(new Detail::ActionAdaptor<WaitCall>(WaitCall{this, wait}));
            }
        };

        class SequenceAsynchronizerJob : public LazyBarrierAsynchronizerJob
        {
        public:
            explicit SequenceAsynchronizerJob(std::auto_ptr<ActionReader>& reader) : LazyBarrierAsynchronizerJob(reader)
            {
            }

        protected:
            // One action at a time, in the order of consumption.
            Common::Error Dispatch(std::auto_ptr<Action> action) override
            {
                return m_barrier.Execute(m_semaphore.Bind(action));
            }

        private:
            Semaphore m_semaphore;
        };

        boost::shared_ptr<Job> Execute(std::auto_ptr<ActionReader>& reader, ActionHandler& handler)
        {
            const boost::shared_ptr<SequenceAsynchronizerJob> job(new SequenceAsynchronizerJob(reader));
            job->Start(handler);
            return job;
        }
    }
}
