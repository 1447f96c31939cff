#pragma once

#include "async/Gateway.h"
#include "async/StepComposition.h"
#include "common/NonCopyable.h"
#include "dml/post/PostOffice.h"
#include "dml/store/ViewSpec.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace Dml
{
    namespace ViewSpecMatching
    {
        // Tells whether a view specification fits what the matcher was made
        // for.
        class SingleSpecMatcher : private Common::NonCopyable
        {
        public:
            virtual ~SingleSpecMatcher();

            virtual bool Matches(const ViewSpec& specification) const = 0;
        };
    }

    namespace Server
    {
        // A zone matches the request when its selection, used as a pattern,
        // accepts the request's selection as if that were an object; options
        // are not looked at.
        class SupersetMatcher : public ViewSpecMatching::SingleSpecMatcher
        {
        public:
            explicit SupersetMatcher(const ViewSpec& request);

            bool Matches(const ViewSpec& zone) const override;

        private:
            const ViewSpec& m_request;
        };

        // Routes each request to the one registered office whose zone covers
        // it, or to the default office when none does; and lets offices
        // register and unregister. An office is never called once its
        // unregistration has completed, nor unregistered while a call on it
        // runs. Overlapping zones refuse the requests both cover.
        class CentralPostOffice : public PostOffice, public PostOfficeRegistry
        {
        public:
            enum LockMode : std::uint32_t
            {
                Exclusive = 0,
                Shared = 1
            };

            // A registered office with its zone, index and gateway; calls on
            // it hold the gateway shared, its unregistration exclusively.
            class RegistrationRecord : public PostOffice
            {
            public:
                // An empty zone stays empty; any other is deep-copied.
                RegistrationRecord(const ViewSpec& zone, PostOffice& office, std::uint32_t index,
                    Por::Construction::UnitFactory& factory);
                ~RegistrationRecord();

                boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
                    std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) override;
                boost::shared_ptr<Async::Job> Report(
                    const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) override;

                boost::shared_ptr<Async::Job> Lock(
                    std::auto_ptr<Async::Gateway::Flag>& flag, LockMode mode, Async::ActionHandler& handler);
                bool HasIndex(std::uint32_t index) const { return m_index == index; }
                // Both selections present and deeply equal.
                bool HasSameZone(const ViewSpec& zone) const;
                const ViewSpec& GetZone() const { return m_zone; }
                // Completes once every call that holds the gateway has let it go.
                boost::shared_ptr<Async::Job> Drain(Async::ActionHandler& handler);

            private:
                Async::Gateway m_gateway;
                ViewSpec m_zone;
                PostOffice& m_office;
                std::uint32_t m_index;
            };

            // Takes the default office over; a null one throws 0xFC0027.
            CentralPostOffice(std::auto_ptr<PostOffice>& defaultOffice, Por::Construction::UnitFactory& factory);
            ~CentralPostOffice();

            // A request without selection fails with 0xFC0025 at once; one
            // that two zones cover with 0xFC002A caused by 0xFC0026.
            boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
                std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> Report(
                const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) override;

            // A zone without selection fails with 0xFC0028 at once, one with
            // the selection of a registered zone with 0xFC0029.
            boost::shared_ptr<Async::Job> Register(
                const ViewSpec& zone, PostOffice& office, std::uint32_t& index, Async::ActionHandler& handler) override;
            // An index not registered fails with 0xFC002B.
            boost::shared_ptr<Async::Job> Unregister(std::uint32_t index, Async::ActionHandler& handler) override;

            boost::shared_ptr<Async::Job> Lock(
                std::auto_ptr<Async::Gateway::Flag>& flag, LockMode mode, Async::ActionHandler& handler);

            // Only while the central gateway is held (shared for FindRecord,
            // exclusively for the others); failures are thrown.
            boost::shared_ptr<RegistrationRecord> FindRecord(const ViewSpec& request) const;
            void InsertRecord(const ViewSpec& zone, PostOffice& office, std::uint32_t& index);
            boost::shared_ptr<RegistrationRecord> RemoveRecord(std::uint32_t index);

        private:
            template <class F>
            boost::shared_ptr<Async::Job> Route(
                const ViewSpec& specification, const F& call, Async::ActionHandler& handler);

            std::auto_ptr<PostOffice> m_defaultOffice;
            boost::shared_ptr<RegistrationRecord> m_defaultRecord;
            Por::Construction::UnitFactory& m_factory;
            Async::Gateway m_gateway;
            // Guarded by the central gateway.
            std::vector<boost::shared_ptr<RegistrationRecord>> m_records;
            std::uint32_t m_nextIndex;
        };

        namespace CentralPostOfficeImpl
        {
            typedef CentralPostOffice::RegistrationRecord Record;

            class InsertRecordJob : public Async::JobComposition<InsertRecordJob>
            {
            public:
                InsertRecordJob(
                    CentralPostOffice& central, const ViewSpec& zone, PostOffice& office, std::uint32_t& index);

                void Start(Async::ActionHandler& client);

            private:
                boost::shared_ptr<Async::Job> LockCentral(Async::ActionHandler& handler);
                Common::Error OnLocked();
                Common::Error OnFailure(const Common::Error& result);

                CentralPostOffice& m_central;
                ViewSpec m_zone;
                PostOffice& m_office;
                std::uint32_t& m_index;
                std::auto_ptr<Async::Gateway::Flag> m_centralFlag;
            };

            // Chooses the record under the central gateway, holds the
            // record's gateway from before the central one is let go until
            // Perform has completed.
            class UseRecordJob : public Async::JobComposition<UseRecordJob>
            {
            public:
                UseRecordJob(CentralPostOffice& central, const ViewSpec& specification);

                void Start(Async::ActionHandler& client);

            protected:
                virtual boost::shared_ptr<Async::Job> Perform(Record& record, Async::ActionHandler& handler) = 0;

            private:
                typedef boost::shared_ptr<Async::Job> (UseRecordJob::*StepCall)(Async::ActionHandler&);
                typedef Common::Error (UseRecordJob::*NextCall)();

                void Run(StepCall call, NextCall next);
                boost::shared_ptr<Async::Job> LockCentral(Async::ActionHandler& handler);
                boost::shared_ptr<Async::Job> LockRecord(Async::ActionHandler& handler);
                boost::shared_ptr<Async::Job> PerformOnRecord(Async::ActionHandler& handler);
                Common::Error OnCentralLocked();
                Common::Error OnRecordLocked();
                Common::Error OnPerformed();
                Common::Error OnFailure(const Common::Error& result);
                void ReleaseAll();

                CentralPostOffice& m_central;
                ViewSpec m_specification;
                boost::shared_ptr<Record> m_record;
                std::auto_ptr<Async::Gateway::Flag> m_centralFlag;
                std::auto_ptr<Async::Gateway::Flag> m_recordFlag;
            };

            // F (PostOffice&, ActionHandler&) -> job, the bound call.
            template <class F>
            class PerformOnRecordJob : public UseRecordJob
            {
            public:
                PerformOnRecordJob(CentralPostOffice& central, const ViewSpec& specification, const F& call)
                    : UseRecordJob(central, specification), m_call(call)
                {
                }

            protected:
                boost::shared_ptr<Async::Job> Perform(Record& record, Async::ActionHandler& handler) override
                {
                    return m_call(record, handler);
                }

            private:
                F m_call;
            };

            class ReleaseRecordJob : public Async::JobComposition<ReleaseRecordJob>
            {
            public:
                ReleaseRecordJob(CentralPostOffice& central, std::uint32_t index);

                void Start(Async::ActionHandler& client);

            private:
                boost::shared_ptr<Async::Job> LockCentral(Async::ActionHandler& handler);
                boost::shared_ptr<Async::Job> DrainRecord(Async::ActionHandler& handler);
                Common::Error OnLocked();
                Common::Error OnFailure(const Common::Error& result);

                CentralPostOffice& m_central;
                std::uint32_t m_index;
                boost::shared_ptr<Record> m_record;
                std::auto_ptr<Async::Gateway::Flag> m_centralFlag;
            };
        }
    }
}
