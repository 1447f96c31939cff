/*
 * Resolves items by path for one item type and gives that work to an expert. ExpertBasedProvider
 * passes the key's local ID as the path to SessionalResolutionExpert, which forwards it to the
 * expert it owns; a typified expert then starts a job that walks a Zel::Hierarchy.
 * DmlBasedHierarchy answers such walks: item requests go straight to its translating provider as
 * jobs, while type lookups are synchronous and served from a cache guarded by m_cacheLock. A
 * session expert is usable only after SetExpert, since its Resolve and GetTypeInfo dereference the
 * inner expert.
 */
#include "human/resolving/ExpertBasedProvider.h"

#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/JobControl.h"
#include "async/LifeCycle.h"
#include "async/WaitingHandler.h"
#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"
#include "core/ComponentLocator.h"
#include "items/ClientCalls.h"
#include "items/Errors.h"

#include <mutex>

namespace Qarn
{
    namespace Human
    {
        namespace
        {
            // Each unsupported operation has its own tag, so the error shows which call was
            // refused although all four share one code.
            const std::uint64_t kSubscribeOnItemTag = 0x3C81D5E2A94F7B01ULL;
            const std::uint64_t kFindChildTag = 0x3C81D5E2A94F7B02ULL;
            const std::uint64_t kReportChildrenTag = 0x3C81D5E2A94F7B03ULL;
            const std::uint64_t kSubscribeOnChildrenTag = 0x3C81D5E2A94F7B04ULL;

            // Adds the types it is given that the cache does not hold yet.
            class TypeInfoSynchronizer : public Zel::ItemTypeProcessor
            {
            public:
                // Keeps references only: the cache and its mutex belong to the hierarchy and must
                // outlive this object.
                TypeInfoSynchronizer(ItemTypeCache& cache, Common::Mutex& lock)
                    : m_cache(cache), m_lock(lock), m_added(false)
                {
                }

                // Answers false in every case, null types included, because true would ask the
                // reporter to stop before the remaining types arrive. The lock is taken per type,
                // so lookups on other threads can run between two insertions.
                bool Process(const boost::shared_ptr<const Zel::ItemType>& type) override
                {
                    if (!type)
                        return false;
                    const std::lock_guard<Common::Mutex> guard(m_lock);
                    // insert leaves an existing entry alone, so a cached type object is never
                    // replaced. With A and B cached, a report of A, B and C inserts only C and
                    // sets m_added; the same report repeated sets nothing.
                    if (m_cache.insert(ItemTypeCache::value_type(type->ID(), type)).second)
                        m_added = true;
                    return false;
                }

                bool Added() const { return m_added; }

            private:
                ItemTypeCache& m_cache;
                Common::Mutex& m_lock;
                bool m_added;
            };

            // Gives the provider's report the call shape that the action adaptor needs. It holds
            // references, so the provider and the processor must stay alive until the report has
            // ended.
            struct ReportTypesCall
            {
                const Pvk::TranslatingItemProvider& provider;
                Zel::ItemTypeProcessor& processor;

                boost::shared_ptr<Async::Job> operator()(Async::ActionHandler& handler)
                {
                    return provider.ReportProvidedTypes(processor, handler);
                }
            };
        }

        // DescribeType runs first, so if it throws, no expert is made. The expert keeps a
        // reference to the context's hierarchy, so the context must outlive it.
        std::auto_ptr<ResolutionExpert> TypifiedExpertFactory::CreateExpert(
            ComponentManagement::HostContext* hostContext, ResolutionContext& context)
        {
            const ComponentManagement::ComponentLocator locator(hostContext);
            const ExpertTypeInfo info = DescribeType(context, locator.GetUnitFactory());
            return std::auto_ptr<ResolutionExpert>(new TypifiedResolutionExpert(info, context.GetHierarchy()));
        }

        boost::shared_ptr<Async::Job> TypifiedResolutionExpert::Resolve(const Common::WString& path,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler)
        {
            TypeResolveInfo info;
            info.TypeName = GetTypeInfo().Protocol;
            // The type may be null; the settings then stay as constructed and only the protocol,
            // used as the type name, describes what to resolve.
            if (GetTypeInfo().Type)
                info.Settings.Load(*GetTypeInfo().Type);
            return StartResolveInitiatingJob(path, query, consumer, info, m_hierarchy, handler);
        }

        DmlBasedHierarchy::DmlBasedHierarchy(const Zel::ItemKey& rootKey, const Common::Guid& session,
            Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory)
            : m_rootKey(rootKey), m_provider(session, postOffice, factory)
        {
        }

        // Turns the asynchronous type report into a blocking call. The job works on this frame's
        // locals, so the wait must come before the return; control is declared last and is
        // therefore destroyed while the others still exist.
        bool DmlBasedHierarchy::Refresh()
        {
            TypeInfoSynchronizer synchronizer(m_cache, m_cacheLock);
            ReportTypesCall call = {m_provider, synchronizer};
            Async::ActionRefAdaptor<ReportTypesCall> action(call);
            Async::WaitingHandler waiting;
            Async::JobControl control;
            control.Perform(action, waiting, nullptr);
            const Common::Error result = waiting.Wait(0);
            // Types inserted before a failure stay cached, so a later lookup can find them even
            // though this refresh throws.
            if (!result.Succeeded())
                throw result;
            return synchronizer.Added();
        }

        boost::shared_ptr<const Zel::ItemType> DmlBasedHierarchy::Lookup(const std::string& typeID)
        {
            // The shared pointer is copied under the lock, so the caller's type does not depend on
            // the map afterwards.
            const std::lock_guard<Common::Mutex> guard(m_cacheLock);
            const ItemTypeCache::const_iterator found = m_cache.find(typeID);
            return found == m_cache.end() ? boost::shared_ptr<const Zel::ItemType>() : found->second;
        }

        // A hit never reaches the provider. With only A cached, a request for C misses, Refresh
        // adds C and answers true, and the second Lookup returns it. No lock may be held around
        // Refresh, as the synchronizer takes the same mutex for each type.
        boost::shared_ptr<const Zel::ItemType> DmlBasedHierarchy::FindItemType(const std::string& typeID)
        {
            const boost::shared_ptr<const Zel::ItemType> cached = Lookup(typeID);
            if (cached)
                return cached;
            if (!Refresh())
                return boost::shared_ptr<const Zel::ItemType>();
            return Lookup(typeID);
        }

        void DmlBasedHierarchy::ReportItemTypes(Zel::ItemTypeProcessor& processor)
        {
            // The answer is ignored, since types cached earlier are reported even when nothing new
            // came. If the refresh throws, the processor is given nothing.
            Refresh();
            // A snapshot: the processor runs without the lock.
            ItemTypeCache types;
            {
                const std::lock_guard<Common::Mutex> guard(m_cacheLock);
                // Copies the shared pointers, not the types. The processor may thus call back into
                // FindItemType, which locks the same mutex.
                types = m_cache;
            }
            for (const ItemTypeCache::value_type& entry : types)
            {
                if (processor.Process(entry.second))
                    break;
            }
        }

        boost::shared_ptr<Async::Job> DmlBasedHierarchy::ResolveItem(const Zel::ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler)
        {
            return m_provider.ResolveItem(key, query, consumer, handler);
        }

        boost::shared_ptr<Async::Job> DmlBasedHierarchy::ReportChildren(const Zel::ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler)
        {
            return m_provider.ReportChildren(key, query, consumer, handler);
        }

        // Leaves m_expert empty: the expert needs a reference to m_hierarchy, so it can only be
        // made once this object exists and is then handed in through SetExpert.
        SessionalResolutionExpert::SessionalResolutionExpert(const Common::Guid& session, const Zel::ItemKey& rootKey,
            Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory)
            : m_session(session), m_hierarchy(rootKey, session, postOffice, factory)
        {
        }

        SessionalResolutionExpert::~SessionalResolutionExpert() { m_expert.reset(); }

        boost::shared_ptr<Async::Job> SessionalResolutionExpert::Resolve(const Common::WString& path,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler)
        {
            return m_expert->Resolve(path, query, consumer, handler);
        }

        // Reads the type info at once, so the expert must be non-null and, if it is a sessional
        // one, must already have had its SetExpert call.
        ExpertBasedProvider::ExpertBasedProvider(const boost::shared_ptr<ResolutionExpert>& expert)
            : m_expert(expert), m_type(expert->GetTypeInfo().Type), m_protocol(expert->GetTypeInfo().Protocol)
        {
        }

        boost::shared_ptr<Async::Job> ExpertBasedProvider::ReportProvidedTypes(
            Zel::ItemTypeProcessor& processor, Async::ActionHandler& handler) const
        {
            // The processor's answer does not matter because there is only one type to give. If it
            // throws, CallClient traces the exception and the report still completes with success.
            Zel::CallClient(u"Process", [&]() { return processor.Process(m_type); });
            return Async::CompleteWithSuccess(handler);
        }

        boost::shared_ptr<Async::Job> ExpertBasedProvider::ResolveItem(const Zel::ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler) const
        {
            const boost::shared_ptr<ResolutionExpert> expert(m_expert);
            // Binds the expert to the returned job, because the running job uses the hierarchy
            // inside it and may outlast this provider.
            return Async::Detail::MakeLifeCycleJob(expert->Resolve(key.LocalID, query, consumer, handler), expert);
        }

        // The operation is the message ID of the operation's name, which is looked up and put into
        // the general text along with the protocol. The refusal arrives through the handler, like
        // any other job result, instead of being thrown.
        boost::shared_ptr<Async::Job> ExpertBasedProvider::Unsupported(
            std::uint64_t lineTag, std::uint32_t operation, Async::ActionHandler& handler) const
        {
            const Common::WString text =
                Core::FormatTwoArguments(Common::GetMessageString(Common::Msg::HumanUnsupportedOperation),
                    Common::GetMessageString(operation), m_protocol);
            return Async::CompleteWithError(handler, Common::Error(lineTag, Zel::kCreationFailedCode, text.c_str()));
        }

        // The consumer is not called and the subscription is left untouched; the handler alone
        // learns the outcome.
        boost::shared_ptr<Async::Job> ExpertBasedProvider::SubscribeOnItem(const Zel::ItemKey&,
            const boost::shared_ptr<const Por::View::Unit>&, Zel::ItemConsumer&,
            std::auto_ptr<Zel::ItemUpdateSubscription>&, Async::ActionHandler& handler) const
        {
            return Unsupported(kSubscribeOnItemTag, Common::Msg::SubscribeOnItemOperationName, handler);
        }

        boost::shared_ptr<Async::Job> ExpertBasedProvider::FindChild(const Zel::ItemKey&, const Zel::ItemName&,
            const boost::shared_ptr<const Por::View::Unit>&, Zel::ItemConsumer&, Async::ActionHandler& handler) const
        {
            return Unsupported(kFindChildTag, Common::Msg::FindChildOperationName, handler);
        }

        boost::shared_ptr<Async::Job> ExpertBasedProvider::ReportChildren(const Zel::ItemKey&,
            const boost::shared_ptr<const Por::View::Unit>&, Zel::ItemConsumer&, Async::ActionHandler& handler) const
        {
            return Unsupported(kReportChildrenTag, Common::Msg::ReportChildrenOperationName, handler);
        }

        boost::shared_ptr<Async::Job> ExpertBasedProvider::SubscribeOnChildren(const Zel::ItemKey&,
            const boost::shared_ptr<const Por::View::Unit>&, Zel::ItemConsumer&,
            std::auto_ptr<Zel::ItemUpdateSubscription>&, Async::ActionHandler& handler) const
        {
            return Unsupported(kSubscribeOnChildrenTag, Common::Msg::SubscribeOnChildrenOperationName, handler);
        }
    }
}
