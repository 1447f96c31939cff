/*
 * Supplies the sources of "DmlTimeStamp" values and the registry wrapper that puts those values on
 * objects and patches. The wrapper draws one number from its source, lays a decorator over the
 * caller's unit and passes the decorated view on to the inner registry. Updates that would touch
 * nothing but the stamp are answered before a number is drawn. The sources are interchangeable:
 * one counts under a mutex, one forwards to a source that can be exchanged, and one throws.
 */
#include "dml/store/Timestamp.h"

#include "async/Completion.h"
#include "async/LifeCycle.h"
#include "common/MakeShared.h"
#include "dml/store/Errors.h"
#include "por/InMemoryUnits.h"
#include "por/UnitUtilities.h"
#include "por/ViewDecorators.h"
#include "por/ops/UnitDiff.h"

namespace Dml
{
    namespace
    {
        const std::uint64_t kInvalidTimestampTag = 0xCA141F6E81518B96ULL;

        typedef Por::Object<Por::ScalarValueHolder<long long>> StampUnit;

        // Made before the decorator that shows them.
        struct CreateStamp
        {
            explicit CreateStamp(std::int64_t stamp) : unit(stamp) {}

            StampUnit unit;
        };

        // The order of the members matters: addOrUpdate takes unit in its constructor, so unit has
        // to be declared, and thereby constructed, first.
        struct UpdateStamp
        {
            explicit UpdateStamp(std::int64_t stamp) : unit(stamp), addOrUpdate(unit, "AddOrUpdate") {}

            StampUnit unit;
            Por::View::AddNilTraitUnit addOrUpdate;
        };
    }

    namespace Impl
    {
        // The object with its "DmlTimeStamp" replaced or added.
        class CreateTimestampUnitDecorator : private CreateStamp, public Por::View::PropertyReplacingUnitDecorator
        {
        public:
            // CreateStamp is the first base, so the stamp unit already exists when the property
            // replacing base receives it. With the two bases swapped, that base would be given a
            // unit not yet constructed.
            CreateTimestampUnitDecorator(const Por::View::Unit& object, std::int64_t stamp)
                : CreateStamp(stamp),
                  Por::View::PropertyReplacingUnitDecorator(object, "DmlTimeStamp", CreateStamp::unit)
            {
            }
        };

        // "AddOrUpdate" makes the merge add the stamp where the object has none.
        class UpdateTimestampUnitDecorator : private UpdateStamp, public Por::View::PropertyReplacingUnitDecorator
        {
        public:
            UpdateTimestampUnitDecorator(const Por::View::Unit& patch, std::int64_t stamp)
                : UpdateStamp(stamp),
                  Por::View::PropertyReplacingUnitDecorator(patch, "DmlTimeStamp", UpdateStamp::addOrUpdate)
            {
            }
        };
    }

    Timestamp::~Timestamp() {}

    boost::shared_ptr<Timestamp> IncrementalTimestamp::Create(std::int64_t start)
    {
        return Common::MakeShared<IncrementalTimestamp>(start);
    }

    IncrementalTimestamp::IncrementalTimestamp(std::int64_t start) : m_counter(start) {}

    std::int64_t IncrementalTimestamp::Next()
    {
        Common::MutexLock lock(m_mutex);
        // The increment and the reading of its result are one step under the lock; otherwise two
        // callers could get the same value. With a start of 41 the first call returns 42 and the
        // second 43.
        return ++m_counter;
    }

    boost::shared_ptr<SwitchingTimestamp> SwitchingTimestamp::Create(const boost::shared_ptr<Timestamp>& initial)
    {
        return Common::MakeShared<SwitchingTimestamp>(initial);
    }

    SwitchingTimestamp::SwitchingTimestamp(const boost::shared_ptr<Timestamp>& initial) : m_current(initial) {}

    std::int64_t SwitchingTimestamp::Next() { return m_current->Next(); }

    boost::shared_ptr<Timestamp> SwitchingTimestamp::Switch(boost::shared_ptr<Timestamp>& next)
    {
        // After the swap next holds the previous source, so the returned pointer and the caller's
        // argument lead to the same object.
        m_current.swap(next);
        return next;
    }

    boost::shared_ptr<Timestamp> InvalidTimestamp::Create() { return Common::MakeShared<InvalidTimestamp>(); }

    std::int64_t InvalidTimestamp::Next() { throw MakeOperationNotSupportedError(kInvalidTimestampTag); }

    TimestampingObjectRegistry::TimestampingObjectRegistry(
        ObjectRegistry& inner, const boost::shared_ptr<Timestamp>& timestamp)
        : DelegatingObjectRegistry(inner), m_timestamp(timestamp)
    {
    }

    boost::shared_ptr<Async::Job> TimestampingObjectRegistry::Register(
        const Por::View::Unit& object, Async::ActionHandler& handler)
    {
        const std::int64_t stamp = m_timestamp->Next();
        // On the heap and not a local, because the inner registry's job may still read the stamped
        // view after this method has returned. Handing it to the life cycle job ties it to the job
        // that the caller keeps.
        const boost::shared_ptr<Impl::CreateTimestampUnitDecorator> stamped =
            Common::MakeShared<Impl::CreateTimestampUnitDecorator>(object, stamp);
        return Async::Detail::MakeLifeCycleJob(DelegatingObjectRegistry::Register(*stamped, handler), stamped);
    }

    boost::shared_ptr<Async::Job> TimestampingObjectRegistry::Update(
        const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler)
    {
        if (IsEmptyPatch(patch))
            return Async::CompleteWithSuccess(handler);
        const std::int64_t stamp = m_timestamp->Next();
        const boost::shared_ptr<Impl::UpdateTimestampUnitDecorator> stamped =
            Common::MakeShared<Impl::UpdateTimestampUnitDecorator>(patch, stamp);
        return Async::Detail::MakeLifeCycleJob(DelegatingObjectRegistry::Update(key, *stamped, handler), stamped);
    }

    bool IsEmptyPatch(const Por::View::Unit& patch)
    {
        if (Por::Util::IsEmptyDiff(patch))
            return true;
        // A patch whose only property is "DmlTimeStamp" counts as empty. One with "DmlTimeStamp"
        // and a second property fails HasSingleProperty, and one with a further trait fails
        // HasSingleTrait; both go on to be stamped.
        return Por::Util::HasSingleTrait(patch) && Por::Util::IsComposite(patch) &&
            Por::Util::HasSingleProperty(patch) && Por::Util::ContainsProperty(patch, "DmlTimeStamp");
    }
}
