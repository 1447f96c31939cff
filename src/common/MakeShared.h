#pragma once

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <utility>

namespace Common
{
    // The object and its count in one block, through Boost's public
    // interface.
    template <class T, class... A>
    boost::shared_ptr<T> MakeShared(A&&... arguments)
    {
        return boost::make_shared<T>(std::forward<A>(arguments)...);
    }
}
