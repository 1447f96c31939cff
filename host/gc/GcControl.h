#pragma once

// Test control of the tracked-reference library stand-in, reached with dlsym
// on the loaded library; the module itself never calls these.
#include <cstdint>

extern "C"
{
    // The library's member callback: the member reference, an operation code
    // (1 exchange the target, 2 no target, 3 hand out a strong reference) and
    // one argument, a strong-reference slot.
    typedef void (*VqaGcMemberCallback)(void* member, std::uint32_t operation, void* argument);

    enum VqaGcFunction
    {
        VqaGcAttach = 1,
        VqaGcAddObjectDebug,
        VqaGcAddMember,
        VqaGcResolveMember,
        VqaGcReleaseMember,
        VqaGcResetMember,
        VqaGcCleanup,
        VqaGcDetach
    };

    // One call as the library received it; fields a function has no argument
    // for are 0.
    struct VqaGcCall
    {
        std::uint32_t function; // VqaGcFunction
        // The library handle (GCAddObjectDebug, GCAddMember, GCDetach) or the
        // member handle (GCResolveMember, GCReleaseMember, GCResetMember).
        std::uint32_t handle;
        std::uint32_t argument; // GCAttach's argument, GCAddMember's second one
        std::uint32_t objectId; // GCAddMember: the owner; GCResetMember: the target
        std::uint32_t flags; // GCAddMember
        std::uint32_t result; // the handle, object id or member handle returned
        // GCAddObjectDebug: the id word; GCAddMember: the member reference;
        // GCResolveMember, GCResetMember: the strong-reference slot.
        const void* address;
        const void* object; // GCAddObjectDebug: the object
    };

    // What the library keeps of one member.
    struct VqaGcMember
    {
        std::uint32_t owner;
        std::uint32_t flags;
        std::uint32_t target;
        const void* reference;
        VqaGcMemberCallback callback;
        bool released;
    };

    // Called on every call once it is in the log, before the library acts on it.
    typedef void (*VqaGcObserver)(const VqaGcCall* call, void* context);

    // Empties the log (the library's objects and members stay).
    typedef void (*VqaGcClearLogFunction)();
    // Copies up to `capacity` calls, oldest first; returns how many were logged.
    typedef std::uint32_t (*VqaGcGetLogFunction)(VqaGcCall* calls, std::uint32_t capacity);
    // Null removes the observer.
    typedef void (*VqaGcSetObserverFunction)(VqaGcObserver observer, void* context);
    // False for a handle the library never gave out.
    typedef bool (*VqaGcGetMemberFunction)(std::uint32_t member, VqaGcMember* out);
}
