#include "items/HierarchyWalk.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/Errors.h"
#include "async/ExecuteWork.h"
#include "async/LazyBarrier.h"
#include "async/Service.h"
#include "async/StepComposition.h"
#include "common/AsyncService.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "items/Errors.h"
#include "items/ReadOnlyItem.h"

#include <atomic>
#include <memory>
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

            // The host's environment of the calling thread; empty without a service.
            boost::shared_ptr<Async::ThreadEnvironment> CurrentEnvironment()
            {
                if (Async::Service* const service = Common::GetAsyncService())
                    return service->GetThreadEnvironment();
                return boost::shared_ptr<Async::ThreadEnvironment>();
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

        // Walks the whole subtree below its key as one composition: each
        // report is one step of it, and the keys the router descends into
        // wait in frames, one per level of the subtree, so that children are
        // followed one at a time, each subtree whole before the next child,
        // and reports that complete inside the call are further passes of the
        // step loop rather than nested calls.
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
                  m_depth(0),
                  m_entering(false),
                  m_following(false),
                  m_cancel(kNotCancelled),
                  m_consumer(*this)
            {
                std::unique_ptr<Frame> frame(new Frame);
                m_frames.push_back(std::move(frame));
            }

            Async::EntityDescription Describe() const override
            {
                return Async::EntityDescription(kWalkDescriptionTag, u"ZEL is going through hierarchy.");
            }

            // The running step takes the cancel; no child is followed after it.
            // Once children are followed the walk ends with the barrier's
            // cancelled record whatever the step gives.
            void Cancel() override
            {
                m_cancel.store(m_following.load() ? kCancelledFollowing : kCancelledReporting);
                m_control->Cancel();
            }

            void Start(Async::ActionHandler& client)
            {
                // Later children start on whichever thread ended the subtree
                // before them, but in the environment of the walk's caller.
                m_environment = CurrentEnvironment();
                // No owner: a failed step's error ends the walk unchanged.
                GetControl().Initialize(client, nullptr, nullptr);
                m_nextStep.Set(this, &FollowHierarchyJob::AfterStep);
                StartStep(
                    GetControl(), [this](Async::ActionHandler& handler) { return ReportRoot(handler); }, &m_nextStep);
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
                if (decision == RouteDescend && !OnPath(key))
                    m_frames[m_depth]->children.push_back(std::move(key));
                m_stop = decision == RouteStop;
                return m_stop;
            }

        private:
            enum CancelState
            {
                kNotCancelled,
                // While the first report ran: its step, or the next, takes the cancel.
                kCancelledReporting,
                // While the key's children were followed.
                kCancelledFollowing
            };

            // One level of the subtree: the children kept from its report, in
            // the order they arrived, and the first failed child walk.
            struct Frame
            {
                std::vector<ItemKey> children;
                std::size_t next = 0;
                Common::Error failure;
            };

            // The key whose report the top frame holds.
            const ItemKey& TopKey() const
            {
                if (m_depth == 0)
                    return m_path->Key();
                const Frame& parent = *m_frames[m_depth - 1];
                return parent.children[parent.next];
            }

            bool OnPath(const ItemKey& key) const
            {
                for (std::size_t level = 0; level < m_depth; ++level)
                {
                    const Frame& frame = *m_frames[level];
                    if (frame.children[frame.next] == key)
                        return true;
                }
                return m_path->Holds(key);
            }

            boost::shared_ptr<Async::Job> ReportRoot(Async::ActionHandler& handler)
            {
                if (m_stop)
                    return Async::CompleteWithSuccess(handler);
                return m_hierarchy.ReportChildren(m_path->Key(), m_query, m_consumer, handler);
            }

            // Enters the frame of the top frame's next child and asks for its
            // children; a frame that cannot be made fails that child's walk.
            boost::shared_ptr<Async::Job> ReportChild(Async::ActionHandler& handler)
            {
                if (m_frames.size() == m_depth + 1)
                {
                    std::unique_ptr<Frame> frame(new Frame);
                    m_frames.push_back(std::move(frame));
                }
                ++m_depth;
                m_entering = false;
                const Async::ThreadEnvironmentScope environment(m_environment);
                return m_hierarchy.ReportChildren(TopKey(), m_query, m_consumer, handler);
            }

            // The result of the top frame's report, or of a child walk that
            // could not start.
            Common::Error AfterStep(const Common::Error& result)
            {
                const CancelState cancel = m_cancel.load();
                // Cancelled while following children: the record the cancel
                // of a barrier gives, as when each followed child ran under one.
                if (cancel == kCancelledFollowing)
                    return Async::MakeCancelledError(Async::kLazyBarrierCancelledTag);
                const bool firstReport = !m_entering && m_depth == 0;
                if (m_entering)
                {
                    m_entering = false;
                    NoteChildResult(*m_frames[m_depth], result);
                }
                else
                {
                    const Frame& top = *m_frames[m_depth];
                    // A failed report's kept children are not followed.
                    if (!result.Succeeded() || m_stop || top.children.empty())
                    {
                        if (!LeaveTop(result))
                            return Finish(result);
                    }
                    else if (m_depth == 0)
                    {
                        m_following.store(true);
                    }
                }
                if (cancel == kCancelledReporting && !firstReport)
                    return EndCancelled();
                return FollowNext();
            }

            void NoteChildResult(Frame& frame, const Common::Error& result)
            {
                if (!result.Succeeded() && frame.failure.Succeeded())
                    frame.failure = result;
                ++frame.next;
            }

            // Ends the top frame with its walk's result; false when that was
            // the first frame, whose result is the walk's.
            bool LeaveTop(const Common::Error result)
            {
                if (m_depth == 0)
                    return false;
                Frame& top = *m_frames[m_depth];
                top.children.clear();
                top.next = 0;
                top.failure = Common::Error();
                --m_depth;
                NoteChildResult(*m_frames[m_depth], result);
                return true;
            }

            // A cancel that came while the first report ran, taken by the
            // step after it: each frame ends with its first failure, and the
            // first frame's is the walk's.
            Common::Error EndCancelled()
            {
                while (LeaveTop(m_frames[m_depth]->failure))
                {
                }
                return Finish(m_frames[0]->failure);
            }

            // Ends the walk with the result as it is, where a step handler's
            // result would lose the code that stops a composition.
            Common::Error Finish(const Common::Error& result)
            {
                GetControl().Finish(result);
                return Common::Error();
            }

            // A walk that followed children ends with its first failed
            // child's error, the code that stops a composition counting as
            // success, as it did when each walk's last step handed it on.
            static Common::Error FollowedResult(const Common::Error& failure)
            {
                return failure.GetCode() == Async::kStopCompositionCode ? Common::Error() : failure;
            }

            // Starts the walk of the top frame's next child, ending each frame
            // that has none left; the walk's result once the first has ended.
            Common::Error FollowNext()
            {
                for (;;)
                {
                    Frame& top = *m_frames[m_depth];
                    if (!m_stop && top.next < top.children.size())
                    {
                        if (m_cancel.load() == kCancelledFollowing)
                            return Async::MakeCancelledError(Async::kLazyBarrierCancelledTag);
                        m_entering = true;
                        StartStep(
                            GetControl(), [this](Async::ActionHandler& handler) { return ReportChild(handler); },
                            &m_nextStep);
                        return Common::Error();
                    }
                    const Common::Error result = FollowedResult(top.failure);
                    if (!LeaveTop(result))
                        return result;
                }
            }

            Hierarchy& m_hierarchy;
            // Ends in the walked key.
            boost::shared_ptr<const HierarchyPath> m_path;
            boost::shared_ptr<const Por::View::Unit> m_query;
            HierarchyRouter& m_router;
            Detail::KeyedHierarchyRouter* m_keyedRouter;
            bool& m_stop;
            // The key's own frame first; frames above the depth are kept for reuse.
            std::vector<std::unique_ptr<Frame>> m_frames;
            std::size_t m_depth;
            // Set while a child's step starts, until its frame has been entered.
            bool m_entering;
            std::atomic<bool> m_following;
            std::atomic<CancelState> m_cancel;
            boost::shared_ptr<Async::ThreadEnvironment> m_environment;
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
                // The walk below the root starts where the root's resolve
                // ended, in the environment of the walk's caller.
                m_environment = CurrentEnvironment();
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
                        const Async::ThreadEnvironmentScope environment(m_environment);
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
            boost::shared_ptr<Async::ThreadEnvironment> m_environment;
            ConsumerOf<BeginFollowHierarchyJob> m_consumer;
        };

        boost::shared_ptr<Async::Job> BeginFollowHierarchy(Hierarchy& hierarchy, const ItemKey& rootKey,
            const boost::shared_ptr<const Por::View::Unit>& query, HierarchyRouter& router,
            Async::ActionHandler& handler)
        {
            const boost::shared_ptr<BeginFollowHierarchyJob> job =
                Common::MakeShared<BeginFollowHierarchyJob>(hierarchy, rootKey, query, router);
            job->Start(handler);
            return job;
        }

        boost::shared_ptr<Async::Job> FollowHierarchy(Hierarchy& hierarchy, const ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, HierarchyRouter& router, bool& stop,
            Async::ActionHandler& handler)
        {
            const boost::shared_ptr<const HierarchyPath> path =
                Common::MakeShared<const HierarchyPath>(key, boost::shared_ptr<const HierarchyPath>());
            return FollowHierarchy(hierarchy, path, query, router, stop, handler);
        }

        boost::shared_ptr<Async::Job> FollowHierarchy(Hierarchy& hierarchy,
            const boost::shared_ptr<const HierarchyPath>& path, const boost::shared_ptr<const Por::View::Unit>& query,
            HierarchyRouter& router, bool& stop, Async::ActionHandler& handler)
        {
            const boost::shared_ptr<FollowHierarchyJob> job =
                Common::MakeShared<FollowHierarchyJob>(hierarchy, path, query, router, stop);
            job->Start(handler);
            return job;
        }
    }
}
