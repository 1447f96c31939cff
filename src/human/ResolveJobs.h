#pragma once

#include "async/Job.h"
#include "async/StepComposition.h"
#include "common/Types.h"
#include "human/NamePatterns.h"
#include "items/Hierarchy.h"
#include "items/ItemConsumers.h"
#include "items/ItemKey.h"
#include "items/human/ResolutionTraits.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>

// Resolving a human path for one item type: the items from which paths of
// the type start are matched against the first elements, and each partial
// match is followed down the hierarchy, one element per level, until an
// item completes the path. The first such item goes to the caller's
// consumer; not finding one is no error.
namespace Qarn
{
    namespace Human
    {
        struct TypeResolveInfo
        {
            // For messages and descriptions only.
            Common::WString TypeName;
            TypeResolveSettings Settings;
        };

        // A leading part of the path matched by the item of the key; the
        // pattern holds how far.
        struct ResolveCandidate
        {
            Zel::ItemKey Key;
            boost::shared_ptr<ItemResolvePattern> Pattern;
        };

        // Collects and matches the first-level items, then runs one path job
        // per partial match, in the order found, until one delivers. A
        // search or report hands its items to the job's Consume.
        class ResolveInitiatingJob : public Async::BaseMethodComposition<ResolveInitiatingJob>
        {
        public:
            ResolveInitiatingJob(const Common::WString& path, const boost::shared_ptr<const Por::View::Unit>& query,
                Zel::ItemConsumer& consumer, const TypeResolveInfo& info, Zel::Hierarchy& hierarchy);

            Descriptor FirstDescriptor() override;

            bool Consume(std::auto_ptr<Zel::Item>& item);

        private:
            Descriptor BeginResolve();
            Descriptor NextSearchStep();
            boost::shared_ptr<Async::Job> SearchNextRootType(Async::ActionHandler& handler);
            boost::shared_ptr<Async::Job> ReportNextKey(Async::ActionHandler& handler);
            Descriptor NextCandidateStep();
            boost::shared_ptr<Async::Job> ResolveNextCandidate(Async::ActionHandler& handler);

            // A key is queued for its children at most once: stored parent
            // data may loop through shadow-layer items.
            void QueueKey(const Zel::ItemKey& key);

            Common::WString m_path;
            boost::shared_ptr<const Por::View::Unit> m_query;
            Zel::ItemConsumer& m_consumer;
            TypeResolveInfo m_info;
            Zel::Hierarchy& m_hierarchy;
            std::deque<std::string> m_pendingRootTypes;
            std::deque<Zel::ItemKey> m_pendingKeys;
            std::deque<ResolveCandidate> m_candidates;
            bool m_done;
            std::set<Zel::ItemKey> m_queuedKeys;
            // What the running step works on.
            std::string m_rootType;
            Zel::ItemKey m_key;
            ResolveCandidate m_candidate;
            Zel::ConsumerOf<ResolveInitiatingJob> m_itemConsumer;
        };

        // Follows one candidate down: at each level the first child, in the
        // order reported, that the pattern matches, looking through the
        // children of shadow-layer items of the level; siblings are never
        // tried again.
        class ResolvePathJob : public Async::BaseMethodComposition<ResolvePathJob>
        {
        public:
            // The done flag belongs to the initiating job, which outlives this one.
            ResolvePathJob(const ResolveCandidate& candidate, const Common::WString& path,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer, bool& done,
                const TypeResolveInfo& info, Zel::Hierarchy& hierarchy);

            Async::EntityDescription Describe() const override;
            Descriptor FirstDescriptor() override;

            bool Consume(std::auto_ptr<Zel::Item>& item);

        private:
            boost::shared_ptr<Async::Job> ReportCandidateChildren(Async::ActionHandler& handler);
            Descriptor NextStep();
            boost::shared_ptr<Async::Job> DescendIntoFound(Async::ActionHandler& handler);
            boost::shared_ptr<Async::Job> ReportNextShadowKey(Async::ActionHandler& handler);
            Descriptor NextShadowStep();

            boost::shared_ptr<Async::Job> ReportChildrenOf(const Zel::ItemKey& key, Async::ActionHandler& handler);

            ResolveCandidate m_candidate;
            Common::WString m_path;
            boost::shared_ptr<const Por::View::Unit> m_query;
            Zel::ItemConsumer& m_consumer;
            bool& m_done;
            TypeResolveInfo m_info;
            Zel::Hierarchy& m_hierarchy;
            std::deque<Zel::ItemKey> m_pendingShadowKeys;
            std::auto_ptr<Zel::Item> m_found;
            // The keys of this level whose children were asked for or queued.
            std::set<Zel::ItemKey> m_levelKeys;
            Zel::ConsumerOf<ResolvePathJob> m_itemConsumer;
        };

        // The handler is completed once: with success whether or not an item
        // was delivered, else with the first failing step's error. The
        // consumer and the hierarchy must outlive the handler's completion.
        boost::shared_ptr<Async::Job> StartResolveInitiatingJob(const Common::WString& path,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            const TypeResolveInfo& info, Zel::Hierarchy& hierarchy, Async::ActionHandler& handler);
    }
}
