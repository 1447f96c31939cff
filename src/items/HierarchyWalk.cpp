#include "items/HierarchyWalk.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/LazyBarrier.h"
#include "async/Semaphore.h"
#include "async/StepComposition.h"
#include "common/MessageCatalogue.h"
#include "items/Errors.h"
#include "items/ReadOnlyItem.h"

#include <boost/make_shared.hpp>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Qarn
{
    namespace Zel
    {
        namespace
        {
            const std::uint64_t kBeginWalkDescriptionTag = 0xB7C9D3AE0AAB45C2ULL;
            const std::uint64_t kWalkDescriptionTag = 0xB7C9D3AE0AAB4642ULL;
            const std::uint64_t kNoRootItemTag = 0xB7C9D3AE0AAB45DEULL;

            // Starts a member call of a job as a step.
            template <class F>
            void StartStep(Async::StepControl& control, F call, Async::StepHandler* next)
            {
                Async::ActionRefAdaptor<F> action(call);
                control.Start(action, next);
            }
        }

        HierarchyPath::HierarchyPath(ItemKey key, const boost::shared_ptr<const HierarchyPath>& enclosing)
            : m_key(std::move(key)), m_enclosing(enclosing)
        {
        }

        bool HierarchyPath::Holds(const ItemKey& key) const
        {
            for (const HierarchyPath* path = this; path; path = path->m_enclosing.get())
            {
                if (path->m_key == key)
                    return true;
            }
            return false;
        }

        class FollowHierarchyJob : public Async::JobComposition<FollowHierarchyJob>
        {
        public:
            FollowHierarchyJob(Hierarchy& hierarchy, const boost::shared_ptr<const HierarchyPath>& path,
                const boost::shared_ptr<const Por::View::Unit>& query, HierarchyRouter& router, bool& stop)
                : m_hierarchy(hierarchy),
                  m_path(path),
                  m_query(query),
                  m_router(router),
                  m_keyedRouter(dynamic_cast<Detail::KeyedHierarchyRouter*>(&router)),
                  m_stop(stop),
                  m_consumer(*this)
            {
            }

            Async::EntityDescription Describe() const override
            {
                return Async::EntityDescription(kWalkDescriptionTag, u"ZEL is going through hierarchy.");
            }

            void Start(Async::ActionHandler& client)
            {
                // No owner: a failed step's error ends the walk unchanged.
                GetControl().Initialize(client, nullptr, nullptr);
                m_nextStep.Set(this, &FollowHierarchyJob::AfterChildren);
                StartStep(
                    GetControl(), [this](Async::ActionHandler& handler) { return ReportChildren(handler); },
                    &m_nextStep);
            }

            bool Consume(std::auto_ptr<Item>& item)
            {
                // A producer that reports on after a stop changes nothing.
                if (m_stop || !item.get())
                    return m_stop;
                // An item that is not followed needs no copy of its key.
                const ItemKey* const held = m_keyedRouter ? HeldKey(*item) : nullptr;
                if (held && !m_keyedRouter->MayDescend(*held))
                {
                    const RouteDecision decision = m_keyedRouter->RouteWithKey(item, *held);
                    item.reset();
                    m_stop = decision == RouteStop;
                    return m_stop;
                }
                ItemKey key = held ? *held : item->Key();
                const RouteDecision decision =
                    m_keyedRouter ? m_keyedRouter->RouteWithKey(item, key) : m_router.Route(item);
                item.reset();
                // A child already on the path is routed but not followed again.
                if (decision == RouteDescend && !m_path->Holds(key))
                    m_children.push_back(std::move(key));
                m_stop = decision == RouteStop;
                return m_stop;
            }

        private:
            // Takes a child walk's result for the walk and tells the barrier
            // success, so that a failed child does not keep its siblings
            // from being started.
            class ChildResult : public Async::ActionHandler
            {
            public:
                ChildResult() : m_target(nullptr) {}

                void Complete(const Common::Error& result) override
                {
                    m_result = result;
                    m_target->Complete(Common::Error());
                }

                Async::ActionHandler* m_target;
                Common::Error m_result;
            };

            class ChildWalk : public Async::Action
            {
            public:
                ChildWalk(FollowHierarchyJob& parent, ItemKey& key, ChildResult& result)
                    : m_parent(parent),
                      m_path(boost::make_shared<const HierarchyPath>(std::move(key), parent.m_path)),
                      m_result(result)
                {
                }

                boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
                {
                    m_result.m_target = &handler;
                    return FollowHierarchy(
                        m_parent.m_hierarchy, m_path, m_parent.m_query, m_parent.m_router, m_parent.m_stop, m_result);
                }

            private:
                FollowHierarchyJob& m_parent;
                boost::shared_ptr<const HierarchyPath> m_path;
                ChildResult& m_result;
            };

            boost::shared_ptr<Async::Job> ReportChildren(Async::ActionHandler& handler)
            {
                if (m_stop)
                    return Async::CompleteWithSuccess(handler);
                return m_hierarchy.ReportChildren(m_path->Key(), m_query, m_consumer, handler);
            }

            Common::Error AfterChildren()
            {
                if (m_stop || m_children.empty())
                    return Common::Error();
                m_nextStep.Set(this, &FollowHierarchyJob::AfterFollowing);
                StartStep(
                    GetControl(), [this](Async::ActionHandler& handler) { return FollowChildren(handler); },
                    &m_nextStep);
                return Common::Error();
            }

            // One child at a time, each subtree whole before the next child.
            boost::shared_ptr<Async::Job> FollowChildren(Async::ActionHandler& handler)
            {
                std::vector<ItemKey> children;
                children.swap(m_children);
                m_childResults.reset(new ChildResult[children.size()]);
                m_childCount = children.size();
                // Most walks keep no child; only those that do make the semaphore.
                m_semaphore.emplace();
                Async::LazyBarrier barrier;
                for (std::size_t index = 0; index < children.size(); ++index)
                {
                    std::auto_ptr<Async::Action> walk(new ChildWalk(*this, children[index], m_childResults[index]));
                    barrier.Execute(m_semaphore->Bind(walk));
                }
                return barrier.Wait(handler);
            }

            // The first failed child in walk order fails the walk.
            Common::Error AfterFollowing()
            {
                for (std::size_t index = 0; index < m_childCount; ++index)
                {
                    if (m_childResults[index].m_result.GetCode() != 0)
                        return m_childResults[index].m_result;
                }
                return Common::Error();
            }

            Hierarchy& m_hierarchy;
            // Ends in the followed key.
            boost::shared_ptr<const HierarchyPath> m_path;
            boost::shared_ptr<const Por::View::Unit> m_query;
            HierarchyRouter& m_router;
            Detail::KeyedHierarchyRouter* m_keyedRouter;
            bool& m_stop;
            std::vector<ItemKey> m_children;
            std::optional<Async::Semaphore> m_semaphore;
            std::unique_ptr<ChildResult[]> m_childResults;
            std::size_t m_childCount = 0;
            ConsumerOf<FollowHierarchyJob> m_consumer;
        };

        class BeginFollowHierarchyJob : public Async::JobComposition<BeginFollowHierarchyJob>
        {
        public:
            BeginFollowHierarchyJob(Hierarchy& hierarchy, const ItemKey& rootKey,
                const boost::shared_ptr<const Por::View::Unit>& query, HierarchyRouter& router)
                : m_hierarchy(hierarchy),
                  m_rootKey(rootKey),
                  m_query(query),
                  m_router(router),
                  m_rootSeen(false),
                  m_stop(true),
                  m_consumer(*this)
            {
            }

            Async::EntityDescription Describe() const override
            {
                return Async::EntityDescription(kBeginWalkDescriptionTag, u"ZEL started going through hierarchy.");
            }

            void Start(Async::ActionHandler& client)
            {
                // No owner: a failed step's error ends the walk unchanged.
                GetControl().Initialize(client, nullptr, nullptr);
                m_nextStep.Set(this, &BeginFollowHierarchyJob::FollowRoot);
                StartStep(
                    GetControl(),
                    [this](Async::ActionHandler& handler) {
                        return m_hierarchy.ResolveItem(m_rootKey, m_query, m_consumer, handler);
                    },
                    &m_nextStep);
            }

            // At most one item is taken.
            bool Consume(std::auto_ptr<Item>& item)
            {
                if (m_rootSeen || !item.get())
                    return true;
                const RouteDecision decision = m_router.Route(item);
                item.reset();
                m_rootSeen = true;
                m_stop = decision != RouteDescend;
                return true;
            }

        private:
            Common::Error FollowRoot()
            {
                if (!m_rootSeen)
                    return Common::Error(kNoRootItemTag, kItemEvaluationFailedCode,
                        Common::GetMessageText(Common::Msg::ZelItemEvaluationFailed));
                if (m_stop)
                    return Common::Error();
                StartStep(
                    GetControl(),
                    [this](Async::ActionHandler& handler) {
                        return FollowHierarchy(m_hierarchy, m_rootKey, m_query, m_router, m_stop, handler);
                    },
                    nullptr);
                return Common::Error();
            }

            Hierarchy& m_hierarchy;
            ItemKey m_rootKey;
            boost::shared_ptr<const Por::View::Unit> m_query;
            HierarchyRouter& m_router;
            bool m_rootSeen;
            // The whole walk's stop flag once the root has been routed.
            bool m_stop;
            ConsumerOf<BeginFollowHierarchyJob> m_consumer;
        };

        boost::shared_ptr<Async::Job> BeginFollowHierarchy(Hierarchy& hierarchy, const ItemKey& rootKey,
            const boost::shared_ptr<const Por::View::Unit>& query, HierarchyRouter& router,
            Async::ActionHandler& handler)
        {
            const boost::shared_ptr<BeginFollowHierarchyJob> job =
                boost::make_shared<BeginFollowHierarchyJob>(hierarchy, rootKey, query, router);
            job->Start(handler);
            return job;
        }

        boost::shared_ptr<Async::Job> FollowHierarchy(Hierarchy& hierarchy, const ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, HierarchyRouter& router, bool& stop,
            Async::ActionHandler& handler)
        {
            const boost::shared_ptr<const HierarchyPath> path =
                boost::make_shared<const HierarchyPath>(key, boost::shared_ptr<const HierarchyPath>());
            return FollowHierarchy(hierarchy, path, query, router, stop, handler);
        }

        boost::shared_ptr<Async::Job> FollowHierarchy(Hierarchy& hierarchy,
            const boost::shared_ptr<const HierarchyPath>& path, const boost::shared_ptr<const Por::View::Unit>& query,
            HierarchyRouter& router, bool& stop, Async::ActionHandler& handler)
        {
            const boost::shared_ptr<FollowHierarchyJob> job =
                boost::make_shared<FollowHierarchyJob>(hierarchy, path, query, router, stop);
            job->Start(handler);
            return job;
        }
    }
}
