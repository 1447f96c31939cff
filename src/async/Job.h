#pragma once

#include "common/Error.h"
#include "common/NonCopyable.h"
#include "common/Types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <exception>

namespace Async
{
    // Who raised or runs something, for error reports. The line tag is kept
    // as two 32-bit halves, low first, like the tag of an error record.
    struct EntityDescription
    {
        EntityDescription() : lineTagLow(0), lineTagHigh(0) {}
        EntityDescription(std::uint64_t lineTag, const Common::WString& text)
            : lineTagLow(static_cast<std::uint32_t>(lineTag)),
              lineTagHigh(static_cast<std::uint32_t>(lineTag >> 32)),
              text(text)
        {
        }

        std::uint64_t GetLineTag() const { return (static_cast<std::uint64_t>(lineTagHigh) << 32) | lineTagLow; }

        std::uint32_t lineTagLow;
        std::uint32_t lineTagHigh;
        Common::WString text;
    };

    class DescriptiveEntity : private Common::NonCopyable
    {
    public:
        virtual EntityDescription Describe() const = 0;
        virtual std::uint32_t GetId() const = 0;
    };

    // A running asynchronous operation. Cancel is only a request: the
    // operation still completes exactly once.
    //
    // Handles and threads, for every operation of the module that returns a
    // job (other headers point here): the operation completes the handler a
    // caller passes exactly once, inside the call or later on any thread,
    // whether or not the caller still holds the handle, and never under a
    // module mutex. The handler must stay alive until it has been completed.
    // A running job lives until it has completed, whoever holds its handle,
    // and what its completion will reach lives with it. The caller may let
    // go of the handle at any time, on any thread. Letting go of the last
    // handle of a job that still waits may cancel it where a cancel can end
    // it; the handler then completes with a chain holding 0xF90002, or with
    // its own result when the cancel came too late. Withdrawing a handler
    // (Async::HeldJob::Withdraw) is only for the module's own objects that
    // let go of a job they started while they are being destroyed, never
    // for a handler a caller passed in.
    class Job : public DescriptiveEntity
    {
    public:
        virtual void Cancel() = 0;
    };

    class ActionHandler : private Common::NonCopyable
    {
    public:
        // Called exactly once per operation; the empty error is success.
        virtual void Complete(const Common::Error& result) = 0;
    };

    // A deferred start of an operation. The returned job may be empty; the
    // handler may be completed before Execute returns.
    class Action : private Common::NonCopyable
    {
    public:
        virtual boost::shared_ptr<Job> Execute(ActionHandler& handler) = 0;
    };

    class StepHandler : private Common::NonCopyable
    {
    public:
        virtual Common::Error Handle(const Common::Error& stepResult) = 0;
        // False: the handler sees only successful step results.
        virtual bool AcceptsErrors() const = 0;
    };

    // One process-wide counter for jobs and descriptive entities: first id 1,
    // wrapping silently.
    std::uint32_t NextEntityId();

    class BaseJob : public Job
    {
    public:
        BaseJob();

        EntityDescription Describe() const override;
        std::uint32_t GetId() const override { return m_id; }

    private:
        std::uint32_t m_id;
    };

    // Describes a family of jobs without being one.
    class DescriptiveEntityBase : public DescriptiveEntity
    {
    public:
        DescriptiveEntityBase();

        std::uint32_t GetId() const override { return m_id; }

    private:
        std::uint32_t m_id;
    };

    // The data of an operation that keeps nothing alive.
    struct EmptyData
    {
    };

    // The usual Describe: a fixed line tag and a catalogue text (empty while
    // no catalogue is loaded).
    EntityDescription MakeCatalogueDescription(std::uint64_t lineTag, std::uint32_t messageIndex);

    namespace Detail
    {
        void UndefinedJobDescription(EntityDescription& description);

        typedef void (*DescriptionFunction)(EntityDescription& description);
        // The function's description, the undefined one without a function.
        EntityDescription DescribeBy(DescriptionFunction describe);
    }
}
