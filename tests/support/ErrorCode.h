#pragma once

#include "common/Error.h"

#include <cstdint>
#include <functional>

namespace TestSupport
{
    // The code of the Common::Error that `call` throws; 0 when it throws none.
    inline std::uint32_t CodeOf(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const Common::Error& error)
        {
            return error.GetCode();
        }
        return 0;
    }
}
