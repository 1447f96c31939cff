#pragma once

#include "common/Error.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace TestSupport
{
    // The Common::Error that `call` throws; the empty error when it throws none.
    inline Common::Error ThrownError(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const Common::Error& error)
        {
            return error;
        }
        return Common::Error();
    }

    // The code of the Common::Error that `call` throws; 0 when it throws none.
    inline std::uint32_t CodeOf(const std::function<void()>& call) { return ThrownError(call).GetCode(); }

    // The codes of an error chain, head first.
    inline std::vector<std::uint32_t> ChainCodes(const Common::Error& chain)
    {
        std::vector<std::uint32_t> codes;
        for (Common::Error e = chain; !e.IsEmpty(); e = e.GetSubError())
            codes.push_back(e.GetCode());
        return codes;
    }
}
