#include "dml/triggers/ReferenceResolver.h"

#include "async/Completion.h"
#include "common/MakeShared.h"
#include "common/SystemClock.h"
#include "dml/store/QueryOptions.h"
#include "dml/triggers/ExtensionConfig.h"
#include "dml/triggers/ExtensionStarter.h"
#include "dml/triggers/ExtensionSubscription.h"
#include "por/TraitPathRewriting.h"
#include "por/TraitPaths.h"
#include "por/TypedAccess.h"
#include "por/UnitCopy.h"
#include "por/UnitRef.h"
#include "por/UnitUtilities.h"
#include "por/ValueTypeIndex.h"

#include <vector>

namespace Dml
{
    namespace
    {
        const std::uint64_t kExtensionResolutionTag = 0x0C2CC1BA1E38116BULL;

        boost::shared_ptr<const Por::View::Unit> Share(std::auto_ptr<Por::Construction::Unit> unit)
        {
            return boost::shared_ptr<const Por::View::Unit>(unit.release());
        }

        // One pass over a selection: the first placeholder copies it, every
        // placeholder rebuilds the copy along its path.
        class TimeNowSubstitution : public Por::Util::PathConsumer
        {
        public:
            TimeNowSubstitution(const Por::View::Unit& selection, Por::Construction::UnitFactory& factory,
                const ReferenceResolver& resolver)
                : m_selection(selection), m_factory(factory), m_resolver(resolver), m_now(0)
            {
            }

            bool Consume(const Common::WString& path) override
            {
                if (!m_copy.get())
                {
                    m_copy = Por::Util::CopyUnit(m_selection, m_factory);
                    // Once per pass: every placeholder of the request gets
                    // the same time.
                    m_now = m_resolver.Now();
                }
                const Por::View::Unit& found =
                    Por::Util::GetUnitByTraitPath(path, static_cast<const Por::View::Unit&>(*m_copy));
                if (Por::Util::GetValueTypeIndex(found) != Por::Kind::Int64)
                    return false;
                const std::auto_ptr<Por::Construction::Unit> old = Por::Util::CopyUnit(found, m_factory);
                std::auto_ptr<Por::Construction::Unit> rewritten = Por::Util::CopyUnit(found, m_factory);
                const Por::View::Unit* const offset = Por::Util::FindUniqueTrait(*rewritten, "TimeNowOffset");
                if (offset && Por::Util::GetValueTypeIndex(*offset) == Por::Kind::Int64)
                {
                    // The offset comes from the client: the sum stops at the
                    // ends of the range instead of wrapping.
                    const std::int64_t value =
                        Common::SaturatingAdd(m_now, Por::Util::GetUnitValue<long long>(*offset));
                    Por::Util::SetUnitValue<long long>(*rewritten, value);
                }
                Por::Util::RemoveTrait(*rewritten, "TimeNowOffset");
                m_copy = Por::Util::ReplaceUnitAtTraitPath(path, m_copy, *old, *rewritten, m_factory);
                return false;
            }

            std::auto_ptr<Por::Construction::Unit> TakeCopy() { return m_copy; }

        private:
            const Por::View::Unit& m_selection;
            Por::Construction::UnitFactory& m_factory;
            const ReferenceResolver& m_resolver;
            std::auto_ptr<Por::Construction::Unit> m_copy;
            std::int64_t m_now;
        };

        // The given specification when its selection has no placeholder.
        ViewSpec ApplyTimeNowSubstitution(
            const ReferenceResolver& resolver, const ViewSpec& specification, Por::Construction::UnitFactory& factory)
        {
            if (!specification.selection)
                return specification;
            TimeNowSubstitution substitution(*specification.selection, factory, resolver);
            Por::Util::EnumerateTraitPaths(*specification.selection, "TimeNowOffset", substitution, true);
            std::auto_ptr<Por::Construction::Unit> copy = substitution.TakeCopy();
            if (!copy.get())
                return specification;
            return ViewSpec(Share(copy), specification.options);
        }

        // Deletes the properties that held nothing but the removed marker,
        // upwards along the path; the root stays.
        void PruneEmptyUnits(Por::Construction::Unit& unit, Common::WString path)
        {
            for (;;)
            {
                const Por::View::Unit& at =
                    Por::Util::GetUnitByTraitPath(path, static_cast<const Por::View::Unit&>(unit));
                if (Por::Util::HasTraits(at) || (Por::Util::IsComposite(at) && Por::Util::HasProperties(at)))
                    return;
                const Por::PropertyName step = Por::Util::SplitLastTraitPathStep(path);
                if (*step.GetText() == '\0')
                    return;
                Por::Util::DeleteProperty(Por::Util::GetUnitByTraitPath(path, unit), step);
            }
        }

        void RemoveTraitAndPrune(
            Por::Construction::Unit& unit, const Common::WString& path, const Por::PropertyName& name)
        {
            Por::Util::RemoveTrait(Por::Util::GetUnitByTraitPath(path, unit), name);
            PruneEmptyUnits(unit, path);
        }

        // The configuration of one kind with what it was made from.
        struct ConfigRecord
        {
            boost::shared_ptr<const ExtensionConfig> config;
            Por::Construction::UnitFactory& factory;
            PostOffice& postOffice;
        };

        template <class Config>
        ConfigRecord MakeConfigRecord(PostOffice& resolver, Por::Construction::UnitFactory& factory)
        {
            const boost::shared_ptr<const ExtensionConfig> config = Common::MakeShared<Config>(resolver, factory);
            return ConfigRecord{config, config->GetUnitFactory(), config->GetPostOffice()};
        }

        boost::shared_ptr<ExtensionSubscription> MakeExtensionSubscription(const ConfigRecord& record,
            const ViewSpec& parentSpecification, const SubscriptionTarget& target,
            const boost::shared_ptr<const ExtensionReferences>& references)
        {
            if (!target.IsSubscription())
                return boost::shared_ptr<ExtensionSubscription>();
            const ExtensionRequest request(record.config, parentSpecification.options, references);
            return Common::MakeShared<ExtensionSubscription>(record.postOffice, request, record.factory);
        }

        // The extension job, or none when the selection has no trait of the
        // kind. The caller's holder is filled before the job starts.
        boost::shared_ptr<Async::Job> StartExtension(const ConfigRecord& record, const ViewSpec& specification,
            ReportReader& reader, const SubscriptionTarget& target, Async::ActionHandler& handler)
        {
            if (!specification.selection)
                return boost::shared_ptr<Async::Job>();
            const Por::PropertyName name = record.config->GetTraitName();
            std::vector<Common::WString> paths;
            Por::Util::CollectTraitPaths(*specification.selection, name, paths, false);
            if (paths.empty())
                return boost::shared_ptr<Async::Job>();

            const boost::shared_ptr<Por::Construction::Unit> parent(
                Por::Util::CopyUnit(*specification.selection, record.factory).release());
            const boost::shared_ptr<ExtensionReferences> references = Common::MakeShared<ExtensionReferences>();
            // Made while the copy still carries the traits.
            for (const Common::WString& path : paths)
                references->push_back(
                    ExtensionReference(path, record.config->MakeReferenceUnit(parent, path, record.factory)));
            for (const Common::WString& path : paths)
                RemoveTraitAndPrune(*parent, path, name);

            // The extension reads key objects and packed diffs from the parent
            // and branch subscriptions, whatever the client asked for; the
            // client gets the calls of the composed results.
            const ViewSpec parentSpecification(
                parent, Query::WithoutFullObjectNotifications(specification.options, record.factory));
            const boost::shared_ptr<ExtensionSubscription> subscription =
                MakeExtensionSubscription(record, parentSpecification, target, references);
            const ExtensionRequest request(record.config, parentSpecification.options, references);
            const boost::shared_ptr<ExtensionStarter> starter = ExtensionStarter::Create(
                record.factory, record.postOffice, request, parentSpecification, reader, subscription);
            if (subscription)
                target.Get() = subscription->MakeSubscriptionAdaptor();
            // From here on the job alone completes the handler: its control
            // turns whatever the start throws into that completion.
            return StartExtensionJob(starter, handler);
        }

        enum class Resolution
        {
            Started,
            Done,
            NoReference
        };

        // "Count" first; "ResolveAttach" only without it, the parent request
        // brings it back here.
        Resolution ResolveReferences(ReferenceResolver& resolver, const ViewSpec& specification, ReportReader& reader,
            const SubscriptionTarget& target, Por::Construction::UnitFactory& factory, Async::ActionHandler& handler,
            boost::shared_ptr<Async::Job>& job)
        {
            try
            {
                job = StartExtension(MakeConfigRecord<CounterExtensionConfig>(resolver, factory), specification, reader,
                    target, handler);
                if (!job)
                    job = StartExtension(MakeConfigRecord<ResolveAttachConfig>(resolver, factory), specification,
                        reader, target, handler);
            }
            catch (const Common::Error& cause)
            {
                Common::Error error(kExtensionResolutionTag, kExtensionResolutionFailedCode);
                error.SetSubError(cause);
                Async::CompleteWithError(handler, error);
                job.reset();
                return Resolution::Done;
            }
            return job ? Resolution::Started : Resolution::NoReference;
        }
    }

    ReferenceResolver::ReferenceResolver(
        std::auto_ptr<PostOffice>& inner, Por::Construction::UnitFactory& factory, const Clock& clock)
        : m_inner(inner), m_factory(factory), m_clock(clock ? clock : Clock(&Common::GetUnixTimeSeconds))
    {
    }

    ReferenceResolver::~ReferenceResolver() {}

    std::int64_t ReferenceResolver::Now() const { return m_clock(); }

    boost::shared_ptr<Async::Job> ReferenceResolver::Subscribe(const ViewSpec& specification, ReportReader& reader,
        std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler)
    {
        const ViewSpec substituted = ApplyTimeNowSubstitution(*this, specification, m_factory);
        boost::shared_ptr<Async::Job> job;
        if (ResolveReferences(*this, substituted, reader, SubscriptionTarget(subscription), m_factory, handler, job) !=
            Resolution::NoReference)
            return job;
        return m_inner->Subscribe(substituted, reader, subscription, handler);
    }

    boost::shared_ptr<Async::Job> ReferenceResolver::Report(
        const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler)
    {
        const ViewSpec substituted = ApplyTimeNowSubstitution(*this, specification, m_factory);
        boost::shared_ptr<Async::Job> job;
        if (ResolveReferences(*this, substituted, reader, SubscriptionTarget(), m_factory, handler, job) !=
            Resolution::NoReference)
            return job;
        return m_inner->Report(substituted, reader, handler);
    }
}
