/*
 * Serves disk layouts and object names from tables filled beforehand, and records each call for
 * later inspection. A layout request first passes an optional hold, then logs itself, picks up any
 * error set for its operation and looks up the URI. Names are resolved in a second step through
 * the returned handle, because the name table is keyed by the layout that handle carries.
 */
#include "DiskManager.h"

#include <chrono>
#include <utility>

namespace Host
{
    DiskManager::DiskManager() { Offer<DiskManagement::DiskManager>(this); }

    void DiskManager::SetLayout(const Common::WString& uri, const boost::shared_ptr<DiskLayout>& layout)
    {
        Common::MutexLock lock(m_mutex);
        m_layouts[uri] = layout;
    }

    // Needs SetLayout for the URI first. Names belong to the layout object, not to the URI, so
    // after a replacement the old layout keeps its names for handles already given out.
    void DiskManager::SetName(const Common::WString& uri, std::uint32_t number, const Common::WString& name)
    {
        Common::MutexLock lock(m_mutex);
        const auto layout = m_layouts.find(uri);
        if (layout != m_layouts.end() && layout->second)
            m_names[layout->second][number] = name;
    }

    std::vector<DiskManagerCall> DiskManager::GetCalls() const
    {
        Common::MutexLock lock(m_mutex);
        return m_calls;
    }

    void DiskManager::FailOn(const std::string& operation, const Common::Error& error)
    {
        Common::MutexLock lock(m_mutex);
        m_failures[operation] = error;
    }

    void DiskManager::HoldGetDiskLayout()
    {
        std::lock_guard<std::mutex> lock(m_holdLock);
        m_holding = true;
    }

    void DiskManager::ReleaseGetDiskLayout()
    {
        std::lock_guard<std::mutex> lock(m_holdLock);
        m_holding = false;
        m_holdChanged.notify_all();
    }

    bool DiskManager::WaitForHeldCalls(std::size_t count, int milliseconds) const
    {
        std::unique_lock<std::mutex> lock(m_holdLock);
        return m_holdChanged.wait_for(
            lock, std::chrono::milliseconds(milliseconds), [this, count] { return m_heldCalls >= count; });
    }

    // The call counts itself before waiting so that WaitForHeldCalls can see it. Both waits share
    // one condition variable, hence notify_all.
    void DiskManager::PassHold()
    {
        std::unique_lock<std::mutex> lock(m_holdLock);
        if (!m_holding)
            return;
        ++m_heldCalls;
        m_holdChanged.notify_all();
        m_holdChanged.wait(lock, [this] { return !m_holding; });
        --m_heldCalls;
    }

    Common::Error DiskManager::Log(DiskManagerCall call)
    {
        // Looked up before the move, which may leave call.operation empty.
        const auto failure = m_failures.find(call.operation);
        m_calls.push_back(std::move(call));
        return failure == m_failures.end() ? Common::Error() : failure->second;
    }

    Common::Error DiskManager::GetDiskLayout(
        boost::shared_ptr<DiskLayoutHandle>& handle, const DiskLayoutRequest& request)
    {
        // Waits before m_mutex is taken; otherwise a held call would block SetLayout, GetCalls and
        // the rest. The call is logged only after the release.
        PassHold();
        Common::MutexLock lock(m_mutex);
        DiskManagerCall call;
        call.operation = "GetDiskLayout";
        call.uri = request.Uri;
        const Common::Error result = Log(std::move(call));

        const auto found = m_layouts.find(request.Uri);
        // An error set with FailOn wins over the unknown URI's, and handle stays as it was passed
        // in.
        if (found == m_layouts.end())
            return result.Succeeded() ? Common::Error(0x1DF2A6C04B7E3591ULL, kUnknownMachineCode) : result;
        handle.reset(new DiskLayoutHandle);
        handle->Layout = found->second;
        return result;
    }

    Common::Error DiskManager::ResolveObjectNames(boost::shared_ptr<DiskLayoutHandle> handle, DiskObjectNameList& names)
    {
        Common::MutexLock lock(m_mutex);
        DiskManagerCall call;
        call.operation = "ResolveObjectNames";
        call.handle = handle.get();
        for (const DiskObjectName& name : names)
            call.numbers.push_back(name.Number);
        const Common::Error result = Log(std::move(call));

        // With a null handle no names are found, and each Name ends up empty.
        const auto layout = handle ? m_names.find(handle->Layout) : m_names.end();
        for (DiskObjectName& name : names)
        {
            name.Name.clear();
            if (!name.ByNumber || layout == m_names.end())
                continue;
            const auto found = layout->second.find(name.Number);
            if (found != layout->second.end())
                name.Name = found->second;
        }
        return result;
    }
}
