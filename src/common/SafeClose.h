#pragma once

#include <cstdint>
#include <cstdio>

namespace Common
{
    // Reactions to a failed close, chosen by QUORVEL_SAFE_CLOSE at load.
    enum SafeCloseMode : std::int32_t
    {
        kSafeCloseIgnore = 0,
        kSafeCloseAbort = 1,
        kSafeCloseBreak = 2
    };

    // close(fd); closing a descriptor that is not open (EBADF, typically a
    // double close that may hit a reused descriptor) triggers the reaction.
    int SafeClose(int fd);

    // fclose(stream), with the same reaction to EBADF; other failures, such as
    // a flush that meets a full disk, are only returned.
    int SafeFclose(std::FILE* stream);

    // Reads QUORVEL_SAFE_CLOSE: unset or containing "abort" aborts, containing
    // "break" raises a breakpoint trap ("break" wins), anything else does nothing.
    void InitSafeCloseMode();
    SafeCloseMode GetSafeCloseMode();

    void ReactToFailedClose();
}
