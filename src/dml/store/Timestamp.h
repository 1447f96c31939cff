#pragma once

#include "common/Mutex.h"
#include "common/NonCopyable.h"
#include "dml/store/DelegatingObjectRegistry.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace Dml
{
    // The source of the "DmlTimeStamp" values; shared by handle.
    class Timestamp : private Common::NonCopyable
    {
    public:
        virtual ~Timestamp();

        virtual std::int64_t Next() = 0;
    };

    // Distinct, increasing values for concurrent callers.
    class IncrementalTimestamp : public Timestamp
    {
    public:
        // The first Next gives start + 1.
        static boost::shared_ptr<Timestamp> Create(std::int64_t start);

        explicit IncrementalTimestamp(std::int64_t start);

        std::int64_t Next() override;

    private:
        // Guards the counter.
        Common::Mutex m_mutex;
        std::int64_t m_counter VQA_GUARDED_BY(m_mutex);
    };

    class SwitchingTimestamp : public Timestamp
    {
    public:
        static boost::shared_ptr<SwitchingTimestamp> Create(const boost::shared_ptr<Timestamp>& initial);

        explicit SwitchingTimestamp(const boost::shared_ptr<Timestamp>& initial);

        std::int64_t Next() override;
        // Exchanges the current timestamp with the argument's and returns the
        // previous one too. No lock: for the start-up, before any Next.
        boost::shared_ptr<Timestamp> Switch(boost::shared_ptr<Timestamp>& next);

    private:
        boost::shared_ptr<Timestamp> m_current;
    };

    // Every Next throws 0xFC0001.
    class InvalidTimestamp : public Timestamp
    {
    public:
        static boost::shared_ptr<Timestamp> Create();

        std::int64_t Next() override;
    };

    // Stamps registered objects and update patches with the next value on
    // their way to the inner registry. A stamp is used up even when the
    // inner registry refuses the change.
    class TimestampingObjectRegistry : public DelegatingObjectRegistry
    {
    public:
        TimestampingObjectRegistry(ObjectRegistry& inner, const boost::shared_ptr<Timestamp>& timestamp);

        boost::shared_ptr<Async::Job> Register(const Por::View::Unit& object, Async::ActionHandler& handler) override;
        // A patch that changes nothing but the stamp succeeds at once,
        // without a stamp and without the inner registry.
        boost::shared_ptr<Async::Job> Update(
            const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override;

    private:
        boost::shared_ptr<Timestamp> m_timestamp;
    };

    // An empty diff, or a patch of the single property "DmlTimeStamp".
    bool IsEmptyPatch(const Por::View::Unit& patch);
}
