// Stand-in for the platform's tracked-reference library: it hands out
// handles and ids, keeps what each member was given and drives the module's
// member callback; it collects nothing.
#include "gc/GcControl.h"

#include <map>
#include <mutex>
#include <vector>

namespace
{
    // GCAttach gives this same handle to every caller. The functions that take a library handle
    // only log it, so a wrong one shows up in the log and nowhere else.
    const std::uint32_t kLibraryHandle = 1U;
    // These three are the operation codes a member callback receives, so they must keep the values
    // documented at VqaGcMemberCallback.
    const std::uint32_t kExchangeTarget = 1U;
    const std::uint32_t kNoTarget = 2U;
    const std::uint32_t kStrongReference = 3U;

    // The mutex guards every field below. Object ids and member handles start at 1, which leaves 0
    // free to mean "no target" in GCResetMember.
    struct State
    {
        std::mutex mutex;
        std::vector<VqaGcCall> log;
        VqaGcObserver observer = nullptr;
        void* context = nullptr;
        std::uint32_t nextObjectId = 1U;
        std::uint32_t nextMember = 1U;
        std::map<std::uint32_t, VqaGcMember> members;
    };

    // Never destroyed: a module may call in while the process exits.
    State& GetState()
    {
        static State* state = new State;
        return *state;
    }

    VqaGcCall MakeCall(VqaGcFunction function, std::uint32_t handle)
    {
        // The empty braces zero the whole struct, which keeps the promise that fields without an
        // argument read 0; callers fill in only what their function has.
        VqaGcCall call = {};
        call.function = function;
        call.handle = handle;
        return call;
    }

    // The observer and the member callbacks run without the lock: both may
    // call the library again.
    void Record(const VqaGcCall& call)
    {
        State& state = GetState();
        VqaGcObserver observer;
        void* context;
        {
            // Observer and context are copied under one lock, so a concurrent VqaGcSetObserver
            // cannot pair one observer with another's context. A call already past this block
            // still reaches the observer it copied.
            const std::lock_guard<std::mutex> lock(state.mutex);
            state.log.push_back(call);
            observer = state.observer;
            context = state.context;
        }
        if (observer)
            observer(&call, context);
    }

    bool FindMember(std::uint32_t handle, VqaGcMember& member)
    {
        // Hands back a copy, so the caller can run the callback after the lock is gone. A released
        // member counts as not found.
        State& state = GetState();
        const std::lock_guard<std::mutex> lock(state.mutex);
        const auto found = state.members.find(handle);
        if (found == state.members.end() || found->second.released)
            return false;
        member = found->second;
        return true;
    }
}

extern "C"
{
    __attribute__((visibility("default"))) std::uint32_t GCAttach(std::uint32_t argument)
    {
        VqaGcCall call = MakeCall(VqaGcAttach, 0U);
        call.argument = argument;
        call.result = kLibraryHandle;
        Record(call);
        return kLibraryHandle;
    }

    __attribute__((visibility("default"))) std::uint32_t GCAddObjectDebug(
        std::uint32_t handle, const void* idWord, const void* object)
    {
        State& state = GetState();
        VqaGcCall call = MakeCall(VqaGcAddObjectDebug, handle);
        call.address = idWord;
        call.object = object;
        {
            // The id is drawn first so that the log entry carries it. The block ends before
            // Record, which locks the same non-recursive mutex.
            const std::lock_guard<std::mutex> lock(state.mutex);
            call.result = state.nextObjectId++;
        }
        Record(call);
        return call.result;
    }

    __attribute__((visibility("default"))) std::uint32_t GCAddMember(std::uint32_t handle, std::uint32_t argument,
        std::uint32_t owner, std::uint32_t flags, void* reference, VqaGcMemberCallback callback)
    {
        State& state = GetState();
        VqaGcCall call = MakeCall(VqaGcAddMember, handle);
        call.argument = argument;
        call.objectId = owner;
        call.flags = flags;
        call.address = reference;
        {
            // The member is stored before the call is recorded, so an observer can already look up
            // call.result with VqaGcGetMember.
            const std::lock_guard<std::mutex> lock(state.mutex);
            call.result = state.nextMember++;
            state.members[call.result] = VqaGcMember{owner, flags, 0U, reference, callback, false};
        }
        Record(call);
        return call.result;
    }

    __attribute__((visibility("default"))) void GCResolveMember(std::uint32_t member, void* slot)
    {
        // The call is logged even for an unknown or released handle, which then gets no callback.
        // The lookup comes after Record, so an observer that releases the member here also
        // prevents the callback.
        VqaGcCall call = MakeCall(VqaGcResolveMember, member);
        call.address = slot;
        Record(call);
        VqaGcMember found;
        if (FindMember(member, found) && found.callback)
            found.callback(const_cast<void*>(found.reference), kStrongReference, slot);
    }

    __attribute__((visibility("default"))) void GCReleaseMember(std::uint32_t member)
    {
        // The entry is marked, not erased: VqaGcGetMember still answers for it, while resolve and
        // reset no longer reach its callback. Releasing twice changes nothing further.
        Record(MakeCall(VqaGcReleaseMember, member));
        State& state = GetState();
        const std::lock_guard<std::mutex> lock(state.mutex);
        const auto found = state.members.find(member);
        if (found != state.members.end())
            found->second.released = true;
    }

    __attribute__((visibility("default"))) void GCResetMember(std::uint32_t member, std::uint32_t target, void* slot)
    {
        VqaGcCall call = MakeCall(VqaGcResetMember, member);
        call.objectId = target;
        call.address = slot;
        Record(call);
        VqaGcMember found;
        {
            // The new target is stored before the callback runs, so a callback that asks
            // VqaGcGetMember sees it. Target 5 is stored as 5 and calls back with code 1; target 0
            // clears it and calls back with code 2.
            State& state = GetState();
            const std::lock_guard<std::mutex> lock(state.mutex);
            const auto kept = state.members.find(member);
            if (kept == state.members.end() || kept->second.released)
                return;
            kept->second.target = target;
            found = kept->second;
        }
        if (found.callback)
            found.callback(const_cast<void*>(found.reference), target ? kExchangeTarget : kNoTarget, slot);
    }

    __attribute__((visibility("default"))) void GCCleanup() { Record(MakeCall(VqaGcCleanup, 0U)); }

    __attribute__((visibility("default"))) void GCDetach(std::uint32_t handle)
    {
        // Detaching ends nothing: members stay, and a later attach goes on with the same
        // numbering.
        Record(MakeCall(VqaGcDetach, handle));
    }

    __attribute__((visibility("default"))) void VqaGcClearLog()
    {
        State& state = GetState();
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.log.clear();
    }

    __attribute__((visibility("default"))) std::uint32_t VqaGcGetLog(VqaGcCall* calls, std::uint32_t capacity)
    {
        // The result is the full log size, not the number copied: with 10 calls logged and a
        // capacity of 4, it copies 4 and returns 10. A null buffer just asks for the count.
        State& state = GetState();
        const std::lock_guard<std::mutex> lock(state.mutex);
        for (std::uint32_t i = 0; calls && i < capacity && i < state.log.size(); ++i)
            calls[i] = state.log[i];
        return static_cast<std::uint32_t>(state.log.size());
    }

    __attribute__((visibility("default"))) void VqaGcSetObserver(VqaGcObserver observer, void* context)
    {
        State& state = GetState();
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.observer = observer;
        state.context = observer ? context : nullptr;
    }

    __attribute__((visibility("default"))) bool VqaGcGetMember(std::uint32_t member, VqaGcMember* out)
    {
        // Released members are reported too, with `released` set. A null `out` gives false, just
        // like an unknown handle.
        State& state = GetState();
        const std::lock_guard<std::mutex> lock(state.mutex);
        const auto found = state.members.find(member);
        if (found == state.members.end() || !out)
            return false;
        *out = found->second;
        return true;
    }
}
