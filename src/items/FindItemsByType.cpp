/*
 * Finds the items of one type by walking a hierarchy and passing over branches whose types do not
 * lead to it. FindItemsByType builds a job, whose Prepare gathers the types above the wanted one
 * before Start begins the walk. The walk routes its items through a router that is a member of the
 * job, and the router asks the job whether to consume, descend, skip or stop. Since the walk
 * refers to that router, the job has to live until the walk has ended.
 */
#include "items/FindItemsByType.h"

#include "async/ActionAdaptor.h"
#include "async/OneStepJob.h"
#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"
#include "common/Trace.h"
#include "items/HierarchyWalk.h"

#include <set>

namespace Qarn
{
    namespace Zel
    {
        namespace
        {
            const std::uint64_t kFindDescriptionTag = 0xC8F602C2D3077781ULL;
            const std::uint64_t kWantedTypeNotFoundTag = 0xC8F602C2D30777ABULL;
            const std::uint64_t kParentTypeNotFoundTag = 0xC8F602C2D30777CCULL;
            const std::uint32_t kTypeNotFoundCode = 0x14B0015;
            const std::int32_t kParentTypeTraceLevel = 3;

            // Both callers share the code and the text; the tag tells a missing wanted type, which
            // ends the search, from a missing parent type, which is only traced.
            Common::Error MakeTypeNotFoundError(std::uint64_t lineTag, const std::string& typeID)
            {
                const Common::WString text =
                    Core::ReplaceArgument(Common::GetMessageString(Common::Msg::ZelItemTypeNotFound), typeID);
                return Common::Error(lineTag, kTypeNotFoundCode, text.c_str());
            }
        }

        // The job interfaces and the router each have a base of their own that
        // forbids copies; the job hands out a member as the router.
        class FindItemsByTypeJob : public Async::OneStepJob
        {
        public:
            FindItemsByTypeJob(Hierarchy& hierarchy, const std::string& typeID,
                const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer)
                : m_hierarchy(hierarchy),
                  m_typeID(typeID),
                  m_query(query),
                  m_consumer(consumer),
                  m_typeNests(false),
                  m_router(*this)
            {
            }

            Async::EntityDescription Describe() const override
            {
                return Async::EntityDescription(kFindDescriptionTag, u"ZEL searches for items by type.");
            }

            // Throws the Common::Error of a type the hierarchy does not know.
            void Prepare()
            {
                const boost::shared_ptr<const ItemType> wanted = m_hierarchy.FindItemType(m_typeID);
                if (!wanted)
                    throw MakeTypeNotFoundError(kWantedTypeNotFoundTag, m_typeID);
                // Kept apart from the ancestor set, which leaves the wanted type out; this flag
                // alone decides whether the walk goes on below a match.
                m_typeNests = wanted->HasParentType(m_typeID);
                CollectAncestorTypes(*wanted);
            }

            void Start(Async::ActionHandler& client)
            {
                auto walk = [this](Async::ActionHandler& handler) { return Walk(handler); };
                Async::ActionRefAdaptor<decltype(walk)> action(walk);
                OneStepJob::Start(action, client);
            }

            // The type may belong to the item: it is not read once the item is consumed.
            RouteDecision Route(std::auto_ptr<Item>& item, const std::string& type)
            {
                // With wanted type File under Folder under Disk, the set holds Folder and Disk:
                // items of those two are descended into, a File goes to the consumer, and a Link
                // is skipped with everything below it.
                if (type == m_typeID)
                {
                    if (m_consumer.Consume(item))
                        return RouteStop;
                    return m_typeNests ? RouteDescend : RouteSkip;
                }
                return m_ancestorTypes.count(type) ? RouteDescend : RouteSkip;
            }

            // Has to agree with Route: after a false answer here the walk keeps no key, so the
            // item's children are not followed even if Route answers descend. A true answer is no
            // promise, as the consumer may still stop the walk.
            bool MayDescend(const std::string& type) const
            {
                return type == m_typeID ? m_typeNests : m_ancestorTypes.count(type) != 0;
            }

        private:
            class Router : public Detail::KeyedHierarchyRouter
            {
            public:
                explicit Router(FindItemsByTypeJob& job) : m_job(job) {}

                RouteDecision Route(std::auto_ptr<Item>& item) override
                {
                    // The walk routes the root's item through here and the items below it through
                    // RouteWithKey.
                    return item.get() ? m_job.Route(item, item->Key().Type()) : RouteSkip;
                }
                RouteDecision RouteWithKey(std::auto_ptr<Item>& item, const ItemKey& key) override
                {
                    return m_job.Route(item, key.Type());
                }
                bool MayDescend(const ItemKey& key) const override { return m_job.MayDescend(key.Type()); }

            private:
                FindItemsByTypeJob& m_job;
            };

            // Depth first; a type already collected is not visited again, so
            // cycles among parent types end.
            void CollectAncestorTypes(const ItemType& type)
            {
                for (const std::string& parentID : type.ParentTypes())
                {
                    if (parentID == m_typeID)
                        continue;
                    // Looked up before the insert, so an unknown parent never enters the set; it
                    // is traced each time a visited type lists it, and the search goes on without
                    // that branch.
                    const boost::shared_ptr<const ItemType> parent = m_hierarchy.FindItemType(parentID);
                    if (!parent)
                    {
                        Common::TraceError(
                            kParentTypeTraceLevel, MakeTypeNotFoundError(kParentTypeNotFoundTag, parentID));
                        continue;
                    }
                    // If File lists Folder and Disk, and Folder lists Disk, then Disk is added
                    // through Folder; for File it is looked up again but not visited again.
                    if (m_ancestorTypes.insert(parentID).second)
                        CollectAncestorTypes(*parent);
                }
            }

            boost::shared_ptr<Async::Job> Walk(Async::ActionHandler& handler)
            {
                return BeginFollowHierarchy(m_hierarchy, m_hierarchy.RootKey(), m_query, m_router, handler);
            }

            Hierarchy& m_hierarchy;
            std::string m_typeID;
            boost::shared_ptr<const Por::View::Unit> m_query;
            ItemConsumer& m_consumer;
            bool m_typeNests;
            // Never holds the wanted type; complete before the walk starts.
            std::set<std::string> m_ancestorTypes;
            Router m_router;
        };

        boost::shared_ptr<Async::Job> FindItemsByType(Hierarchy& hierarchy, const std::string& typeID,
            const boost::shared_ptr<const Por::View::Unit>& query, ItemConsumer& consumer,
            Async::ActionHandler& handler)
        {
            const boost::shared_ptr<FindItemsByTypeJob> job(new FindItemsByTypeJob(hierarchy, typeID, query, consumer));
            try
            {
                job->Prepare();
            }
            catch (const Common::Error& error)
            {
                handler.Complete(error);
                return job;
            }
            // Outside the try, so that the handler is completed above only for errors from
            // Prepare; in that case the returned job has never been started.
            job->Start(handler);
            return job;
        }
    }
}
