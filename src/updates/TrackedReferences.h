#pragma once

#include "common/Error.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The module's side of the tracked-reference library libgc.so: member
// references between registered objects, the root list of tracked nodes and
// the cleanup at unload. Nothing in the module attaches the library, so the
// unload routine normally calls none of it.
namespace Processor
{
    // The error of a member reference dereferenced without a target.
    class Error : public Common::Error
    {
    public:
        explicit Error(const Common::Error& error);
    };

    const std::uint32_t kNullReferenceCode = 0x10001U;

    // The flags the root's member is added with.
    const std::uint32_t kRootMemberFlags = 5U;
    // The flags of a node's previous and next references.
    const std::uint32_t kNodeMemberFlags = 0U;
    // The trace threshold the unload routine sets before it walks the list.
    const std::int32_t kUnloadTraceLevel = 6;

    // An object the library knows by an id, registered on first use as an
    // owner or a target.
    class TrackedObject
    {
    public:
        virtual ~TrackedObject();
        TrackedObject(const TrackedObject&) = delete;
        TrackedObject& operator=(const TrackedObject&) = delete;

        // 0 while the object is not registered.
        std::uint32_t GetObjectId() const { return m_objectId.load(std::memory_order_acquire); }

    protected:
        TrackedObject();

    private:
        friend std::uint32_t GetObjectIdOnDemand(const TrackedObject* object);

        mutable std::atomic<std::uint32_t> m_objectId;
    };

    typedef std::shared_ptr<TrackedObject> StrongReference;

    // 0 for no object; registers the object with the library when its id is
    // still 0.
    std::uint32_t GetObjectIdOnDemand(const TrackedObject* object);

    // Wraps one member handle of the library and the strong reference to the
    // target that the library keeps current through the member callback. The
    // library knows it by its address, so it is neither copied nor moved.
    class MemberReferenceBase
    {
    public:
        MemberReferenceBase(const MemberReferenceBase&) = delete;
        MemberReferenceBase& operator=(const MemberReferenceBase&) = delete;

        std::uint32_t GetHandle() const { return m_handle; }

        // The callback the library calls with this reference.
        static void MemberCallback(void* member, std::uint32_t operation, void* argument);

    protected:
        // Adds the member to the library.
        MemberReferenceBase(const TrackedObject* owner, std::uint32_t flags);
        // Resets the member to no target and releases it, unless the library
        // was detached in the meantime: its member handles went with it.
        ~MemberReferenceBase();

        StrongReference ResolveTarget() const;
        void ResetTarget(const StrongReference& target);

    public:
        // Releases the member; it makes no library call from then on.
        void Release();

    private:
        std::uint32_t m_handle;
        StrongReference m_target;
    };

    // A member reference to a T (a TrackedObject).
    template <class T>
    class MemberReference : public MemberReferenceBase
    {
    public:
        MemberReference(const TrackedObject* owner, std::uint32_t flags) : MemberReferenceBase(owner, flags) {}

        // The target, or null when it has none.
        std::shared_ptr<T> Resolve() const { return std::static_pointer_cast<T>(ResolveTarget()); }
        // The target; throws Processor::Error 0x10001 when it has none.
        std::shared_ptr<T> Get() const;
        // Null resets the member to no target.
        void Reset(const std::shared_ptr<T>& target) { ResetTarget(target); }
    };

    [[noreturn]] void ThrowNullReference();

    template <class T>
    std::shared_ptr<T> MemberReference<T>::Get() const
    {
        std::shared_ptr<T> target = Resolve();
        if (!target)
            ThrowNullReference();
        return target;
    }

    // An element of the root list.
    class Node : public TrackedObject
    {
    public:
        Node();

        MemberReference<Node>& Previous() { return m_previous; }
        MemberReference<Node>& Next() { return m_next; }

    private:
        MemberReference<Node> m_previous;
        MemberReference<Node> m_next;
    };

    // Takes the node out of the root list, moving the root past it when it
    // was first.
    void Unlink(Node& node);
    // Unlinks every node of the root list, once.
    void UnlinkAll();

    // An object deleted after the unload cleanup.
    class DeferredDeletion
    {
    public:
        virtual ~DeferredDeletion();

    protected:
        DeferredDeletion();

    private:
        friend struct DeferredList;

        DeferredDeletion* m_next;
    };

    namespace Detail
    {
        // Internal entries, not exported: nothing in the module attaches the
        // library; tests do through Attach.
        // Sets the library handle from GCAttach when it is 0.
        void Attach();
        std::uint32_t GetLibraryHandle();
        // The root (built on first use) and its state: 0 after creation, 1
        // once every node was unlinked, 2 once the root is destroyed.
        MemberReference<Node>& GetRoot();
        std::uint32_t GetRootState();
        // The routine that runs at unload.
        void Unload();
        // Hands the object to the deferred-deletion list, which owns it from
        // then on.
        void DeferDeletion(DeferredDeletion* object);
    }
}
