/*
 * Mirrors the module's strong references in the tracked-reference library and takes its node list
 * apart at unload. A member reference adds itself under its own address; targets are set and read
 * through GCResetMember and GCResolveMember with a pointer to a local slot, and MemberCallback
 * moves shared pointers between such a slot and the member. The list lock guards unlinking and the
 * root state, the registration lock guards attaching, object ids and the deferred list. The
 * registration lock is taken while the list lock is held, so the reverse order could deadlock.
 */
#include "updates/TrackedReferences.h"

#include "common/MessageCatalogue.h"
#include "common/Mutex.h"
#include "common/Trace.h"

extern "C"
{
    // The tracked-reference library, which the module links.
    typedef void (*GCMemberCallback)(void* member, std::uint32_t operation, void* argument);

    std::uint32_t GCAttach(std::uint32_t argument);
    std::uint32_t GCAddObjectDebug(std::uint32_t handle, const void* idWord, const void* object);
    std::uint32_t GCAddMember(std::uint32_t handle, std::uint32_t argument, std::uint32_t owner, std::uint32_t flags,
        void* reference, GCMemberCallback callback);
    void GCResolveMember(std::uint32_t member, void* slot);
    void GCReleaseMember(std::uint32_t member);
    void GCResetMember(std::uint32_t member, std::uint32_t target, void* slot);
    void GCCleanup();
    void GCDetach(std::uint32_t handle);
}

namespace Processor
{
    namespace
    {
        const std::uint64_t kNullReferenceTag = 0x6B1E04D93A7C2F58ULL;

        const std::uint32_t kExchangeTarget = 1U;
        const std::uint32_t kNoTarget = 2U;
        const std::uint32_t kStrongReference = 3U;

        const std::uint32_t kRootCreated = 0U;
        const std::uint32_t kRootUnlinked = 1U;
        const std::uint32_t kRootDestroyed = 2U;

        // Constant-initialised and trivially destroyed, so they outlive
        // everything that runs at unload.
        std::atomic<std::uint32_t> g_libraryHandle(0U);
        std::uint32_t g_rootState = kRootCreated; // under the list lock
        DeferredDeletion* g_deferred = nullptr; // under the registration lock

        // Built by static initialisation, before the unload registration
        // below, so it is destroyed after the unload routine has run.
        Common::LightweightMutex g_registrationLock;

        // Never destroyed: the root's destruction and the unload routine take
        // it while the module goes.
        Common::LightweightMutex& GetListLock()
        {
            static Common::LightweightMutex* lock = new Common::LightweightMutex;
            return *lock;
        }

        // Evaluated as a constructor argument, so Attach has run before MemberReferenceBase reads
        // the library handle for GCAddMember. The null result becomes owner id 0.
        const TrackedObject* AttachedWithoutOwner()
        {
            Detail::Attach();
            return nullptr;
        }

        // The root list's head, built on first use; its destruction is
        // registered then, so it runs before the unload routine.
        class Root
        {
        public:
            Root() : m_reference(AttachedWithoutOwner(), kRootMemberFlags) {}
            ~Root()
            {
                // Has to come before the state turns 2, because UnlinkAll walks the list in state
                // 0 only. It takes the list lock itself, so it cannot move into the block below.
                UnlinkAll();
                {
                    const Common::LightweightMutexLock lock(GetListLock());
                    g_rootState = kRootDestroyed;
                }
                // Reset tests the member handle but not the library's, so a detached library is
                // ruled out here. Release makes that test itself and zeroes the handle, which
                // leaves the base destructor no call to make.
                if (g_libraryHandle.load() != 0U)
                    m_reference.Reset(nullptr);
                m_reference.Release();
            }
            Root(const Root&) = delete;
            Root& operator=(const Root&) = delete;

            MemberReference<Node>& Get() { return m_reference; }

        private:
            MemberReference<Node> m_reference;
        };

        // The root's storage outlives its destruction only as a name: once
        // the state is 2 nothing touches it.
        MemberReference<Node>& EnsureRoot()
        {
            static Root root;
            return root.Get();
        }

        // Runs the unload routine when the module goes.
        struct UnloadRegistration
        {
            UnloadRegistration() = default;
            ~UnloadRegistration() { Detail::Unload(); }
        };

        const UnloadRegistration g_unload;
    }

    struct DeferredList
    {
        static void Add(DeferredDeletion* object)
        {
            const Common::LightweightMutexLock lock(g_registrationLock);
            object->m_next = g_deferred;
            g_deferred = object;
        }

        static void DeleteAll()
        {
            DeferredDeletion* object;
            {
                // The chain is taken over under the lock and deleted without it, so a destructor
                // that takes the registration lock does not block. Objects added as A, B, C are
                // deleted as C, B, A.
                const Common::LightweightMutexLock lock(g_registrationLock);
                object = g_deferred;
                g_deferred = nullptr;
            }
            while (object)
            {
                DeferredDeletion* const next = object->m_next;
                delete object;
                object = next;
            }
        }
    };

    Error::Error(const Common::Error& error) : Common::Error(error) {}

    void ThrowNullReference()
    {
        throw Error(Common::Error(
            kNullReferenceTag, kNullReferenceCode, Common::GetMessageText(Common::Msg::ProcessorNullReference)));
    }

    TrackedObject::TrackedObject() : m_objectId(0U) {}

    TrackedObject::~TrackedObject() {}

    std::uint32_t GetObjectIdOnDemand(const TrackedObject* object)
    {
        if (!object)
            return 0U;
        // The second load, under the lock, catches a thread that registered the object in between.
        // An id of 0 from the library is stored as is, so the next call tries again.
        std::uint32_t id = object->m_objectId.load(std::memory_order_acquire);
        if (id)
            return id;
        const Common::LightweightMutexLock lock(g_registrationLock);
        id = object->m_objectId.load(std::memory_order_acquire);
        if (!id)
        {
            id = GCAddObjectDebug(g_libraryHandle.load(), &object->m_objectId, object);
            object->m_objectId.store(id, std::memory_order_release);
        }
        return id;
    }

    MemberReferenceBase::MemberReferenceBase(const TrackedObject* owner, std::uint32_t flags)
        : m_handle(GCAddMember(g_libraryHandle.load(), 0U, GetObjectIdOnDemand(owner), flags, this, &MemberCallback))
    {
    }

    MemberReferenceBase::~MemberReferenceBase()
    {
        if (m_handle == 0U || g_libraryHandle.load() == 0U)
            return;
        // The target is dropped while the handle is still there, as Release zeroes it and
        // ResetTarget ignores a zero handle.
        ResetTarget(StrongReference());
        Release();
    }

    void MemberReferenceBase::MemberCallback(void* member, std::uint32_t operation, void* argument)
    {
        MemberReferenceBase& self = *static_cast<MemberReferenceBase*>(member);
        StrongReference* const slot = static_cast<StrongReference*>(argument);
        switch (operation)
        {
            case kExchangeTarget:
                // The caller's slot takes the old target, so that it is released
                // outside the library.
                if (slot)
                    self.m_target.swap(*slot);
                else
                    self.m_target.reset();
                break;
            // With old target X and slot Y, the swap leaves X in the slot and Y in the member, and
            // the reset then lets go of Y.
            case kNoTarget:
                if (slot)
                    self.m_target.swap(*slot);
                self.m_target.reset();
                break;
            case kStrongReference:
                if (slot)
                    *slot = self.m_target;
                break;
            default:
                break;
        }
    }

    StrongReference MemberReferenceBase::ResolveTarget() const
    {
        StrongReference slot;
        if (m_handle)
            GCResolveMember(m_handle, &slot);
        return slot;
    }

    void MemberReferenceBase::ResetTarget(const StrongReference& target)
    {
        // Without a handle the target is not kept, not even locally.
        if (!m_handle)
            return;
        // The library gets a slot it can write to. After an exchange it holds the previous target,
        // released when this returns.
        StrongReference slot = target;
        GCResetMember(m_handle, GetObjectIdOnDemand(target.get()), &slot);
    }

    void MemberReferenceBase::Release()
    {
        if (m_handle && g_libraryHandle.load() != 0U)
            GCReleaseMember(m_handle);
        m_handle = 0U;
    }

    Node::Node() : m_previous(this, kNodeMemberFlags), m_next(this, kNodeMemberFlags) {}

    // Joins the two neighbours past the node. From A, B, C, unlinking B sets C's previous to A and
    // A's next to C and leaves the root alone; unlinking A, which has no previous, clears B's
    // previous and moves the root to B. The caller has to keep the node alive, as clearing links
    // may drop other references to it.
    void Unlink(Node& node)
    {
        const Common::LightweightMutexLock lock(GetListLock());
        std::shared_ptr<Node> previous = node.Previous().Resolve();
        std::shared_ptr<Node> next = node.Next().Resolve();
        // A node linked to itself has no neighbour; keeping it would point
        // the root at the node for ever.
        if (previous.get() == &node)
            previous.reset();
        if (next.get() == &node)
            next.reset();
        node.Previous().Reset(nullptr);
        node.Next().Reset(nullptr);
        if (next)
            next->Previous().Reset(previous);
        if (previous)
        {
            previous->Next().Reset(next);
            return;
        }
        MemberReference<Node>& root = EnsureRoot();
        while (g_rootState == kRootCreated && root.Resolve().get() == &node)
            root.Reset(next);
    }

    void UnlinkAll()
    {
        Common::LightweightMutexLock lock(GetListLock());
        MemberReference<Node>& root = EnsureRoot();
        if (g_rootState != kRootCreated)
            return;
        // Resolves the root afresh each time, because Unlink moves it on. The local pointer keeps
        // the node alive meanwhile, and the lock is dropped since Unlink takes it; the state may
        // have changed by the relock.
        for (std::shared_ptr<Node> node = root.Resolve(); node; node = root.Resolve())
        {
            lock.Unlock();
            Unlink(*node);
            lock.Lock();
            if (g_rootState != kRootCreated)
                return;
        }
        g_rootState = kRootUnlinked;
    }

    DeferredDeletion::DeferredDeletion() : m_next(nullptr) {}

    DeferredDeletion::~DeferredDeletion() {}

    namespace Detail
    {
        void Attach()
        {
            // Tested again under the lock, so two threads that attach at once do not both call
            // GCAttach. A result of 0 leaves a later call to try again.
            if (g_libraryHandle.load() != 0U)
                return;
            const Common::LightweightMutexLock lock(g_registrationLock);
            if (g_libraryHandle.load() == 0U)
                g_libraryHandle.store(GCAttach(0U));
        }

        std::uint32_t GetLibraryHandle() { return g_libraryHandle.load(); }

        MemberReference<Node>& GetRoot()
        {
            const Common::LightweightMutexLock lock(GetListLock());
            return EnsureRoot();
        }

        std::uint32_t GetRootState()
        {
            const Common::LightweightMutexLock lock(GetListLock());
            return g_rootState;
        }

        void Unload()
        {
            const std::uint32_t handle = g_libraryHandle.load();
            if (handle != 0U)
            {
                Common::SetTraceLevel(kUnloadTraceLevel);
                // The list is taken apart before the library is detached, and the handle turns 0
                // after that. Member references destroyed with the deferred objects then find it 0
                // and make no library call.
                UnlinkAll();
                GCCleanup();
                GCDetach(handle);
                g_libraryHandle.store(0U);
            }
            DeferredList::DeleteAll();
        }

        void DeferDeletion(DeferredDeletion* object)
        {
            if (object)
                DeferredList::Add(object);
        }
    }
}
