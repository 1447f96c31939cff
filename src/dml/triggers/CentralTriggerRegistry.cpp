/*
 * Serialises changes to the trigger list with the runs that walk it. Registering, unregistering
 * and processing each become a job that first captures the gateway and then runs its own Locked
 * step, so records are added and removed only by the holder. A processing goes on to m_processor,
 * which was given this registry as its collection and reaches the records through Visit. The two
 * list operations drop the gateway before they complete, while a processing keeps it for as long
 * as its job exists.
 */
#include "dml/triggers/CentralTriggerRegistry.h"

#include "async/ActionAdaptor.h"
#include "async/ChainExecutor.h"
#include "async/Completion.h"
#include "async/StepComposition.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "dml/store/CoreTransaction.h"
#include "dml/store/Errors.h"
#include "dml/triggers/TriggerWaves.h"

#include <algorithm>

namespace Dml
{
    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kRegisterJobTag = 0x61F3A80C5D92E407ULL;
        const std::uint64_t kUnregisterJobTag = 0x61F3A80C5D92E41AULL;
        const std::uint64_t kProcessJobTag = 0x61F3A80C5D92E42DULL;
        const std::uint64_t kNoPatternTag = 0x61F3A80C5D92E440ULL;
        const std::uint64_t kNotRegisteredTag = 0x61F3A80C5D92E453ULL;

        // Gives a record the call shape that the chain works with. The visitor is kept by pointer,
        // so copies of this functor lead to the same visitor, which has to live until the chain is
        // done.
        struct RecordVisit
        {
            TriggerVisitor* visitor;

            boost::shared_ptr<Async::Job> operator()(
                const CentralTriggerRegistry::RegistrationRecord& record, Async::ActionHandler& handler) const
            {
                return record.Accept(*visitor, handler);
            }
        };
    }

    // The trigger is kept as a pointer and not as a reference because records live in a vector and
    // have to be assignable: erasing one moves the later ones down by assignment.
    CentralTriggerRegistry::RegistrationRecord::RegistrationRecord(const ViewSpec& specification, Trigger& trigger,
        std::uint32_t index, const boost::shared_ptr<ObjectPattern>& pattern)
        : m_specification(specification), m_trigger(&trigger), m_index(index), m_pattern(pattern)
    {
    }

    boost::shared_ptr<Async::Job> CentralTriggerRegistry::RegistrationRecord::Accept(
        TriggerVisitor& visitor, Async::ActionHandler& handler) const
    {
        // The visitor gets plain references, and the record is what keeps the pattern alive. The
        // gateway held by the processing prevents the record from being removed while the visit
        // runs.
        return visitor.Visit(*m_pattern, *m_trigger, handler);
    }

    // Takes the registry's gateway, then runs one operation while holding it.
    class CentralTriggerRegistry::LockTriggerCollectionJob : public Async::JobComposition<LockTriggerCollectionJob>
    {
    public:
        explicit LockTriggerCollectionJob(CentralTriggerRegistry& registry) : m_registry(registry) {}

        // The creator holds the job by shared pointer.
        void Start(Async::ActionHandler& client)
        {
            // No owner: the capture's or the locked operation's error is the job's.
            GetControl().Initialize(client, nullptr, nullptr);
            // Not done in the constructor: a capture that completes at once leads straight to
            // Locked, which has an implementation only after the derived job has been constructed.
            Run(&LockTriggerCollectionJob::Capture, &LockTriggerCollectionJob::OnCaptured);
        }

    protected:
        // Its result is the job's.
        virtual boost::shared_ptr<Async::Job> Locked(Async::ActionHandler& handler) = 0;

        CentralTriggerRegistry& m_registry;
        // Held until the job is destroyed, unless the operation lets it go.
        std::auto_ptr<Async::Gateway::Flag> m_flag;

    private:
        typedef boost::shared_ptr<Async::Job> (LockTriggerCollectionJob::*StepCall)(Async::ActionHandler&);
        typedef Common::Error (LockTriggerCollectionJob::*NextCall)();

        struct MemberCall
        {
            LockTriggerCollectionJob& job;
            StepCall call;

            boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) { return (job.*call)(handler); }
        };

        // Starts one step. With a next function, that function is called after the step has
        // succeeded; with nullptr the step is the last one, and its result ends the job.
        void Run(StepCall call, NextCall next)
        {
            // This object and the adaptor are gone when Run returns, so the action can be used
            // only during the control's Start.
            MemberCall member = {*this, call};
            Async::ActionRefAdaptor<MemberCall> action(member);
            if (next)
            {
                // Set before the step is started, because a step may complete at once and the next
                // call is then needed immediately.
                m_nextStep.Set(this, next);
                GetControl().Start(action, &m_nextStep);
            }
            else
            {
                GetControl().Start(action, nullptr);
            }
        }

        boost::shared_ptr<Async::Job> Capture(Async::ActionHandler& handler)
        {
            // The flag arrives in m_flag, so what a derived job does with that member decides how
            // long the registry stays held.
            return m_registry.CaptureCollection(m_flag, handler);
        }

        boost::shared_ptr<Async::Job> RunLocked(Async::ActionHandler& handler) { return Locked(handler); }

        // Only after a successful capture.
        Common::Error OnCaptured()
        {
            Run(&LockTriggerCollectionJob::RunLocked, nullptr);
            return Common::Error();
        }
    };

    // Has its own copy of the specification, but only references to the trigger and to the
    // caller's index variable. That variable is written in the locked step, possibly long after
    // the call, and has to exist until then.
    class CentralTriggerRegistry::RegisterTriggerJob : public LockTriggerCollectionJob
    {
    public:
        RegisterTriggerJob(
            CentralTriggerRegistry& registry, const ViewSpec& specification, Trigger& trigger, std::uint32_t& index)
            : LockTriggerCollectionJob(registry), m_specification(specification), m_trigger(trigger), m_index(index)
        {
        }

        Async::EntityDescription Describe() const override
        {
            return Async::EntityDescription(kRegisterJobTag, u"DML trigger registration job.");
        }

    protected:
        // The registry is let go before the caller hears of it, so that a
        // caller keeping the job blocks no commit.
        boost::shared_ptr<Async::Job> Locked(Async::ActionHandler& handler) override
        {
            // Moving the flag into a local lets go of the registry even if AddRegistration throws.
            // On the normal path the reset comes before the handler is called, so a handler that
            // registers another trigger at once does not wait for this job.
            std::auto_ptr<Async::Gateway::Flag> held(m_flag);
            const Common::Error result = m_registry.AddRegistration(m_specification, m_trigger, m_index);
            held.reset();
            return Async::CompleteWithError(handler, result);
        }

    private:
        const ViewSpec m_specification;
        Trigger& m_trigger;
        std::uint32_t& m_index;
    };

    class CentralTriggerRegistry::UnregisterTriggerJob : public LockTriggerCollectionJob
    {
    public:
        UnregisterTriggerJob(CentralTriggerRegistry& registry, std::uint32_t index)
            : LockTriggerCollectionJob(registry), m_index(index)
        {
        }

        Async::EntityDescription Describe() const override
        {
            return Async::EntityDescription(kUnregisterJobTag, u"DML trigger deregistration job.");
        }

    protected:
        boost::shared_ptr<Async::Job> Locked(Async::ActionHandler& handler) override
        {
            // The same order as for a registration: take the flag over, change the list, let go,
            // and only then report, be it success or an unknown index.
            std::auto_ptr<Async::Gateway::Flag> held(m_flag);
            const Common::Error result = m_registry.RemoveRegistration(m_index);
            held.reset();
            return Async::CompleteWithError(handler, result);
        }

    private:
        const std::uint32_t m_index;
    };

    class CentralTriggerRegistry::ProcessModificationsJob : public LockTriggerCollectionJob
    {
    public:
        ProcessModificationsJob(CentralTriggerRegistry& registry, Async::SyncObjectReader<Message>& modifications,
            ObjectStoreTransaction& transaction)
            : LockTriggerCollectionJob(registry), m_modifications(modifications), m_transaction(transaction)
        {
        }

        Async::EntityDescription Describe() const override
        {
            return Async::EntityDescription(kProcessJobTag, u"DML trigger activation preparation job.");
        }

    protected:
        boost::shared_ptr<Async::Job> Locked(Async::ActionHandler& handler) override
        {
            // Here the flag stays in m_flag. The processor may go on visiting records after this
            // call has returned, so letting go now would allow the list to change under it.
            return m_registry.m_processor->Process(m_modifications, m_transaction, handler);
        }

    private:
        // Both belong to the caller and must live until the processing is done.
        Async::SyncObjectReader<Message>& m_modifications;
        ObjectStoreTransaction& m_transaction;
    };

    // The processor is the first member and receives this registry before the other members are
    // constructed. It may keep the reference, but must not call back through it from within its
    // own creation.
    CentralTriggerRegistry::CentralTriggerRegistry(const boost::shared_ptr<Timestamp>& timestamp,
        Por::Construction::UnitFactory& factory, PatternFactory& patterns)
        : m_processor(CreateCommonTriggerProcessor(*this, timestamp, factory)),
          m_factory(factory),
          m_patterns(patterns),
          m_nextIndex(1)
    {
    }

    CentralTriggerRegistry::~CentralTriggerRegistry() {}

    boost::shared_ptr<Async::Job> CentralTriggerRegistry::Process(Async::SyncObjectReader<Message>& modifications,
        ObjectStoreTransaction& transaction, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<ProcessModificationsJob> job =
            Common::MakeShared<ProcessModificationsJob>(*this, modifications, transaction);
        job->Start(handler);
        return job;
    }

    boost::shared_ptr<Async::Job> CentralTriggerRegistry::Register(
        const ViewSpec& specification, Trigger& trigger, std::uint32_t& index, Async::ActionHandler& handler)
    {
        // The pattern is made from the selection: without one there is
        // nothing to register.
        if (!specification.selection)
        {
            return Async::CompleteWithError(
                handler, MakeError(kNoPatternTag, kNoPatternCode, Common::Msg::DmlInvalidViewSpecificationNoPattern));
        }
        // Copied before the wait for the gateway, so the caller may drop its specification as soon
        // as this method returns. A Common::Error from the copying reaches the caller through the
        // handler, like the other failures, and not as an exception.
        ViewSpec copy;
        try
        {
            copy = CloneViewSpec(specification, m_factory);
        }
        catch (const Common::Error& error)
        {
            return Async::CompleteWithError(handler, error);
        }
        const boost::shared_ptr<RegisterTriggerJob> job =
            Common::MakeShared<RegisterTriggerJob>(*this, copy, trigger, index);
        job->Start(handler);
        return job;
    }

    boost::shared_ptr<Async::Job> CentralTriggerRegistry::Unregister(std::uint32_t index, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<UnregisterTriggerJob> job = Common::MakeShared<UnregisterTriggerJob>(*this, index);
        job->Start(handler);
        return job;
    }

    boost::shared_ptr<Async::Job> CentralTriggerRegistry::Visit(TriggerVisitor& visitor, Async::ActionHandler& handler)
    {
        const RecordVisit visit = {&visitor};
        // The chain walks iterators into m_records. Adding or erasing a record would invalidate
        // them, so the registry has to stay held until the chain's job is done.
        return Async::Detail::ExecuteChain(m_records.cbegin(), m_records.cend(), visit, handler);
    }

    boost::shared_ptr<Async::Job> CentralTriggerRegistry::CaptureCollection(
        std::auto_ptr<Async::Gateway::Flag>& flag, Async::ActionHandler& handler)
    {
        return m_gateway.Capture(flag, handler);
    }

    Common::Error CentralTriggerRegistry::AddRegistration(
        const ViewSpec& specification, Trigger& trigger, std::uint32_t& index)
    {
        // The number is taken before the pattern is made. If MakePattern throws, no record is
        // added but the number is used up: with m_nextIndex at 3 the failed call takes 3, and the
        // next registration gets 4.
        index = m_nextIndex;
        ++m_nextIndex;
        // The release moves ownership from the factory's pointer to a shared one, so that copies
        // of the record share one pattern.
        const boost::shared_ptr<ObjectPattern> pattern(m_patterns.MakePattern(specification.selection).release());
        m_records.push_back(RegistrationRecord(specification, trigger, index, pattern));
        return Common::Error();
    }

    Common::Error CentralTriggerRegistry::RemoveRegistration(std::uint32_t index)
    {
        // Indices are unique, so the first match is the only one. With records 1, 2 and 3,
        // removing 2 leaves 1 and 3 in their order; removing 2 again finds nothing and gives the
        // error.
        const std::vector<RegistrationRecord>::iterator found = std::find_if(m_records.begin(), m_records.end(),
            [index](const RegistrationRecord& record) { return record.HasIndex(index); });
        if (found == m_records.end())
            return MakeError(kNotRegisteredTag, kTriggerNotRegisteredCode, Common::Msg::DmlTriggerNotRegistered);
        m_records.erase(found);
        return Common::Error();
    }
}
