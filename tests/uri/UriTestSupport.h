#pragma once

#include "common/Error.h"
#include "common/MessageCatalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace UriTestSupport
{
    // Runs the call, which must throw a Common::Error, and returns it.
    inline Common::Error CatchError(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const Common::Error& error)
        {
            return error;
        }
        ADD_FAILURE() << "no Common::Error was thrown";
        return Common::Error();
    }

    // The error's message is the catalogue text (empty while the catalogue
    // is not loaded).
    inline void ExpectCatalogueMessage(const Common::Error& error, std::uint32_t index)
    {
        const Common::WChar* text = Common::GetMessageText(index);
        EXPECT_EQ(text ? Common::WString(text) : Common::WString(), error.GetMessage());
    }

    inline Common::WString Wide(const Common::WChar* text)
    {
        return text ? Common::WString(text) : Common::WString();
    }
}
