#pragma once

#include "common/Error.h"
#include "common/MessageCatalogue.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace UriTestSupport
{
    // Runs the call, which must throw a Common::Error, and returns it.
    inline Common::Error CatchError(const std::function<void()>& call)
    {
        const Common::Error error = TestSupport::ThrownError(call);
        if (error.IsEmpty())
            ADD_FAILURE() << "no Common::Error was thrown";
        return error;
    }

    inline Common::WString Wide(const Common::WChar* text) { return text ? Common::WString(text) : Common::WString(); }
}
