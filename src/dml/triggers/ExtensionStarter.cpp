#include "dml/triggers/ExtensionStarter.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/LifeCycle.h"
#include "async/StepComposition.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "por/UnitCopy.h"

#include <boost/enable_shared_from_this.hpp>

#include <cstddef>

namespace Dml
{
    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kStartJobTag = 0xDE02545036A7071CULL;

        // Passes on only the parents that every reference accepts.
        class ParentValidator : public ReportReader
        {
        public:
            ParentValidator(const ExtensionRequest& request, ReportReader& reader)
                : m_request(request), m_reader(reader)
            {
            }

            void Read(const Por::View::Unit& object) override
            {
                if (m_request.IsValidParent(object))
                    m_reader.Read(object);
            }

        private:
            const ExtensionRequest m_request;
            ReportReader& m_reader;
        };

        // Subscribes the branches of one holder, one after another.
        class ChildReporter : public Async::JobComposition<ChildReporter>, public Async::Action
        {
        public:
            explicit ChildReporter(const boost::shared_ptr<ChildHolder>& holder)
                : m_holder(holder), m_branches(holder->GetBranches()), m_next(0)
            {
            }

            Async::EntityDescription Describe() const override
            {
                return Async::MakeCatalogueDescription(kStartJobTag, Common::Msg::DmlReferenceResolverJob);
            }

            boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
            {
                if (m_branches.empty())
                    return Async::CompleteWithSuccess(handler);
                // No owner: a branch's error ends the reporter unchanged.
                GetControl().Initialize(handler, nullptr, nullptr);
                m_next = 0;
                StartNextBranch();
                return shared_from_this();
            }

            // The holder's first result, when it is to be reported.
            void Deliver(ReportReader& reader)
            {
                const boost::shared_ptr<const Por::View::Unit> result = m_holder->GetResult();
                if (result)
                    reader.Read(*result);
            }

        private:
            void StartNextBranch()
            {
                Async::Action& branch = *m_branches[m_next++];
                m_nextStep.Set(this, &ChildReporter::OnBranchSubscribed);
                GetControl().Start(branch, &m_nextStep);
            }

            Common::Error OnBranchSubscribed()
            {
                if (m_next < m_branches.size())
                    StartNextBranch();
                return Common::Error();
            }

            boost::shared_ptr<ChildHolder> m_holder;
            const ExtensionBranches& m_branches;
            std::size_t m_next;
        };

        // The parents, then the reporters one by one, then the delivery. The
        // job keeps itself and the starter alive until it has completed.
        class StartJob : public Async::JobComposition<StartJob>, public ReportReader
        {
        public:
            explicit StartJob(const boost::shared_ptr<ExtensionStarter>& starter)
                : m_starter(starter.get()), m_keptStarter(starter), m_relay(*this), m_client(nullptr), m_next(0)
            {
            }

            Async::EntityDescription Describe() const override
            {
                return Async::MakeCatalogueDescription(kStartJobTag, Common::Msg::DmlReferenceResolverJob);
            }

            void Start(const boost::shared_ptr<StartJob>& self, Async::ActionHandler& client)
            {
                m_self = self;
                m_client = &client;
                // No owner: a request's error ends the job unchanged.
                GetControl().Initialize(m_relay, nullptr, nullptr);
                StartStep(m_parents, &StartJob::OnStep);
            }

            // A parent of the parent request.
            void Read(const Por::View::Unit& parent) override
            {
                const boost::shared_ptr<ChildHolder> holder = m_starter->MakeChildHolder(parent);
                m_reporters.push_back(Common::MakeShared<ChildReporter>(holder));
            }

        private:
            typedef Common::Error (StartJob::*NextStep)();

            struct ReportParentsCall
            {
                StartJob& job;

                boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler)
                {
                    return job.m_starter->ReportParents(job, handler);
                }
            };

            class Relay : public Async::ActionHandler
            {
            public:
                explicit Relay(StartJob& job) : m_job(job) {}
                void Complete(const Common::Error& result) override { m_job.Finish(result); }

            private:
                StartJob& m_job;
            };

            void StartStep(Async::Action& action, NextStep next)
            {
                m_nextStep.Set(this, next);
                GetControl().Start(action, &m_nextStep);
            }

            Common::Error OnStep()
            {
                if (m_next < m_reporters.size())
                {
                    const boost::shared_ptr<ChildReporter> reporter = m_reporters[m_next++];
                    StartStep(*reporter, &StartJob::OnStep);
                    return Common::Error();
                }
                for (const boost::shared_ptr<ChildReporter>& reporter : m_reporters)
                    reporter->Deliver(m_starter->GetReader());
                if (m_starter->GetSubscription())
                    m_starter->GetSubscription()->AddChildHolders(m_starter->GetChildHolders());
                return Common::Error();
            }

            void Finish(const Common::Error& result)
            {
                boost::shared_ptr<StartJob> self;
                self.swap(m_self);
                m_client->Complete(result);
            }

            ExtensionStarter* m_starter;
            boost::shared_ptr<ExtensionStarter> m_keptStarter;
            ReportParentsCall m_parentsCall{*this};
            Async::ActionRefAdaptor<ReportParentsCall> m_parents{m_parentsCall};
            Relay m_relay;
            Async::ActionHandler* m_client;
            boost::shared_ptr<StartJob> m_self;
            std::vector<boost::shared_ptr<ChildReporter>> m_reporters;
            std::size_t m_next;
        };
    }

    boost::shared_ptr<ExtensionStarter> ExtensionStarter::Create(Por::Construction::UnitFactory& factory,
        PostOffice& postOffice, const ExtensionRequest& request, const ViewSpec& parentSpecification,
        ReportReader& reader, const boost::shared_ptr<ExtensionSubscription>& subscription)
    {
        return boost::shared_ptr<ExtensionStarter>(
            new ExtensionStarter(factory, postOffice, request, parentSpecification, reader, subscription));
    }

    ExtensionStarter::ExtensionStarter(Por::Construction::UnitFactory& factory, PostOffice& postOffice,
        const ExtensionRequest& request, const ViewSpec& parentSpecification, ReportReader& reader,
        const boost::shared_ptr<ExtensionSubscription>& subscription)
        : m_factory(factory),
          m_postOffice(postOffice),
          m_request(request),
          m_parentSpecification(parentSpecification),
          m_reader(reader),
          m_subscription(subscription)
    {
    }

    boost::shared_ptr<Async::Job> ExtensionStarter::ReportParents(ReportReader& reader, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<ParentValidator> validator = Common::MakeShared<ParentValidator>(m_request, reader);
        boost::shared_ptr<Async::Job> job;
        if (m_subscription)
            job = m_postOffice.Subscribe(
                m_parentSpecification, *validator, m_subscription->GetParentSubscriptionSlot(), handler);
        else
            job = m_postOffice.Report(m_parentSpecification, *validator, handler);
        return Async::Detail::MakeLifeCycleJob(job, validator);
    }

    boost::shared_ptr<ChildHolder> ExtensionStarter::MakeChildHolder(const Por::View::Unit& parent)
    {
        const boost::shared_ptr<ChildHolder> holder =
            m_request.MakeChildHolder(Por::Util::CopyUnitShared(parent, m_factory));
        m_childHolders.push_back(holder);
        return holder;
    }

    boost::shared_ptr<Async::Job> StartExtensionJob(
        const boost::shared_ptr<ExtensionStarter>& starter, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<StartJob> job = Common::MakeShared<StartJob>(starter);
        job->Start(job, handler);
        return Async::Detail::MakeLifeCycleJob(boost::shared_ptr<Async::Job>(job), starter);
    }
}
