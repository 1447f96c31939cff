#pragma once

#include "async/Job.h"

#include <cstdint>

namespace Async
{
    // The codes of the asynchronous framework's family, 0xF9.
    const std::uint32_t kLogicErrorCode = 0xF90001;
    const std::uint32_t kCancelledCode = 0xF90002;
    const std::uint32_t kStopCompositionCode = 0xF90003;
    const std::uint32_t kDescriptionCode = 0xF90004;
    // The asynchronizer refuses actions once its read step has completed.
    const std::uint32_t kReadCompletedCode = 0xF90005;
    // An exception thrown by user code: a Common::Error, a std::exception,
    // anything else.
    const std::uint32_t kOperationErrorCode = 0xF90006;
    const std::uint32_t kOperationStdExceptionCode = 0xF90007;
    const std::uint32_t kOperationUnknownExceptionCode = 0xF90008;
    const std::uint32_t kDetachedJobFailedCode = 0xF90009;
    // A job registry refuses new work once its shutdown has begun.
    const std::uint32_t kServiceStoppingCode = 0xF9000A;
    // An exception thrown by a synchronous action's call.
    const std::uint32_t kWorkExceptionCode = 0xF9000B;
    // A failure whose chain holds it ends any action sequence with success.
    const std::uint32_t kStopSequenceCode = 0xF9000E;
    const std::uint32_t kStopCyclingCode = 0xF9000F;
    // An exception thrown while a completion is handled, of the three kinds
    // as above.
    const std::uint32_t kHandlingErrorCode = 0xF90011;
    const std::uint32_t kHandlingStdExceptionCode = 0xF90012;
    const std::uint32_t kHandlingUnknownCode = 0xF90013;

    // Shared constants, built on first use and then the same object for every
    // caller and thread.
    const Common::Error& LogicError();
    const Common::Error& CancelledError();
    const Common::Error& StopCompositionError();
    const Common::Error& StopCyclingError();

    Common::Error MakeLogicError(std::uint64_t lineTag);
    Common::Error MakeCancelledError(std::uint64_t lineTag);

    // One 0xF90004 record that names the entity, for the head of a chain.
    Common::Error CreateDescriptionError(const EntityDescription& description);

    // True when some record of the chain, from the head along the causes,
    // carries the code.
    bool ChainHolds(const Common::Error& chain, std::uint32_t code);

    // The shared out-of-memory error (0xFFF2).
    Common::Error OutOfMemoryError();
}
