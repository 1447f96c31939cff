/*
 * Serves the disks, disk groups, volumes and free space of virtual machines as items, from one
 * browse per machine that is kept until it has gone unused for the time to live. A request takes
 * the machine id from its key, then runs a two-step job: the first step finds or builds that
 * machine's provider in a shared cache, the second calls the same operation on it. A sweeper
 * thread drops idle machines and shares the cache's map with the requests under one mutex.
 * Destroying the outer provider stops and joins that thread before it empties the cache.
 */
#include "providers/disks/DiskItemProvider.h"

#include "async/Completion.h"
#include "async/ExecuteWork.h"
#include "async/StepComposition.h"
#include "async/HeldJob.h"
#include "async/Work.h"
#include "common/AsyncService.h"
#include "common/MakeShared.h"
#include "common/Md5.h"
#include "common/Mutex.h"
#include "common/SystemClock.h"
#include "common/Thread.h"
#include "items/ClientCalls.h"
#include "items/ForwardingItemProvider.h"
#include "items/ItemProviderAddOnBase.h"
#include "items/human/ResolutionTraits.h"
#include "updates/RestrainedItemSet.h"
#include "updates/SelfReferencedItemProvider.h"
#include "updates/UpdateNotifier.h"
#include "updates/UpdateRecords.h"

#include <boost/enable_shared_from_this.hpp>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            typedef boost::shared_ptr<Zel::ItemProvider> ProviderHandle;
            typedef boost::shared_ptr<const Por::View::Unit> QueryHandle;

            // Counts whole seconds on the monotonic clock, so setting the system time neither
            // expires an entry nor prolongs it. Dropping the fraction cannot expire an entry
            // early: with a time to live of 60, a use at 100.9 is stored as 100 and the entry goes
            // once the clock reads 161, at least 60.1 seconds later.
            class MonotonicCacheClock : public CacheClock
            {
            public:
                std::int64_t Now() override
                {
                    timespec now = {};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    return static_cast<std::int64_t>(now.tv_sec);
                }

                // True means that the stop event ended the wait, false that the time ran out; the
                // sweep loop relies on this to tell when to leave. A negative number of seconds is
                // taken as zero.
                bool WaitFor(Common::WaitableEvent& stop, std::int64_t seconds) override
                {
                    // All ones would wait without limit.
                    const std::int64_t longest = 0xFFFFFFFEULL / 1000U;
                    // The limit is 4294967 seconds, about 49 days, which gives 4294967000
                    // milliseconds and still fits 32 bits. A longer request therefore returns
                    // early; the sweeper copes, since it then finds nothing expired and waits
                    // again.
                    const std::int64_t bounded = std::min(std::max<std::int64_t>(seconds, 0), longest);
                    return stop.Wait(static_cast<std::uint32_t>(bounded * 1000));
                }
            };

            // Takes the extensions over; an empty pointer is allowed and gives a type without any.
            // The release and rewrap turn the construction unit into the view unit that the item
            // type's constructor takes.
            boost::shared_ptr<const Zel::ItemType> MakeType(const std::string& id,
                const std::vector<std::string>& parents, std::auto_ptr<Por::Construction::Unit> extensions)
            {
                return boost::shared_ptr<const Zel::ItemType>(
                    new Zel::ItemType(id, false, parents, std::auto_ptr<Por::View::Unit>(extensions.release())));
            }

            // In the order the provider reports them.
            std::vector<boost::shared_ptr<const Zel::ItemType>> ProvidedTypes(const DiskItemTypes& types)
            {
                // Disks and disk groups stand before volumes and free space, which name them as
                // parents. Both the type report and the registration with a machine's engine
                // follow this order.
                return {types.Disk, types.DiskGroup, types.Volume, types.FreeSpace};
            }

            // Browses once while it is built and serves what it stored from
            // then on; its items never change.
            class CertainParentDiskItemProvider : public Zel::ForwardingItemProvider
            {
            public:
                // Blocks for the whole browse and throws when a registration or the browse fails,
                // so a half-filled provider is never handed out. The initialisers run in the order
                // of the members' declaration: the engine must exist before the notifier reference
                // is taken from it, and the body runs Build only when every member is ready.
                CertainParentDiskItemProvider(const Common::WString& machineLocalId, const DiskItemTypes& types,
                    const boost::shared_ptr<DiskBrowser>& browser, Por::Construction::UnitFactory& factory)
                    : m_machineLocalId(machineLocalId),
                      m_browser(browser),
                      m_engine(RestrainedItemSetProvider::CreateEngine<VersionedUpdateNotifier>(factory)),
                      m_notifier(m_engine->GetUpdateNotifier()),
                      m_context{&factory, machineLocalId, types},
                      m_version(0)
                {
                    Build();
                }

            private:
                boost::shared_ptr<Zel::ItemProvider> Target() const override { return m_engine->GetItemProvider(); }

                void Build()
                {
                    // The types are registered before the first item of any of them is sent to the
                    // notifier.
                    for (const boost::shared_ptr<const Zel::ItemType>& type : ProvidedTypes(m_context.Types))
                        Common::ThrowIfError(m_engine->RegisterItemType(*type));

                    boost::shared_ptr<DiskLayout> layout;
                    DiskObjectNameList names;
                    Common::ThrowIfError(m_browser->Browse(m_machineLocalId, layout, names));
                    DiskItemList items;
                    // A browse may succeed and still leave the layout null. The machine then gets
                    // a valid provider with no items, which is cached like any other until it
                    // expires.
                    if (layout)
                        BuildDiskItems(m_context, *layout, names, items);

                    // Build runs inside the constructor, so no other thread competes for this
                    // lock. It is held over the whole loop, and all items of the browse carry the
                    // same version, 1.
                    Common::MutexLock lock(m_mutex);
                    m_version = 1U;
                    for (const boost::shared_ptr<Zel::Item>& item : items)
                    {
                        const Common::Guid objectId = MakeDiskItemObjectId(item->Key().LocalID);
                        // The list shares its items, and a shared pointer cannot give its object
                        // up to an auto_ptr, so the update is built from a clone.
                        std::auto_ptr<Zel::Item> clone = item->Clone();
                        const ConsolidateItem update(objectId, clone, *m_context.Factory);
                        m_notifier.Notify(update, m_version);
                    }
                }

                const Common::WString m_machineLocalId;
                const boost::shared_ptr<DiskBrowser> m_browser;
                // Owns the item set and the notifier that m_notifier refers to, so it has to stay
                // declared before that reference.
                const std::auto_ptr<RestrainedItemSetProvider::EngineTemplate<VersionedUpdateNotifier>> m_engine;
                VersionedUpdateNotifier& m_notifier;
                const DiskBuildContext m_context;
                // Serialises the writes into the item set and numbers them.
                Common::Mutex m_mutex;
                std::uint32_t m_version VQA_GUARDED_BY(m_mutex);
            };

            // One machine's provider, made by the first request that finds it
            // empty.
            struct ItemProviderHolder
            {
                // Held while the provider is being made. Requests for the same machine wait here
                // and then find it ready, while those for other machines have holders of their own
                // and go on in parallel.
                Common::Mutex mutex;
                ProviderHandle provider VQA_GUARDED_BY(mutex);
            };

            // What the disk item provider shares with its requests and its
            // sweeper; a request holds it until it has completed.
            class DiskProviderCache : public boost::enable_shared_from_this<DiskProviderCache>
            {
            public:
                DiskProviderCache(const DiskItemTypes& types, const boost::shared_ptr<DiskBrowser>& browser,
                    Por::Construction::UnitFactory& factory, Async::Service* service,
                    const boost::shared_ptr<CacheClock>& clock, std::int64_t timeToLive)
                    : m_types(types),
                      m_browser(browser),
                      m_factory(&factory),
                      m_service(service),
                      m_clock(clock),
                      m_timeToLive(timeToLive),
                      m_stop(false, false)
                {
                }

                // The types are fixed at construction, so requests read them through this
                // reference without taking the mutex.
                const DiskItemTypes& GetTypes() const { return m_types; }

                // Blocking: finds or creates the machine's provider.
                Common::Error GetProvider(const Zel::ItemID& machineLocalId, ProviderHandle& provider);
                // The lookup writes into the slot, which it shares: a host
                // may run the work after the job waiting for it has gone.
                boost::shared_ptr<Async::Job> GetProviderAsync(const Zel::ItemID& machineLocalId,
                    const boost::shared_ptr<ProviderHandle>& provider, Async::ActionHandler& handler);

                void SweepCache();
                void StopSweeping() { m_stop.Set(); }
                // The machines' providers that no request holds go at once.
                void Clear();

            private:
                // One machine's place in the cache. The holder is shared, so erasing the entry
                // does not pull it away from a request that has already copied it. The last use is
                // in seconds of m_clock and is set when a request looks the machine up, not when
                // it ends, so a long request can outlive its entry.
                struct Entry
                {
                    boost::shared_ptr<ItemProviderHolder> holder;
                    std::int64_t lastUse;
                };
                typedef std::map<Zel::ItemID, Entry> EntryMap;

                // The work of one lookup; it holds the cache while it waits to run.
                struct ProviderLookup
                {
                    // The result goes into the shared slot and the error is returned to whoever
                    // runs the work.
                    Common::Error operator()() const { return cache->GetProvider(machineLocalId, *provider); }

                    boost::shared_ptr<DiskProviderCache> cache;
                    Zel::ItemID machineLocalId;
                    boost::shared_ptr<ProviderHandle> provider;
                };

                // From here to the time to live, the members are set once in the constructor and
                // read without the lock. The factory and the service are plain pointers that the
                // cache does not own, so both must outlive it and the requests that still hold it.
                const DiskItemTypes m_types;
                const boost::shared_ptr<DiskBrowser> m_browser;
                Por::Construction::UnitFactory* const m_factory;
                Async::Service* const m_service;
                const boost::shared_ptr<CacheClock> m_clock;
                const std::int64_t m_timeToLive;
                // Held for one lookup or insert, or one sweep; never while a
                // provider is made, and never with a holder's mutex.
                Common::Mutex m_mutex;
                EntryMap m_entries VQA_GUARDED_BY(m_mutex);
                Common::WaitableEvent m_stop;
            };

            Common::Error DiskProviderCache::GetProvider(const Zel::ItemID& machineLocalId, ProviderHandle& provider)
            {
                // The lambda returns nothing, so a failure leaves it as an exception. In that case
                // the caller's handle is not assigned and the holder stays empty: the entry
                // remains in the map, and the next request for the machine browses again.
                return Zel::CatchCreationFailure([&] {
                    const std::int64_t now = m_clock->Now();
                    // A sweep that drops the entry meanwhile leaves this
                    // holder to the request alone.
                    boost::shared_ptr<ItemProviderHolder> holder;
                    {
                        Common::MutexLock lock(m_mutex);
                        // A machine not seen before gets an entry with a null holder here, which
                        // the next lines fill. The last use is renewed before the provider is
                        // looked at, so the sweeper does not take the entry as idle while a slow
                        // browse is running, unless that alone exceeds the time to live.
                        Entry& entry = m_entries[machineLocalId];
                        if (!entry.holder)
                            entry.holder.reset(new ItemProviderHolder);
                        entry.lastUse = now;
                        holder = entry.holder;
                    }
                    // The map's mutex was released at the end of the block above. Browsing under
                    // it would hold up requests for every other machine and the sweeper too.
                    Common::MutexLock lock(holder->mutex);
                    if (!holder->provider)
                    {
                        const ProviderHandle created =
                            CreateCertainParentDiskItemProvider(machineLocalId, m_types, m_browser, *m_factory);
                        // The holder is filled only after both the machine's provider and its
                        // wrapper exist, so a non-null provider here is always complete.
                        holder->provider.reset(new SelfReferencedItemProvider(created));
                    }
                    provider = holder->provider;
                });
            }

            boost::shared_ptr<Async::Job> DiskProviderCache::GetProviderAsync(const Zel::ItemID& machineLocalId,
                const boost::shared_ptr<ProviderHandle>& provider, Async::ActionHandler& handler)
            {
                // The service given at construction wins over the process-wide one, which is asked
                // for at each request and may be null.
                Async::Service* const service = m_service ? m_service : Common::GetAsyncService();
                if (!service)
                {
                    // With no service the lookup runs on the calling thread and blocks it for a
                    // first browse. The slot has to be written before the handler is completed,
                    // because completion can lead straight on to the second step, which reads it.
                    // The null job tells the caller that nothing is left running.
                    const Common::Error result = GetProvider(machineLocalId, *provider);
                    handler.Complete(result);
                    return boost::shared_ptr<Async::Job>();
                }
                // Holds its own references to the cache and the slot, so the work stays valid if
                // the job or the provider that started it is gone before it runs. The initialisers
                // follow the order of ProviderLookup's members.
                const ProviderLookup lookup{shared_from_this(), machineLocalId, provider};
                std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<ProviderLookup>(lookup));
                return Async::ExecuteWork(*service, work, handler);
            }

            // Runs on the sweeper thread until the stop event is set. New entries need not wake
            // it: they are used later than the oldest one the wait was computed from, so they
            // cannot expire before it. An entry used again meanwhile only makes one sweep find
            // less to drop.
            void DiskProviderCache::SweepCache()
            {
                std::int64_t wait = m_timeToLive;
                while (!m_clock->WaitFor(m_stop, wait))
                {
                    const std::int64_t now = m_clock->Now();
                    // Starting from now means that an empty map, or one whose entries were all
                    // dropped, gives a wait of one full time to live.
                    std::int64_t oldest = now;
                    std::vector<boost::shared_ptr<ItemProviderHolder>> expired;
                    {
                        Common::MutexLock lock(m_mutex);
                        for (EntryMap::iterator entry = m_entries.begin(); entry != m_entries.end();)
                        {
                            // An entry goes only when it is older than the time to live. With 60
                            // seconds and a last use at 100, it stays at 160 and goes at 161. The
                            // saturating sum keeps a very large time to live from wrapping round
                            // and expiring everything at once.
                            if (now > Common::SaturatingAdd(entry->second.lastUse, m_timeToLive))
                            {
                                // The reference moves to the list before the erase, so erasing
                                // cannot destroy a provider while the mutex is held.
                                expired.push_back(entry->second.holder);
                                entry = m_entries.erase(entry);
                            }
                            else
                            {
                                oldest = std::min(oldest, entry->second.lastUse);
                                ++entry;
                            }
                        }
                    }
                    // A machine's provider waits for its store's writes as it
                    // goes: outside the lock, so requests are not held up.
                    expired.clear();
                    // At least a second: an entry exactly at its time to live
                    // goes at the next sweep, without a spin until then.
                    wait = std::max<std::int64_t>(1, Common::SaturatingAdd(oldest, m_timeToLive) - now);
                }
            }

            void DiskProviderCache::Clear()
            {
                // Declared outside the locked block, so the swapped-out entries are destroyed
                // after the mutex is released. Holders and providers that a running request still
                // refers to survive until that request lets go.
                EntryMap entries;
                {
                    Common::MutexLock lock(m_mutex);
                    entries.swap(m_entries);
                }
            }

            // The argument is the bare address of the cache and holds no reference. It stays valid
            // because DiskItemProvider joins this thread in its destructor, before its own
            // reference to the cache goes.
            std::uint32_t RunSweeper(std::uintptr_t argument)
            {
                reinterpret_cast<DiskProviderCache*>(argument)->SweepCache();
                return 0U;
            }

            // The bound item-provider operations, with every argument but the
            // provider and the handler.
            struct FourArgumentCall
            {
                // Fits ResolveItem and ReportChildren, which take the same arguments. The call
                // through the pointer is still virtual, so the machine's provider answers with its
                // own override.
                typedef boost::shared_ptr<Async::Job> (Zel::ItemProvider::*Method)(
                    const Zel::ItemKey&, const QueryHandle&, Zel::ItemConsumer&, Async::ActionHandler&) const;

                boost::shared_ptr<Async::Job> operator()(
                    const Zel::ItemProvider& provider, Async::ActionHandler& handler) const
                {
                    return (provider.*method)(key, query, *consumer, handler);
                }

                Method method;
                Zel::ItemKey key;
                QueryHandle query;
                // Only the address is kept, while the key and the query handle are copied. The
                // caller's consumer must therefore live until the request has completed.
                Zel::ItemConsumer* consumer;
            };

            struct SubscriptionCall
            {
                typedef boost::shared_ptr<Async::Job> (Zel::ItemProvider::*Method)(const Zel::ItemKey&,
                    const QueryHandle&, Zel::ItemConsumer&, std::auto_ptr<Zel::ItemUpdateSubscription>&,
                    Async::ActionHandler&) const;

                boost::shared_ptr<Async::Job> operator()(
                    const Zel::ItemProvider& provider, Async::ActionHandler& handler) const
                {
                    return (provider.*method)(key, query, *consumer, *subscription, handler);
                }

                Method method;
                Zel::ItemKey key;
                QueryHandle query;
                Zel::ItemConsumer* consumer;
                // Points at the caller's own variable, which the forwarded call fills, perhaps
                // long after SubscribeOnItem or SubscribeOnChildren has returned. It must live as
                // long as the consumer.
                std::auto_ptr<Zel::ItemUpdateSubscription>* subscription;
            };

            struct ChildNameCall
            {
                boost::shared_ptr<Async::Job> operator()(
                    const Zel::ItemProvider& provider, Async::ActionHandler& handler) const
                {
                    return provider.FindChild(key, name, query, *consumer, handler);
                }

                Zel::ItemKey key;
                Zel::ItemName name;
                QueryHandle query;
                Zel::ItemConsumer* consumer;
            };

            // Finds the machine's provider, then calls the operation on it;
            // a failed lookup forwards nothing. Held until its running step
            // has completed (Async::HeldJob).
            template <class Call>
            class ItemProviderMethodJob : public Async::BaseMethodComposition<ItemProviderMethodJob<Call>>
            {
            public:
                typedef Async::BaseMethodComposition<ItemProviderMethodJob<Call>> Composition;
                typedef typename Composition::Descriptor Descriptor;

                ItemProviderMethodJob(const Call& call, const boost::shared_ptr<DiskProviderCache>& cache,
                    const Zel::ItemID& machineLocalId)
                    : m_call(call),
                      m_cache(cache),
                      m_machineLocalId(machineLocalId),
                      m_provider(Common::MakeShared<ProviderHandle>())
                {
                }

                static boost::shared_ptr<Async::Job> Start(const Call& call,
                    const boost::shared_ptr<DiskProviderCache>& cache, const Zel::ItemID& machineLocalId,
                    Async::ActionHandler& client)
                {
                    // The static Start of this class hides the one it inherits, so the lambda has
                    // to name Composition to reach the step sequence. The arguments after the
                    // lambda are those of the job's constructor.
                    return Async::HeldJob::Start<ItemProviderMethodJob>(
                        client,
                        [](const boost::shared_ptr<ItemProviderMethodJob>& job, Async::ActionHandler& relay) {
                            // No owner: the lookup's or the forwarded call's error is the request's.
                            job->Composition::Start(relay, nullptr);
                            return job;
                        },
                        call, cache, machineLocalId);
                }

                boost::shared_ptr<Async::Job> FirstStep(Async::ActionHandler& handler) override
                {
                    return m_cache->GetProviderAsync(m_machineLocalId, m_provider, handler);
                }
                boost::shared_ptr<Async::Job> SecondStep(Async::ActionHandler& handler) override
                {
                    // The first star reaches the handle in the slot, the second the provider
                    // itself. This would be a null dereference before a successful lookup, so the
                    // step must run only after one. The job's slot keeps the provider alive during
                    // the call even if the sweeper drops the entry.
                    return m_call(**m_provider, handler);
                }
                Descriptor SecondDescriptor() override
                {
                    return Descriptor(&ItemProviderMethodJob::SecondStep, nullptr);
                }

            private:
                const Call m_call;
                const boost::shared_ptr<DiskProviderCache> m_cache;
                const Zel::ItemID m_machineLocalId;
                const boost::shared_ptr<ProviderHandle> m_provider;
            };

            class DiskItemProvider : public Zel::ItemProvider
            {
            public:
                // Starts the sweeper at once. It gets the address of the cache, which m_cache
                // already owns by then.
                explicit DiskItemProvider(const boost::shared_ptr<DiskProviderCache>& cache)
                    : m_cache(cache), m_sweeper(RunSweeper, reinterpret_cast<std::uintptr_t>(cache.get()))
                {
                }

                // Requests still running keep the cache; what they create
                // goes with them.
                ~DiskItemProvider() override
                {
                    // The order matters: without the stop the join would not return, and only
                    // after the join is the sweeper sure to have finished with the cache.
                    m_cache->StopSweeping();
                    m_sweeper.Join();
                    m_cache->Clear();
                }

                // All four, whatever the processor answers; this cannot fail.
                boost::shared_ptr<Async::Job> ReportProvidedTypes(
                    Zel::ItemTypeProcessor& processor, Async::ActionHandler& handler) const override
                {
                    for (const boost::shared_ptr<const Zel::ItemType>& type : ProvidedTypes(m_cache->GetTypes()))
                        Zel::CallClient(u"Process", [&]() { return processor.Process(type); });
                    Async::CompleteWithSuccess(handler);
                    return boost::shared_ptr<Async::Job>();
                }
                boost::shared_ptr<Async::Job> ResolveItem(const Zel::ItemKey& key, const QueryHandle& query,
                    Zel::ItemConsumer& consumer, Async::ActionHandler& handler) const override
                {
                    // The key serves twice: Forward reads the machine from it, and the copy in the
                    // call is passed on unchanged to that machine's provider.
                    return Forward(
                        key, FourArgumentCall{&Zel::ItemProvider::ResolveItem, key, query, &consumer}, handler);
                }
                boost::shared_ptr<Async::Job> SubscribeOnItem(const Zel::ItemKey& key, const QueryHandle& query,
                    Zel::ItemConsumer& consumer, std::auto_ptr<Zel::ItemUpdateSubscription>& subscription,
                    Async::ActionHandler& handler) const override
                {
                    return Forward(key,
                        SubscriptionCall{&Zel::ItemProvider::SubscribeOnItem, key, query, &consumer, &subscription},
                        handler);
                }
                boost::shared_ptr<Async::Job> FindChild(const Zel::ItemKey& parent, const Zel::ItemName& name,
                    const QueryHandle& query, Zel::ItemConsumer& consumer, Async::ActionHandler& handler) const override
                {
                    // The machine is taken from the parent's key, since a child is known here only
                    // by its name.
                    return Forward(parent, ChildNameCall{parent, name, query, &consumer}, handler);
                }
                boost::shared_ptr<Async::Job> ReportChildren(const Zel::ItemKey& parent, const QueryHandle& query,
                    Zel::ItemConsumer& consumer, Async::ActionHandler& handler) const override
                {
                    return Forward(parent,
                        FourArgumentCall{&Zel::ItemProvider::ReportChildren, parent, query, &consumer}, handler);
                }
                boost::shared_ptr<Async::Job> SubscribeOnChildren(const Zel::ItemKey& parent, const QueryHandle& query,
                    Zel::ItemConsumer& consumer, std::auto_ptr<Zel::ItemUpdateSubscription>& subscription,
                    Async::ActionHandler& handler) const override
                {
                    return Forward(parent,
                        SubscriptionCall{
                            &Zel::ItemProvider::SubscribeOnChildren, parent, query, &consumer, &subscription},
                        handler);
                }

            private:
                // A key whose machine part does not decode reaches no
                // machine: the request fails, and nothing is cached.
                template <class Call>
                boost::shared_ptr<Async::Job> Forward(
                    const Zel::ItemKey& key, const Call& call, Async::ActionHandler& handler) const
                {
                    Zel::ItemID machineLocalId;
                    // The decoding reports a bad key by throwing. Catching it here turns it into
                    // an ordinary completion through the handler, so the caller sees the failure
                    // where it sees the others.
                    try
                    {
                        machineLocalId = GetMachineLocalId(m_cache->GetTypes(), key);
                    }
                    catch (const Common::Error& error)
                    {
                        return Async::CompleteWithError(handler, error);
                    }
                    return ItemProviderMethodJob<Call>::Start(call, m_cache, machineLocalId, handler);
                }

                const boost::shared_ptr<DiskProviderCache> m_cache;
                // Has to stay after m_cache: members are built in the order of declaration, so the
                // thread starts when the reference to the cache is already held.
                Common::Thread m_sweeper;
            };
        }

        // Disks and disk groups sit under the machine, volumes and free space under either of
        // those two. Only disks and volumes carry extensions with an alternative name and resolve
        // roots; the other two types get an empty pointer.
        DiskItemTypes MakeDiskItemTypes(const DiskTypeIds& ids, Por::Construction::UnitFactory& factory)
        {
            const std::vector<std::string> underMachine(1, ids.MachineTypeId);
            const std::vector<std::string> underDisks{ids.DiskTypeId, ids.DiskGroupTypeId};

            std::auto_ptr<Por::Construction::Unit> diskExtensions = factory.CreateComposite();
            Human::SetTypeAlternativeNames(*diskExtensions, Human::WideStringList(1, u"vm_disk"), factory);
            Human::SetResolveRoots(*diskExtensions, underMachine, factory);

            std::auto_ptr<Por::Construction::Unit> volumeExtensions = factory.CreateComposite();
            Human::SetTypeAlternativeNames(*volumeExtensions, Human::WideStringList(1, u"vm_volume"), factory);
            // The machine is the resolve root although volumes are not its direct children; the
            // disks and disk groups in between are given as the shadow layer.
            Human::SetResolveRoots(*volumeExtensions, underMachine, factory);
            Human::SetResolveShadowLayer(*volumeExtensions, underDisks, factory);

            DiskItemTypes types;
            types.MachineTypeId = ids.MachineTypeId;
            // Passing the auto_ptr by value empties the local one, so the extensions must be
            // complete by now and cannot be used afterwards.
            types.Disk = MakeType(ids.DiskTypeId, underMachine, diskExtensions);
            types.Volume = MakeType(ids.VolumeTypeId, underDisks, volumeExtensions);
            types.FreeSpace = MakeType(ids.FreeSpaceTypeId, underDisks, std::auto_ptr<Por::Construction::Unit>());
            types.DiskGroup = MakeType(ids.DiskGroupTypeId, underMachine, std::auto_ptr<Por::Construction::Unit>());
            return types;
        }

        boost::shared_ptr<CacheClock> GetMonotonicCacheClock()
        {
            // Built by the first call, which the language makes thread-safe for a local static.
            // The clock has no state of its own, so all caches can share it.
            static const boost::shared_ptr<CacheClock> clock(new MonotonicCacheClock);
            return clock;
        }

        // Derives the object id from the local id alone, so the same item gets the same id at each
        // browse, and two items with equal local ids would share one. The text is hashed with MD5
        // as 16-bit units, low byte first whatever the host's byte order: "vda" gives the bytes 76
        // 00 64 00 61 00.
        Common::Guid MakeDiskItemObjectId(const Common::WString& localId)
        {
            std::vector<std::uint8_t> bytes;
            bytes.reserve(localId.size() * 2U);
            for (const Common::WChar unit : localId)
            {
                bytes.push_back(static_cast<std::uint8_t>(unit & 0xFFU));
                bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
            }
            Common::Md5 md5;
            md5.Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            std::uint8_t digest[16];
            md5.Final(digest);
            Common::Guid id;
            // Copies the digest as raw bytes, so the Guid must be no larger than its 16 bytes.
            std::memcpy(&id, digest, sizeof id);
            return id;
        }

        boost::shared_ptr<Zel::ItemProvider> CreateCertainParentDiskItemProvider(const Common::WString& machineLocalId,
            const DiskItemTypes& types, const boost::shared_ptr<DiskBrowser>& browser,
            Por::Construction::UnitFactory& factory)
        {
            return ProviderHandle(new CertainParentDiskItemProvider(machineLocalId, types, browser, factory));
        }

        // Uses the shared monotonic clock and the default time to live. The service may be null;
        // lookups then use the process-wide one or, failing that, run on the caller's thread.
        std::auto_ptr<Zel::ItemProvider> CreateDiskItemProvider(const DiskItemTypes& types,
            const boost::shared_ptr<DiskBrowser>& browser, Por::Construction::UnitFactory& factory,
            Async::Service* service)
        {
            return CreateDiskItemProvider(
                types, browser, factory, service, GetMonotonicCacheClock(), kDiskProviderTimeToLive);
        }

        std::auto_ptr<Zel::ItemProvider> CreateDiskItemProvider(const DiskItemTypes& types,
            const boost::shared_ptr<DiskBrowser>& browser, Por::Construction::UnitFactory& factory,
            Async::Service* service, const boost::shared_ptr<CacheClock>& clock, std::int64_t timeToLive)
        {
            // The cache must be owned by a shared_ptr before the first request, because
            // GetProviderAsync calls shared_from_this. The local reference ends here, leaving the
            // provider and its running requests as the owners.
            const boost::shared_ptr<DiskProviderCache> cache(
                new DiskProviderCache(types, browser, factory, service, clock, timeToLive));
            return std::auto_ptr<Zel::ItemProvider>(new DiskItemProvider(cache));
        }
    }
}
