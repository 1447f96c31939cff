#include "human/ResolveJobs.h"

#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"
#include "items/ClientCalls.h"
#include "items/Errors.h"
#include "items/FindItemsByType.h"

namespace Qarn
{
    namespace Human
    {
        namespace
        {
            const std::uint64_t kNoResolveRootsTag = 0x5E3A41C7D2B09F11ULL;
            const std::uint64_t kEmptyPathTag = 0x5E3A41C7D2B09F2EULL;
            const std::uint64_t kPathJobDescriptionTag = 0x5E3A41C7D2B09F47ULL;

            bool IsHidden(const Zel::Item& item) { return ReadHumanRouteType(item) < 0; }

            // The consumer's answer does not matter; what it leaves is destroyed.
            void Deliver(Zel::ItemConsumer& consumer, std::auto_ptr<Zel::Item>& item, bool& done)
            {
                done = true;
                Zel::CallClient(u"Consume", [&]() { return consumer.Consume(item); });
                item.reset();
            }
        }

        ResolveInitiatingJob::ResolveInitiatingJob(const Common::WString& path,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            const TypeResolveInfo& info, Zel::Hierarchy& hierarchy)
            : m_path(path),
              m_query(query),
              m_consumer(consumer),
              m_info(info),
              m_hierarchy(hierarchy),
              m_done(false),
              m_itemConsumer(*this)
        {
        }

        ResolveInitiatingJob::Descriptor ResolveInitiatingJob::FirstDescriptor()
        {
            return Descriptor(nullptr, &ResolveInitiatingJob::BeginResolve);
        }

        ResolveInitiatingJob::Descriptor ResolveInitiatingJob::BeginResolve()
        {
            const TypeResolveSettings& settings = m_info.Settings;
            Descriptor failed;
            if (settings.ResolveRoots().empty() && settings.FixedResolveRoots().empty())
            {
                const Common::WString text = Core::FormatOneArgument(
                    Common::GetMessageString(Common::Msg::ZelTypeWithoutResolveRoots), m_info.TypeName);
                failed.error = Common::Error(kNoResolveRootsTag, Zel::kNoResolveRootsCode, text.c_str());
                return failed;
            }
            if (m_path.empty())
            {
                const Common::WString text = Core::FormatTwoArguments(
                    Common::GetMessageString(Common::Msg::ZelInvalidAlternativePath), m_info.TypeName, m_path);
                failed.error = Common::Error(kEmptyPathTag, Zel::kItemEvaluationFailedCode, text.c_str());
                return failed;
            }
            m_pendingRootTypes.assign(settings.ResolveRoots().begin(), settings.ResolveRoots().end());
            for (const Zel::ItemKey& root : settings.FixedResolveRoots())
                QueueKey(root);
            return NextSearchStep();
        }

        // Once an item is delivered nothing more is searched: one resolve
        // hands the consumer at most one item.
        ResolveInitiatingJob::Descriptor ResolveInitiatingJob::NextSearchStep()
        {
            if (m_done)
                return Descriptor();
            if (!m_pendingRootTypes.empty())
            {
                m_rootType = m_pendingRootTypes.front();
                m_pendingRootTypes.pop_front();
                return Descriptor(&ResolveInitiatingJob::SearchNextRootType, &ResolveInitiatingJob::NextSearchStep);
            }
            if (!m_pendingKeys.empty())
            {
                m_key = m_pendingKeys.front();
                m_pendingKeys.pop_front();
                return Descriptor(&ResolveInitiatingJob::ReportNextKey, &ResolveInitiatingJob::NextSearchStep);
            }
            return NextCandidateStep();
        }

        boost::shared_ptr<Async::Job> ResolveInitiatingJob::SearchNextRootType(Async::ActionHandler& handler)
        {
            return Zel::FindItemsByType(m_hierarchy, m_rootType, m_query, m_itemConsumer, handler);
        }

        boost::shared_ptr<Async::Job> ResolveInitiatingJob::ReportNextKey(Async::ActionHandler& handler)
        {
            return m_hierarchy.ReportChildren(m_key, m_query, m_itemConsumer, handler);
        }

        ResolveInitiatingJob::Descriptor ResolveInitiatingJob::NextCandidateStep()
        {
            if (m_done || m_candidates.empty())
                return Descriptor();
            m_candidate = m_candidates.front();
            m_candidates.pop_front();
            return Descriptor(&ResolveInitiatingJob::ResolveNextCandidate, &ResolveInitiatingJob::NextCandidateStep);
        }

        // The step's control holds the path job while it runs.
        boost::shared_ptr<Async::Job> ResolveInitiatingJob::ResolveNextCandidate(Async::ActionHandler& handler)
        {
            const boost::shared_ptr<ResolvePathJob> job(
                new ResolvePathJob(m_candidate, m_path, m_query, m_consumer, m_done, m_info, m_hierarchy));
            m_candidate = ResolveCandidate();
            // No owner: the first failing step's error is the job's.
            job->Start(handler, nullptr);
            return job;
        }

        bool ResolveInitiatingJob::Consume(std::auto_ptr<Zel::Item>& item)
        {
            if (m_done)
                return true;
            if (IsHidden(*item))
                return false;
            const Zel::ItemKey key = item->Key();
            if (m_info.Settings.IsShadowLayerType(key.Type()))
            {
                QueueKey(key);
                return false;
            }
            BasicFactory factory;
            boost::shared_ptr<ItemResolvePattern> pattern(
                factory.CreateItemPattern(m_path, m_info.Settings.HumanMatchByDisplayName()).release());
            if (pattern->IsComplete() || !pattern->Match(*item))
                return false;
            if (pattern->IsComplete())
            {
                Deliver(m_consumer, item, m_done);
                return true;
            }
            m_candidates.push_back(ResolveCandidate{key, pattern});
            return false;
        }

        void ResolveInitiatingJob::QueueKey(const Zel::ItemKey& key)
        {
            if (m_queuedKeys.insert(key).second)
                m_pendingKeys.push_back(key);
        }

        ResolvePathJob::ResolvePathJob(const ResolveCandidate& candidate, const Common::WString& path,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer, bool& done,
            const TypeResolveInfo& info, Zel::Hierarchy& hierarchy)
            : m_candidate(candidate),
              m_path(path),
              m_query(query),
              m_consumer(consumer),
              m_done(done),
              m_info(info),
              m_hierarchy(hierarchy),
              m_itemConsumer(*this)
        {
        }

        Async::EntityDescription ResolvePathJob::Describe() const
        {
            return Async::EntityDescription(kPathJobDescriptionTag,
                Core::FormatTwoArguments(
                    Common::GetMessageString(Common::Msg::ZelResolvesByAlternativePath), m_info.TypeName, m_path));
        }

        ResolvePathJob::Descriptor ResolvePathJob::FirstDescriptor()
        {
            return Descriptor(&ResolvePathJob::ReportCandidateChildren, &ResolvePathJob::NextStep);
        }

        boost::shared_ptr<Async::Job> ResolvePathJob::ReportCandidateChildren(Async::ActionHandler& handler)
        {
            m_levelKeys.insert(m_candidate.Key);
            return ReportChildrenOf(m_candidate.Key, handler);
        }

        ResolvePathJob::Descriptor ResolvePathJob::NextStep()
        {
            if (m_found.get() && m_candidate.Pattern->IsComplete())
            {
                Deliver(m_consumer, m_found, m_done);
                return Descriptor();
            }
            if (m_found.get())
                return Descriptor(&ResolvePathJob::DescendIntoFound, &ResolvePathJob::NextStep);
            if (!m_pendingShadowKeys.empty())
                return Descriptor(&ResolvePathJob::ReportNextShadowKey, &ResolvePathJob::NextShadowStep);
            return Descriptor();
        }

        // Every descent has consumed a path element, so the depth is bounded
        // by the path; a new level starts with no keys seen.
        boost::shared_ptr<Async::Job> ResolvePathJob::DescendIntoFound(Async::ActionHandler& handler)
        {
            const Zel::ItemKey key = m_found->Key();
            m_found.reset();
            m_pendingShadowKeys.clear();
            m_levelKeys.clear();
            m_levelKeys.insert(key);
            return ReportChildrenOf(key, handler);
        }

        boost::shared_ptr<Async::Job> ResolvePathJob::ReportNextShadowKey(Async::ActionHandler& handler)
        {
            const Zel::ItemKey key = m_pendingShadowKeys.front();
            m_pendingShadowKeys.pop_front();
            return ReportChildrenOf(key, handler);
        }

        ResolvePathJob::Descriptor ResolvePathJob::NextShadowStep()
        {
            if (!m_pendingShadowKeys.empty())
                return Descriptor(&ResolvePathJob::ReportNextShadowKey, &ResolvePathJob::NextShadowStep);
            return NextStep();
        }

        boost::shared_ptr<Async::Job> ResolvePathJob::ReportChildrenOf(
            const Zel::ItemKey& key, Async::ActionHandler& handler)
        {
            return m_hierarchy.ReportChildren(key, m_query, m_itemConsumer, handler);
        }

        bool ResolvePathJob::Consume(std::auto_ptr<Zel::Item>& item)
        {
            if (m_found.get())
                return true;
            if (IsHidden(*item))
                return false;
            const Zel::ItemKey key = item->Key();
            const bool shadow = m_info.Settings.IsShadowLayerType(key.Type());
            if (m_candidate.Pattern->Match(*item))
                m_found = item;
            // Stored parent data may loop through shadow-layer items: a key
            // of this level is asked for its children at most once.
            if (shadow && m_levelKeys.insert(key).second)
                m_pendingShadowKeys.push_back(key);
            return m_found.get() != nullptr;
        }

        boost::shared_ptr<Async::Job> StartResolveInitiatingJob(const Common::WString& path,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            const TypeResolveInfo& info, Zel::Hierarchy& hierarchy, Async::ActionHandler& handler)
        {
            const boost::shared_ptr<ResolveInitiatingJob> job(
                new ResolveInitiatingJob(path, query, consumer, info, hierarchy));
            // No owner: the first failing step's error is the job's.
            job->Start(handler, nullptr);
            return job;
        }
    }
}
