/*
 * Routes each Report and Subscribe to the one registered office whose zone matches the request's
 * selection, or to the default office when none does. The work runs as asynchronous jobs on two
 * levels of gateways: the central one guards the list of records, and each record has its own for
 * the requests running on it. A request holds the list shared, finds its record, takes that
 * record's gateway shared and only then lets the list go. Registering and unregistering hold the
 * list exclusively; unregistering then waits until the requests still using the removed record are
 * done.
 */
#include "dml/post/CentralPostOffice.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "dml/store/CoreTransaction.h"
#include "dml/store/Errors.h"
#include "por/PatternMatching.h"
#include "por/ops/UnitEquality.h"

namespace Dml
{
    namespace ViewSpecMatching
    {
        SingleSpecMatcher::~SingleSpecMatcher() {}
    }

    namespace Server
    {
        namespace
        {
            const std::uint64_t kNoPatternReportTag = 0x5C3E90A1D7F24401ULL;
            const std::uint64_t kNoPatternSubscribeTag = 0x5C3E90A1D7F24416ULL;
            const std::uint64_t kMoreThanOneMatchTag = 0x5C3E90A1D7F24428ULL;
            const std::uint64_t kDefaultOfficeInvalidTag = 0x5C3E90A1D7F2443BULL;
            const std::uint64_t kInvalidZoneTag = 0x5C3E90A1D7F2444DULL;
            const std::uint64_t kZoneAlreadyRegisteredTag = 0x5C3E90A1D7F24452ULL;
            const std::uint64_t kNoDelegateTag = 0x5C3E90A1D7F24467ULL;
            const std::uint64_t kIndexNotRegisteredTag = 0x5C3E90A1D7F24479ULL;

            // A member of job J taking the step's handler, as a step's action.
            template <class J>
            struct MemberStep
            {
                J* job;
                boost::shared_ptr<Async::Job> (J::*call)(Async::ActionHandler&);

                boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler)
                {
                    return (job->*call)(handler);
                }
            };

            template <class J>
            MemberStep<J> Step(J* job, boost::shared_ptr<Async::Job> (J::*call)(Async::ActionHandler&))
            {
                const MemberStep<J> step = {job, call};
                return step;
            }

            struct ReportCall
            {
                // The call may run after Report has returned, once the gateways are granted. The
                // specification is therefore held by value, while the reader is only pointed to
                // and has to live until the request completes.
                ViewSpec specification;
                ReportReader* reader;

                boost::shared_ptr<Async::Job> operator()(PostOffice& office, Async::ActionHandler& handler) const
                {
                    return office.Report(specification, *reader, handler);
                }
            };

            struct SubscribeCall
            {
                ViewSpec specification;
                ReportReader* reader;
                std::auto_ptr<Subscription>* subscription;

                boost::shared_ptr<Async::Job> operator()(PostOffice& office, Async::ActionHandler& handler) const
                {
                    return office.Subscribe(specification, *reader, *subscription, handler);
                }
            };

            // The drain's body: nothing to do once the gateway is held alone.
            struct NoCall
            {
                boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler) const
                {
                    return Async::CompleteWithSuccess(handler);
                }
            };

            // Whatever is not Shared is captured exclusively. `flag` receives the hold, and
            // resetting it gives the gateway back.
            boost::shared_ptr<Async::Job> Capture(Async::Gateway& gateway, std::auto_ptr<Async::Gateway::Flag>& flag,
                CentralPostOffice::LockMode mode, Async::ActionHandler& handler)
            {
                if (mode == CentralPostOffice::Shared)
                    return gateway.CaptureShared(flag, handler);
                return gateway.Capture(flag, handler);
            }
        }

        SupersetMatcher::SupersetMatcher(const ViewSpec& request) : m_request(request) {}

        // A missing selection on either side means no match; the two tests also guard the
        // dereferences after them.
        bool SupersetMatcher::Matches(const ViewSpec& zone) const
        {
            return m_request.selection && zone.selection && Por::MatchesPattern(*m_request.selection, *zone.selection);
        }

        // The zone is cloned with `factory`, so the record does not depend on the caller's
        // specification. The default record comes in without a selection and gets an empty
        // ViewSpec. The office is not owned and has to outlive the record's use of it.
        CentralPostOffice::RegistrationRecord::RegistrationRecord(
            const ViewSpec& zone, PostOffice& office, std::uint32_t index, Por::Construction::UnitFactory& factory)
            : m_zone(zone.selection ? CloneViewSpec(zone, factory) : ViewSpec()), m_office(office), m_index(index)
        {
        }

        CentralPostOffice::RegistrationRecord::~RegistrationRecord() {}

        // Takes no gateway itself. The caller must hold this record's flag from Lock until the
        // handler is completed, as UseRecordJob does; otherwise Drain could finish while the
        // office is still at work.
        boost::shared_ptr<Async::Job> CentralPostOffice::RegistrationRecord::Subscribe(const ViewSpec& specification,
            ReportReader& reader, std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler)
        {
            return m_office.Subscribe(specification, reader, subscription, handler);
        }

        boost::shared_ptr<Async::Job> CentralPostOffice::RegistrationRecord::Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler)
        {
            return m_office.Report(specification, reader, handler);
        }

        boost::shared_ptr<Async::Job> CentralPostOffice::RegistrationRecord::Lock(
            std::auto_ptr<Async::Gateway::Flag>& flag, LockMode mode, Async::ActionHandler& handler)
        {
            return Capture(m_gateway, flag, mode, handler);
        }

        // Tests for equal selections, not for overlap. Two different zones that both match a
        // request can therefore both be registered, and the clash appears only when FindRecord
        // meets such a request.
        bool CentralPostOffice::RegistrationRecord::HasSameZone(const ViewSpec& zone) const
        {
            return m_zone.selection && zone.selection && Por::Util::UnitsEqual(*m_zone.selection, *zone.selection);
        }

        // Completes once the gateway has been captured exclusively, which cannot happen before the
        // requests holding it shared have released their flags. A shared capture would be granted
        // alongside them and wait for none.
        boost::shared_ptr<Async::Job> CentralPostOffice::RegistrationRecord::Drain(Async::ActionHandler& handler)
        {
            const boost::shared_ptr<Async::Detail::GatewayJob<NoCall>> job =
                Common::MakeShared<Async::Detail::GatewayJob<NoCall>>(NoCall());
            job->Start(m_gateway, &Async::Gateway::Capture, handler);
            return job;
        }

        // Takes the office over from the caller, whose pointer is null afterwards. Index 0 goes to
        // the default record and counting for registered ones starts at 1; the default record is
        // not put into m_records, so it can be neither matched nor unregistered.
        CentralPostOffice::CentralPostOffice(
            std::auto_ptr<PostOffice>& defaultOffice, Por::Construction::UnitFactory& factory)
            : m_defaultOffice(defaultOffice), m_factory(factory), m_nextIndex(1)
        {
            if (!m_defaultOffice.get())
                throw MakeError(
                    kDefaultOfficeInvalidTag, kDefaultOfficeInvalidCode, Common::Msg::DmlDefaultOfficeInvalid);
            m_defaultRecord = Common::MakeShared<RegistrationRecord>(ViewSpec(), *m_defaultOffice, 0, factory);
        }

        CentralPostOffice::~CentralPostOffice() {}

        // Common path of Report and Subscribe, which differ only in `call`. Both have checked by
        // then that there is a selection.
        template <class F>
        boost::shared_ptr<Async::Job> CentralPostOffice::Route(
            const ViewSpec& specification, const F& call, Async::ActionHandler& handler)
        {
            const boost::shared_ptr<CentralPostOfficeImpl::PerformOnRecordJob<F>> job =
                Common::MakeShared<CentralPostOfficeImpl::PerformOnRecordJob<F>>(*this, specification, call);
            job->Start(handler);
            return job;
        }

        boost::shared_ptr<Async::Job> CentralPostOffice::Subscribe(const ViewSpec& specification, ReportReader& reader,
            std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler)
        {
            if (!specification.selection)
                return Async::CompleteWithError(handler,
                    MakeError(
                        kNoPatternSubscribeTag, kNoPatternCode, Common::Msg::DmlInvalidViewSpecificationNoPattern));
            const SubscribeCall call = {specification, &reader, &subscription};
            return Route(specification, call, handler);
        }

        boost::shared_ptr<Async::Job> CentralPostOffice::Report(
            const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler)
        {
            if (!specification.selection)
                return Async::CompleteWithError(handler,
                    MakeError(kNoPatternReportTag, kNoPatternCode, Common::Msg::DmlInvalidViewSpecificationNoPattern));
            const ReportCall call = {specification, &reader};
            return Route(specification, call, handler);
        }

        // `index` is written by the job, possibly after this has returned, so the variable must
        // live until the handler is completed; it is set only if the record is inserted.
        boost::shared_ptr<Async::Job> CentralPostOffice::Register(
            const ViewSpec& zone, PostOffice& office, std::uint32_t& index, Async::ActionHandler& handler)
        {
            if (!zone.selection)
                return Async::CompleteWithError(
                    handler, MakeError(kInvalidZoneTag, kInvalidZoneCode, Common::Msg::DmlInvalidZone));
            const boost::shared_ptr<CentralPostOfficeImpl::InsertRecordJob> job =
                Common::MakeShared<CentralPostOfficeImpl::InsertRecordJob>(*this, zone, office, index);
            job->Start(handler);
            return job;
        }

        // Successful completion means that the record is off the list and no request is running on
        // it. Subscriptions made earlier through the record are not waited for, as a request gives
        // up its flag when its Subscribe completes.
        boost::shared_ptr<Async::Job> CentralPostOffice::Unregister(std::uint32_t index, Async::ActionHandler& handler)
        {
            const boost::shared_ptr<CentralPostOfficeImpl::ReleaseRecordJob> job =
                Common::MakeShared<CentralPostOfficeImpl::ReleaseRecordJob>(*this, index);
            job->Start(handler);
            return job;
        }

        // This gateway guards m_records and m_nextIndex: FindRecord needs at least a shared hold,
        // InsertRecord and RemoveRecord an exclusive one. They do not check this themselves.
        boost::shared_ptr<Async::Job> CentralPostOffice::Lock(
            std::auto_ptr<Async::Gateway::Flag>& flag, LockMode mode, Async::ActionHandler& handler)
        {
            return Capture(m_gateway, flag, mode, handler);
        }

        // Goes on through the list after a hit, because a second match must be an error and not a
        // matter of registration order. One match gives that record, none the default record, and
        // a second one throws.
        boost::shared_ptr<CentralPostOffice::RegistrationRecord> CentralPostOffice::FindRecord(
            const ViewSpec& request) const
        {
            const SupersetMatcher matcher(request);
            boost::shared_ptr<RegistrationRecord> found;
            for (const boost::shared_ptr<RegistrationRecord>& record : m_records)
            {
                if (!matcher.Matches(record->GetZone()))
                    continue;
                if (found)
                {
                    Common::Error error =
                        MakeError(kNoDelegateTag, kNoDelegateCode, Common::Msg::DmlDelegateUndetermined);
                    error.SetSubError(
                        MakeError(kMoreThanOneMatchTag, kMoreThanOneMatchCode, Common::Msg::DmlMoreThanOneMatch));
                    throw error;
                }
                found = record;
            }
            return found ? found : m_defaultRecord;
        }

        // A removal does not free its index: with 1 and 2 registered and 1 removed, the next zone
        // gets 3, so an index kept too long does not hit the newcomer's record.
        void CentralPostOffice::InsertRecord(const ViewSpec& zone, PostOffice& office, std::uint32_t& index)
        {
            for (const boost::shared_ptr<RegistrationRecord>& record : m_records)
            {
                if (record->HasSameZone(zone))
                    throw MakeError(
                        kZoneAlreadyRegisteredTag, kZoneAlreadyRegisteredCode, Common::Msg::DmlZoneAlreadyRegistered);
            }
            // Built before anything changes, so that a failure consumes no index.
            const boost::shared_ptr<RegistrationRecord> record =
                Common::MakeShared<RegistrationRecord>(zone, office, m_nextIndex, m_factory);
            // The push can still throw; only after it are the counter and the client's `index`
            // changed.
            m_records.push_back(record);
            index = m_nextIndex++;
        }

        boost::shared_ptr<CentralPostOffice::RegistrationRecord> CentralPostOffice::RemoveRecord(std::uint32_t index)
        {
            for (std::vector<boost::shared_ptr<RegistrationRecord>>::iterator it = m_records.begin();
                 it != m_records.end(); ++it)
            {
                if ((*it)->HasIndex(index))
                {
                    // Copied before the erase, which destroys the list's pointer and invalidates
                    // `it`. The caller needs the record afterwards to drain it.
                    const boost::shared_ptr<RegistrationRecord> record = *it;
                    m_records.erase(it);
                    return record;
                }
            }
            // Reached for index 0 too, since the default record is not in the list.
            throw MakeError(kIndexNotRegisteredTag, kIndexNotRegisteredCode, Common::Msg::DmlNoOfficeForIndex);
        }

        namespace CentralPostOfficeImpl
        {
            InsertRecordJob::InsertRecordJob(
                CentralPostOffice& central, const ViewSpec& zone, PostOffice& office, std::uint32_t& index)
                : m_central(central), m_zone(zone), m_office(office), m_index(index)
            {
            }

            // The jobs name no owner: failures of the delegate, and their own,
            // reach the client unchanged.
            void InsertRecordJob::Start(Async::ActionHandler& client)
            {
                // The client, the failure step and m_nextStep are all in place before the action
                // starts, because the lock may be granted inside Start itself.
                GetControl().Initialize(client, &m_finalStep, nullptr);
                m_finalStep.Set(this, &InsertRecordJob::OnFailure);
                MemberStep<InsertRecordJob> lock = Step(this, &InsertRecordJob::LockCentral);
                Async::ActionRefAdaptor<MemberStep<InsertRecordJob>> action(lock);
                m_nextStep.Set(this, &InsertRecordJob::OnLocked);
                GetControl().Start(action, &m_nextStep);
            }

            boost::shared_ptr<Async::Job> InsertRecordJob::LockCentral(Async::ActionHandler& handler)
            {
                return m_central.Lock(m_centralFlag, CentralPostOffice::Exclusive, handler);
            }

            // Runs with the list held exclusively. A Common::Error from InsertRecord, such as one
            // for a zone registered twice, becomes the result of the step; every way out releases
            // the list.
            Common::Error InsertRecordJob::OnLocked()
            {
                Common::Error result;
                try
                {
                    m_central.InsertRecord(m_zone, m_office, m_index);
                }
                catch (const Common::Error& error)
                {
                    result = error;
                }
                catch (...)
                {
                    // The step control reports it; the list must not stay held.
                    m_centralFlag.reset();
                    throw;
                }
                // Released before the result goes back, so a client that registers again from its
                // handler does not wait for a hold of this job.
                m_centralFlag.reset();
                return result;
            }

            Common::Error InsertRecordJob::OnFailure(const Common::Error& result)
            {
                // Resetting a flag that is already empty has no effect, so this also fits a lock
                // that was not granted.
                m_centralFlag.reset();
                return result;
            }

            UseRecordJob::UseRecordJob(CentralPostOffice& central, const ViewSpec& specification)
                : m_central(central), m_specification(specification)
            {
            }

            // Keeps the chosen record in use for the length of one request. The steps are
            // LockCentral, LockRecord and PerformOnRecord; the method called after each of the
            // first two starts the next one.
            void UseRecordJob::Start(Async::ActionHandler& client)
            {
                GetControl().Initialize(client, &m_finalStep, nullptr);
                m_finalStep.Set(this, &UseRecordJob::OnFailure);
                Run(&UseRecordJob::LockCentral, &UseRecordJob::OnCentralLocked);
            }

            // Runs `call` as the next step and has `next` called after it succeeds. All steps use
            // the same m_nextStep, so a new one may be started only when the previous one is over,
            // and `next` must be set before Start, inside which the step may already finish.
            void UseRecordJob::Run(StepCall call, NextCall next)
            {
                MemberStep<UseRecordJob> step = Step(this, call);
                Async::ActionRefAdaptor<MemberStep<UseRecordJob>> action(step);
                m_nextStep.Set(this, next);
                GetControl().Start(action, &m_nextStep);
            }

            boost::shared_ptr<Async::Job> UseRecordJob::LockCentral(Async::ActionHandler& handler)
            {
                return m_central.Lock(m_centralFlag, CentralPostOffice::Shared, handler);
            }

            boost::shared_ptr<Async::Job> UseRecordJob::LockRecord(Async::ActionHandler& handler)
            {
                // Shared, so that requests for the same office can run side by side; Drain's
                // exclusive capture has to wait for them.
                return m_record->Lock(m_recordFlag, CentralPostOffice::Shared, handler);
            }

            boost::shared_ptr<Async::Job> UseRecordJob::PerformOnRecord(Async::ActionHandler& handler)
            {
                return Perform(*m_record, handler);
            }

            Common::Error UseRecordJob::OnCentralLocked()
            {
                try
                {
                    // Throws when more than one zone matches; the list has to be let go on that
                    // path as well.
                    m_record = m_central.FindRecord(m_specification);
                }
                catch (const Common::Error& error)
                {
                    ReleaseAll();
                    return error;
                }
                catch (...)
                {
                    ReleaseAll();
                    throw;
                }
                // Hand over hand: the record is held before the list is let go.
                Run(&UseRecordJob::LockRecord, &UseRecordJob::OnRecordLocked);
                // Success of this step only, not of the request: the step started above carries
                // on.
                return Common::Error();
            }

            Common::Error UseRecordJob::OnRecordLocked()
            {
                // The record's own flag now keeps a drain from completing, so the list can be free
                // while the office works. A long report thus holds up neither other requests nor
                // new registrations.
                m_centralFlag.reset();
                Run(&UseRecordJob::PerformOnRecord, &UseRecordJob::OnPerformed);
                return Common::Error();
            }

            Common::Error UseRecordJob::OnPerformed()
            {
                // Everything is released before the client hears of the result, so its handler can
                // unregister the office without waiting for this request.
                ReleaseAll();
                return Common::Error();
            }

            Common::Error UseRecordJob::OnFailure(const Common::Error& result)
            {
                ReleaseAll();
                return result;
            }

            void UseRecordJob::ReleaseAll()
            {
                // The flag must go before the record: the gateway it belongs to lives in the
                // record, and after an Unregister this may be the last reference to it.
                m_recordFlag.reset();
                m_centralFlag.reset();
                m_record.reset();
            }

            ReleaseRecordJob::ReleaseRecordJob(CentralPostOffice& central, std::uint32_t index)
                : m_central(central), m_index(index)
            {
            }

            void ReleaseRecordJob::Start(Async::ActionHandler& client)
            {
                GetControl().Initialize(client, &m_finalStep, nullptr);
                m_finalStep.Set(this, &ReleaseRecordJob::OnFailure);
                MemberStep<ReleaseRecordJob> lock = Step(this, &ReleaseRecordJob::LockCentral);
                Async::ActionRefAdaptor<MemberStep<ReleaseRecordJob>> action(lock);
                m_nextStep.Set(this, &ReleaseRecordJob::OnLocked);
                GetControl().Start(action, &m_nextStep);
            }

            boost::shared_ptr<Async::Job> ReleaseRecordJob::LockCentral(Async::ActionHandler& handler)
            {
                return m_central.Lock(m_centralFlag, CentralPostOffice::Exclusive, handler);
            }

            boost::shared_ptr<Async::Job> ReleaseRecordJob::DrainRecord(Async::ActionHandler& handler)
            {
                return m_record->Drain(handler);
            }

            Common::Error ReleaseRecordJob::OnLocked()
            {
                try
                {
                    m_record = m_central.RemoveRecord(m_index);
                }
                catch (const Common::Error& error)
                {
                    m_centralFlag.reset();
                    return error;
                }
                catch (...)
                {
                    m_centralFlag.reset();
                    throw;
                }
                // From here new requests cannot find the record, and those that found it earlier
                // already hold its flag, because they take it before they let the list go. So
                // Drain misses none of them, and the list need not stay locked while slow requests
                // finish.
                m_centralFlag.reset();
                MemberStep<ReleaseRecordJob> drain = Step(this, &ReleaseRecordJob::DrainRecord);
                Async::ActionRefAdaptor<MemberStep<ReleaseRecordJob>> action(drain);
                // No next step is given: the drain is the last one, and its outcome becomes that
                // of the job.
                GetControl().Start(action, nullptr);
                return Common::Error();
            }

            Common::Error ReleaseRecordJob::OnFailure(const Common::Error& result)
            {
                m_centralFlag.reset();
                // A failed drain does not put the record back; it stays off the list and its index
                // remains used up.
                m_record.reset();
                return result;
            }
        }
    }
}
