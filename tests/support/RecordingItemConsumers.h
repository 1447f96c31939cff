#pragma once

#include "items/ItemConsumers.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport
{
    // Counts the calls of one consumer or processor and decides, per call,
    // whether it stops (true at the n-th call; 0: never) or throws a
    // Common::Error with kThrownCode (at the k-th call; 0: never).
    class CallScript
    {
    public:
        static constexpr std::uint32_t kThrownCode = 0x7E57C0DE;
        static constexpr std::uint64_t kThrownTag = 0x7E57C0DE00000001ULL;

        // What the k-th call throws: kThrownCode, a std::runtime_error,
        // std::bad_alloc, or an int.
        enum class Thrown
        {
            kError,
            kStdException,
            kOutOfMemory,
            kOther
        };

        CallScript(int stopAfter, int throwAt, Thrown thrown = Thrown::kError)
            : m_stopAfter(stopAfter), m_throwAt(throwAt), m_thrown(thrown), m_calls(0)
        {
        }

        // The number of this call, from 1; throws at the k-th.
        int Next();
        bool StopsAt(int call) const { return m_stopAfter > 0 && call >= m_stopAfter; }
        int GetCalls() const;

    private:
        const int m_stopAfter;
        const int m_throwAt;
        const Thrown m_thrown;
        mutable std::mutex m_lock;
        int m_calls;
    };

    // Each kind a client's callback may throw, with the code of the error a
    // job traces for it (Qarn::Zel::TraceClientFailure).
    struct ThrownByClient
    {
        const char* name;
        CallScript::Thrown thrown;
        std::uint32_t tracedCode;
    };
    const ThrownByClient kThrownByClients[] = {
        {"Common::Error", CallScript::Thrown::kError, CallScript::kThrownCode},
        {"std::exception", CallScript::Thrown::kStdException, 0xF90007U},
        {"std::bad_alloc", CallScript::Thrown::kOutOfMemory, 0xFFF2U},
        {"an int", CallScript::Thrown::kOther, 0xF90008U},
    };

    // Takes every item it is handed and keeps it; calls may come from any
    // thread.
    class RecordingItemConsumer : public Qarn::Zel::ItemConsumer
    {
    public:
        explicit RecordingItemConsumer(int stopAfter = 0, int throwAt = 0, CallScript::Thrown thrown = {})
            : m_script(stopAfter, throwAt, thrown)
        {
        }

        bool Consume(std::auto_ptr<Qarn::Zel::Item>& item) override;

        int GetCallCount() const { return m_script.GetCalls(); }
        std::vector<boost::shared_ptr<const Qarn::Zel::Item>> GetItems() const;
        // The path elements of the kept items, in order.
        std::vector<Common::WString> PathElements() const;

    private:
        CallScript m_script;
        mutable std::mutex m_lock;
        std::vector<boost::shared_ptr<const Qarn::Zel::Item>> m_items;
    };

    class RecordingTypeProcessor : public Qarn::Zel::ItemTypeProcessor
    {
    public:
        explicit RecordingTypeProcessor(int stopAfter = 0, int throwAt = 0, CallScript::Thrown thrown = {})
            : m_script(stopAfter, throwAt, thrown)
        {
        }

        bool Process(const boost::shared_ptr<const Qarn::Zel::ItemType>& type) override;

        int GetCallCount() const { return m_script.GetCalls(); }
        std::vector<boost::shared_ptr<const Qarn::Zel::ItemType>> GetTypes() const;
        // The IDs of the kept types, in order.
        std::vector<std::string> IDs() const;

    private:
        CallScript m_script;
        mutable std::mutex m_lock;
        std::vector<boost::shared_ptr<const Qarn::Zel::ItemType>> m_types;
    };
}
