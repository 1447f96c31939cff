#pragma once

#include "async/Service.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Host
{
    class ExecutionService;

    // The host's asynchronizer. Each action becomes a work item of the
    // execution service (run by the test's pump in manual mode, on the pool
    // otherwise) and runs inside the asynchronizer's own host context; the
    // handler receives the action's result. Every call is counted. While
    // refusing, Execute completes the handler at once with kRefusedCode and
    // leaves the action in the caller's pointer.
    class HostAsynchronizer : public Async::HostAsynchronizer
    {
    public:
        static constexpr std::uint32_t kRefusedCode = 0x4A0001;

        explicit HostAsynchronizer(ExecutionService& service);

        boost::shared_ptr<Async::Job> Execute(
            std::auto_ptr<Async::Action>& action, Async::ActionHandler& handler) override;

        void SetRefusing(bool refusing) { m_refusing = refusing; }

        // Execute calls, refused ones included.
        std::size_t GetCallCount() const { return m_calls.load(); }
        std::size_t GetRefusedCount() const { return m_refused.load(); }
        // Actions started in the host context.
        std::size_t GetRunCount() const { return m_runs->load(); }
        // The environment id (ExecutionService::GetCurrentEnvironmentId) the
        // actions run in.
        std::uint32_t GetEnvironmentId() const { return m_environment; }

    private:
        class Call;

        ExecutionService& m_service;
        const std::uint32_t m_environment;
        std::atomic<bool> m_refusing;
        std::atomic<std::size_t> m_calls;
        std::atomic<std::size_t> m_refused;
        // Shared with the calls, which may outlive the asynchronizer.
        boost::shared_ptr<std::atomic<std::size_t>> m_runs;
    };
}
