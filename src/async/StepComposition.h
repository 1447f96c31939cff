#pragma once

#include "async/Completion.h"
#include "async/Errors.h"
#include "async/JobControl.h"
#include "async/TailRecursion.h"
#include "common/MakeShared.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>

namespace Async
{
    // Drives a chain of steps: runs each step's action through one reused
    // job control, hands its result to the step's handler, and completes the
    // client once. Results that arrive inside a running step become loop
    // passes instead of recursion. Step results and cancels may arrive on
    // any thread; the client is completed on the thread of the last step's
    // result, never inside the start of that step.
    class StepControl : public ActionHandler,
                        public boost::enable_shared_from_this<StepControl>,
                        public TailRecursionController
    {
    public:
        class SafeStepCompletionDetails : public Detail::NamedOperationDescription
        {
        public:
            SafeStepCompletionDetails();
        };

        StepControl();

        // Once, before the first step; the final handler and owner may be null.
        void Initialize(ActionHandler& client, StepHandler* finalHandler, DescriptiveEntity* owner);
        // A null handler makes the step's result the composition's result.
        void Start(Action& action, StepHandler* handler);
        void FinishWithSuccess();
        void Finish(const Common::Error& result);
        void Cancel();

        void Complete(const Common::Error& result) override;
        // Throws boost::bad_weak_ptr when no shared handle owns the control.
        boost::shared_ptr<void> GetKeepAlive() override;
        void ProcessStep() override;

        // Gives a hold of the composed job, empty while no shared handle
        // owns it.
        typedef boost::shared_ptr<void> (*HoldSource)(void* job);
        // Each start takes a hold of the job while it has none, and the
        // completion of the client lets it go: a composition lives until its
        // client has been completed, whoever holds its handle.
        void SetHoldSource(HoldSource source, void* job);

    private:
        void CompleteClient(const Common::Error& result);

        JobControl m_control;
        ActionHandler* m_client;
        StepHandler* m_finalHandler;
        Common::Error m_lastResult;
        // Shared, so that processing can still read it once the client,
        // completed meanwhile, has released the control.
        boost::shared_ptr<std::atomic<long>> m_counter;
        StepHandler* m_currentHandler;
        DescriptiveEntity* m_owner;
        HoldSource m_holdSource;
        void* m_holdJob;
        boost::shared_ptr<void> m_jobHold;
    };

    // Inline: every step of every composition starts here.
    inline void StepControl::Start(Action& action, StepHandler* handler)
    {
        ++*m_counter;
        m_currentHandler = handler;
        if (!m_jobHold && m_holdSource)
            m_jobHold = m_holdSource(m_holdJob);
        m_control.Perform(action, *this, m_owner);
    }

    namespace Detail
    {
        // A member function of the composed job as a step handler; at most
        // one of the three forms is set.
        template <class T>
        class ObjectMethodHandler : public StepHandler
        {
        public:
            typedef Common::Error (T::*WithResult)(const Common::Error&);
            typedef Common::Error (T::*WithoutResult)();
            typedef void (T::*Plain)();

            ObjectMethodHandler()
                : m_withResult(nullptr), m_withoutResult(nullptr), m_plain(nullptr), m_object(nullptr), m_form(kNone)
            {
            }

            void Set(T* object, WithResult method)
            {
                Reset(object);
                m_withResult = method;
                m_form = method ? kWithResult : kNone;
            }
            void Set(T* object, WithoutResult method)
            {
                Reset(object);
                m_withoutResult = method;
                m_form = method ? kWithoutResult : kNone;
            }
            void Set(T* object, Plain method)
            {
                Reset(object);
                m_plain = method;
                m_form = method ? kPlain : kNone;
            }
            void Clear() { Reset(nullptr); }

            Common::Error Handle(const Common::Error& stepResult) override
            {
                if (!m_object)
                    return stepResult;
                switch (m_form)
                {
                    case kWithResult:
                        return (m_object->*m_withResult)(stepResult);
                    case kWithoutResult:
                        return (m_object->*m_withoutResult)();
                    case kPlain:
                        (m_object->*m_plain)();
                        return Common::Error();
                    default:
                        return LogicError();
                }
            }

            bool AcceptsErrors() const override { return m_form == kWithResult; }

        private:
            // Which member is set, worked out when it is set rather than by
            // comparing three member pointers in every step.
            enum Form : unsigned char
            {
                kNone,
                kWithResult,
                kWithoutResult,
                kPlain
            };

            void Reset(T* object)
            {
                m_withResult = nullptr;
                m_withoutResult = nullptr;
                m_plain = nullptr;
                m_object = object;
                m_form = kNone;
            }

            WithResult m_withResult;
            WithoutResult m_withoutResult;
            Plain m_plain;
            T* m_object;
            Form m_form;
        };
    }

    // The job object of a step composition over the composed class T.
    //
    // Handles and threads: held by a shared handle, the composition holds
    // itself from its first step until its client has been completed, so a
    // caller may let go of the handle at any time; the steps in flight run
    // on and the client, which must stay alive until then, is still
    // completed once, on whichever thread the last step completes (or on the
    // starting thread, after the start has returned). Cancel reaches the
    // running step. A step started inside the composed job's constructor,
    // before any shared handle owns it, is not covered.
    template <class T>
    class JobComposition : public BaseJob, public boost::enable_shared_from_this<JobComposition<T>>
    {
    public:
        // One block for the control and its count: every walk and composition makes one.
        JobComposition() : m_control(Common::MakeShared<StepControl>())
        {
            m_control->SetHoldSource(&JobComposition::TakeHold, this);
        }

        void Cancel() override { m_control->Cancel(); }

    protected:
        StepControl& GetControl() { return *m_control; }

        boost::shared_ptr<StepControl> m_control;
        Detail::ObjectMethodHandler<T> m_nextStep;
        Detail::ObjectMethodHandler<T> m_finalStep;

    private:
        static boost::shared_ptr<void> TakeHold(void* job)
        {
            return static_cast<JobComposition*>(job)->weak_from_this().lock();
        }
    };

    // One step of a method composition: what to start (a member or an
    // action object), the member that gives the next descriptor, and a
    // failure that ends the composition.
    template <class T>
    struct StepDescriptor
    {
        typedef boost::shared_ptr<Job> (T::*ActionMember)(ActionHandler&);
        typedef StepDescriptor (T::*NextMember)();

        StepDescriptor() : action(nullptr), next(nullptr) {}
        StepDescriptor(ActionMember action, NextMember next) : action(action), next(next) {}

        bool StartsNothing() const { return !action && !actionObject; }

        ActionMember action;
        boost::shared_ptr<Action> actionObject;
        NextMember next;
        Common::Error error;
    };

    namespace Detail
    {
        template <class T>
        class ObjectMethodComposition : public JobComposition<ObjectMethodComposition<T>>
        {
        public:
            typedef Detail::DescriptionFunction DescriptionFunction;

            explicit ObjectMethodComposition(DescriptionFunction describe = nullptr)
                : m_object(nullptr), m_describe(describe), m_stepsStarted(0)
            {
            }

            EntityDescription Describe() const override { return DescribeBy(m_describe); }

            std::uint32_t GetStepsStarted() const { return m_stepsStarted; }

        protected:
            // Starts the chain at the descriptor; the client is completed once.
            void StartSteps(T* object, ActionHandler& client, const StepDescriptor<T>& first)
            {
                StartSteps(object, client, first, this);
            }

            // A null owner leaves the steps' failures as they arrive.
            void StartSteps(
                T* object, ActionHandler& client, const StepDescriptor<T>& first, DescriptiveEntity* owner)
            {
                m_object = object;
                m_descriptor = first;
                this->m_control->Initialize(client, &this->m_finalStep, owner);
                this->m_nextStep.Set(this, &ObjectMethodComposition::NextStep);
                std::auto_ptr<Action> begin = MakeImmediateSuccessAction();
                this->m_control->Start(*begin, &this->m_nextStep);
            }

            Common::Error NextStep();

        private:
            // Calls an action member of the composed object with the step's handler.
            class MemberAction : public Action
            {
            public:
                MemberAction(T* object, typename StepDescriptor<T>::ActionMember member)
                    : m_object(object), m_member(member)
                {
                }
                boost::shared_ptr<Job> Execute(ActionHandler& handler) override
                {
                    return (m_object->*m_member)(handler);
                }

            private:
                T* m_object;
                typename StepDescriptor<T>::ActionMember m_member;
            };

            T* m_object;
            DescriptionFunction m_describe;
            StepDescriptor<T> m_descriptor;
            std::uint32_t m_stepsStarted;
        };

        template <class T>
        Common::Error ObjectMethodComposition<T>::NextStep()
        {
            while (m_descriptor.StartsNothing() && m_descriptor.next && m_descriptor.error.Succeeded())
                m_descriptor = (m_object->*m_descriptor.next)();
            if (!m_descriptor.error.Succeeded())
                return m_descriptor.error;
            if (m_descriptor.StartsNothing())
                return Common::Error();

            ++m_stepsStarted;
            StepDescriptor<T> step = m_descriptor;
            m_descriptor = StepDescriptor<T>(nullptr, step.next);
            MemberAction member(m_object, step.action);
            Action& action = step.action ? static_cast<Action&>(member) : *step.actionObject;
            if (!step.next)
            {
                this->m_control->Start(action, nullptr);
            }
            else
            {
                this->m_nextStep.Set(this, &ObjectMethodComposition::NextStep);
                this->m_control->Start(action, &this->m_nextStep);
            }
            return Common::Error();
        }
    }

    // A job of up to three steps declared as members; a composed class
    // overrides the steps and descriptors it needs.
    template <class T>
    class BaseMethodComposition : public Detail::ObjectMethodComposition<T>
    {
    public:
        typedef StepDescriptor<T> Descriptor;

        explicit BaseMethodComposition(
            typename Detail::ObjectMethodComposition<T>::DescriptionFunction describe = nullptr)
            : Detail::ObjectMethodComposition<T>(describe)
        {
        }

        virtual boost::shared_ptr<Job> FirstStep(ActionHandler& handler) { return CompleteWithSuccess(handler); }
        virtual Descriptor FirstDescriptor()
        {
            return Descriptor(&BaseMethodComposition::FirstStep, &BaseMethodComposition::SecondDescriptor);
        }
        virtual boost::shared_ptr<Job> SecondStep(ActionHandler& handler) { return CompleteWithSuccess(handler); }
        virtual Descriptor SecondDescriptor()
        {
            return Descriptor(&BaseMethodComposition::SecondStep, &BaseMethodComposition::ThirdDescriptor);
        }
        virtual boost::shared_ptr<Job> ThirdStep(ActionHandler& handler) { return CompleteWithSuccess(handler); }
        virtual Descriptor ThirdDescriptor() { return Descriptor(&BaseMethodComposition::ThirdStep, nullptr); }

        // Runs the steps for the client, beginning with the first descriptor.
        void Start(ActionHandler& client) { Start(client, this); }

        // A null owner leaves the steps' failures as they arrive.
        void Start(ActionHandler& client, DescriptiveEntity* owner)
        {
            T* const object = static_cast<T*>(this);
            this->StartSteps(object, client, object->FirstDescriptor(), owner);
        }
    };
}
