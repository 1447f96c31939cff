/*
 * Builds the framework's errors. Four constants are created lazily, each published through an
 * atomic pointer so that threads share one object without a lock around the slot; the Make
 * functions build a new error with the caller's tag on each call. ChainHolds searches a chain of
 * causes for a code.
 */
#include "async/Errors.h"

#include "common/ErrorParameters.h"
#include "common/MessageCatalogue.h"
#include "common/Trace.h"

#include <atomic>

namespace Async
{
    namespace
    {
        const std::uint64_t kSharedConstantTag = 0x67DF8F2F6F61640EULL;
        // Marks a constant built without a message text; the catalogue is not asked for one.
        const std::uint32_t kNoText = 0xFFFFFFFFU;

        // A constant's slot. The text is looked up when the error is first
        // built, so that it is read after the catalogue has been loaded.
        struct SharedConstant
        {
            std::uint32_t code;
            std::uint32_t messageIndex;
            std::atomic<const Common::Error*> error;

            // A reference to a published error stays valid until the slot is destroyed, since a
            // stored pointer is never replaced.
            const Common::Error& Get()
            {
                // Acquire pairs with the release in the exchange below, so a thread that sees the
                // pointer also sees the finished error.
                const Common::Error* published = error.load(std::memory_order_acquire);
                if (published)
                    return *published;
                // The caller of a constant that could not be built gets a
                // stable object, the static out-of-memory error; the slot
                // stays empty, so that the next use builds it again.
                static const Common::Error outOfMemory = OutOfMemoryError();
                const Common::Error* built;
                try
                {
                    built = messageIndex == kNoText
                        ? new Common::Error(kSharedConstantTag, code)
                        : new Common::Error(kSharedConstantTag, code, Common::GetMessageText(messageIndex));
                }
                catch (const std::bad_alloc&)
                {
                    return outOfMemory;
                }
                // The error's own record may have fallen back to the
                // out-of-memory one.
                if (built->GetCode() != code)
                {
                    // Not published yet, so this thread is its only owner.
                    delete built;
                    return outOfMemory;
                }
                // Two threads may both build. The first exchange finds null and stores its object;
                // the second fails, receives the stored pointer in expected, deletes its own copy
                // and returns the winner's.
                const Common::Error* expected = nullptr;
                if (error.compare_exchange_strong(
                        expected, built, std::memory_order_acq_rel, std::memory_order_acquire))
                    return *built;
                delete built;
                return *expected;
            }

            // References to the published error end here.
            ~SharedConstant() { delete error.load(std::memory_order_acquire); }
        };

        SharedConstant g_logicError{kLogicErrorCode, Common::Msg::AsyncLogicError, {nullptr}};
        SharedConstant g_cancelledError{kCancelledCode, Common::Msg::AsyncCancelled, {nullptr}};
        SharedConstant g_stopCompositionError{kStopCompositionCode, kNoText, {nullptr}};
        SharedConstant g_stopCyclingError{kStopCyclingCode, kNoText, {nullptr}};
    }

    const Common::Error& LogicError() { return g_logicError.Get(); }
    const Common::Error& CancelledError() { return g_cancelledError.Get(); }
    const Common::Error& StopCompositionError() { return g_stopCompositionError.Get(); }
    const Common::Error& StopCyclingError() { return g_stopCyclingError.Get(); }

    Common::Error MakeLogicError(std::uint64_t lineTag)
    {
        return Common::Error(lineTag, kLogicErrorCode, Common::GetMessageText(Common::Msg::AsyncLogicError));
    }

    Common::Error MakeCancelledError(std::uint64_t lineTag)
    {
        return Common::Error(lineTag, kCancelledCode, Common::GetMessageText(Common::Msg::AsyncCancelled));
    }

    Common::Error CreateDescriptionError(const EntityDescription& description)
    {
        return Common::MakeTraceLevelError(
            description.GetLineTag(), kDescriptionCode, description.text.c_str(), Common::kTraceDebug);
    }

    // For a chain of 0xF90009 caused by 0xF90002, a search for 0xF90002 passes the head and
    // returns true at the second record; a chain without records gives false.
    bool ChainHolds(const Common::Error& chain, std::uint32_t code)
    {
        for (const Common::ErrorRecord* record = chain.GetRecord(); record; record = record->subError)
        {
            if (record->code == code)
                return true;
        }
        return false;
    }

    Common::Error OutOfMemoryError() { return Common::Error::Adopt(Common::ErrorRecord::GetOutOfMemoryRecord()); }
}
