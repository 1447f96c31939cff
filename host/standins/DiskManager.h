#pragma once

#include "HangGuard.h"
#include "HostContext.h"
#include "common/Error.h"
#include "common/Mutex.h"
#include "providers/base/DiskManager.h"

#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Host
{
    // One call to the disk manager, with what it was given.
    struct DiskManagerCall
    {
        std::string operation;
        // GetDiskLayout: the request's URI.
        Common::WString uri;
        // ResolveObjectNames: the handle and the numbers of the list, in order.
        const DiskLayoutHandle* handle = nullptr;
        std::vector<std::uint32_t> numbers;
    };

    // Component 149: serves the layouts the test sets by machine URI and
    // names the objects of each layout by their numbers, which are unique
    // only within one layout. A URI without a layout fails with
    // kUnknownMachineCode. Calls may come from several threads.
    class DiskManager : public Component, public DiskManagement::DiskManager
    {
    public:
        static const std::uint32_t kUnknownMachineCode = 0x950001;

        DiskManager();

        void SetLayout(const Common::WString& uri, const boost::shared_ptr<DiskLayout>& layout);
        // Names the object with the number in the layout set for the URI;
        // nothing without such a layout.
        void SetName(const Common::WString& uri, std::uint32_t number, const Common::WString& name);

        std::vector<DiskManagerCall> GetCalls() const;
        // Every later call of the operation returns `error`; its output is
        // filled as on success all the same, so a caller that trusts an
        // output after a failure shows it.
        void FailOn(const std::string& operation, const Common::Error& error);

        // While held, GetDiskLayout waits before it does anything, so a test
        // can keep a browse running.
        void HoldGetDiskLayout();
        void ReleaseGetDiskLayout();
        // False when fewer calls than `count` wait in the hold after the time.
        bool WaitForHeldCalls(std::size_t count, int milliseconds = kHangGuardMilliseconds) const;

        Common::Error GetDiskLayout(
            boost::shared_ptr<DiskLayoutHandle>& handle, const DiskLayoutRequest& request) override;
        // An element not by number, or whose number has no name in the
        // handle's layout, gets an empty Name.
        Common::Error ResolveObjectNames(
            boost::shared_ptr<DiskLayoutHandle> handle, DiskObjectNameList& names) override;

    private:
        Common::Error Log(DiskManagerCall call) VQA_REQUIRES(m_mutex);
        void PassHold();

        mutable Common::Mutex m_mutex;
        std::map<Common::WString, boost::shared_ptr<DiskLayout>> m_layouts VQA_GUARDED_BY(m_mutex);
        // By the layout a handle carries, which the key keeps alive.
        std::map<boost::shared_ptr<const DiskLayout>, std::map<std::uint32_t, Common::WString>> m_names
            VQA_GUARDED_BY(m_mutex);
        std::vector<DiskManagerCall> m_calls VQA_GUARDED_BY(m_mutex);
        std::map<std::string, Common::Error> m_failures VQA_GUARDED_BY(m_mutex);
        // The hold has a lock of its own: a held call keeps no other.
        mutable std::mutex m_holdLock;
        mutable std::condition_variable m_holdChanged;
        bool m_holding = false;
        std::size_t m_heldCalls = 0;
    };
}
