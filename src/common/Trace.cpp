/*
 * Filters trace records by a process-wide level and passes the rest to the registered sinks. Trace
 * and TraceError compare the level first, then walk a snapshot of the sink map without holding a
 * lock, so a sink may itself register or unregister sinks. Registration copies the current map,
 * changes the copy and swaps it in under the write lock.
 */
#include "common/Trace.h"

#include "common/Mutex.h"

#include <atomic>
#include <map>
#include <memory>

namespace Common
{
    namespace
    {
        std::atomic<std::int32_t> g_traceLevel{kInitialTraceLevel};

        typedef std::map<TraceTextCallback, TraceSink> SinkMap;

        // Traces read an immutable snapshot; registration swaps in a new one, so
        // a trace running on another thread never sees a map being changed.
        struct SinkRegistry
        {
            // Serialises the registrations, so that none is lost between
            // copying the map and swapping it in; traces never take it.
            Common::Mutex writeLock;
            // Starts as an empty map, not null, so a snapshot can be dereferenced without a test.
            std::shared_ptr<const SinkMap> sinks = std::make_shared<const SinkMap>();
        };

        SinkRegistry& Registry()
        {
            // Built on first use, so tracing and registering work during the static initialisation
            // of other sources.
            static SinkRegistry registry;
            return registry;
        }

        std::shared_ptr<const SinkMap> Snapshot() { return std::atomic_load(&Registry().sinks); }
    }

    void SetTraceLevel(std::int32_t level) { g_traceLevel.store(level, std::memory_order_relaxed); }

    std::int32_t GetTraceLevel() { return g_traceLevel.load(std::memory_order_relaxed); }

    void Trace(std::int32_t level, std::uint32_t family, std::uint32_t index, const WString& text)
    {
        if (level < GetTraceLevel())
            return;
        // Keeps the map alive through the loop; a sink unregistered meanwhile can therefore still
        // be called from this snapshot.
        const std::shared_ptr<const SinkMap> sinks = Snapshot();
        for (const auto& entry : *sinks)
            entry.second.text(level, family, index, text);
    }

    void TraceError(std::int32_t level, const Error& error)
    {
        if (level < GetTraceLevel())
            return;
        const std::shared_ptr<const SinkMap> sinks = Snapshot();
        for (const auto& entry : *sinks)
        {
            const TraceSink& sink = entry.second;
            if (sink.error)
                sink.error(level, error);
            else
                sink.text(level, GetErrorFamily(error.GetCode()), GetErrorIndex(error.GetCode()), error.GetMessage());
        }
    }

    namespace Detail
    {
        void RegisterTraceSink(const TraceSink& sink)
        {
            // The text callback is the map key and the fallback of TraceError, and is called
            // without a test, so it must not be null.
            if (!sink.text)
                return;
            SinkRegistry& registry = Registry();
            Common::MutexLock lock(registry.writeLock);
            auto sinks = std::make_shared<SinkMap>(*std::atomic_load(&registry.sinks));
            (*sinks)[sink.text] = sink;
            std::atomic_store(&registry.sinks, std::shared_ptr<const SinkMap>(std::move(sinks)));
        }

        void UnregisterTraceSink(TraceTextCallback text)
        {
            SinkRegistry& registry = Registry();
            Common::MutexLock lock(registry.writeLock);
            auto sinks = std::make_shared<SinkMap>(*std::atomic_load(&registry.sinks));
            sinks->erase(text);
            std::atomic_store(&registry.sinks, std::shared_ptr<const SinkMap>(std::move(sinks)));
        }
    }
}
