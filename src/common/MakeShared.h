#pragma once

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <new>
#include <utility>

namespace Common
{
    // boost::make_shared without its last step's copy of the new handle: the
    // same one block, made and released alike, but a reference count that
    // is raised and dropped at once costs two locked operations.
    template <class T, class... A>
    typename boost::detail::sp_if_not_array<T>::type MakeShared(A&&... arguments)
    {
        boost::shared_ptr<T> holder(static_cast<T*>(nullptr), boost::detail::sp_inplace_tag<boost::detail::sp_ms_deleter<T>>());
        boost::detail::sp_ms_deleter<T>* const deleter =
            static_cast<boost::detail::sp_ms_deleter<T>*>(holder._internal_get_untyped_deleter());
        T* const object = ::new (deleter->address()) T(std::forward<A>(arguments)...);
        deleter->set_initialized();
        boost::detail::sp_enable_shared_from_this(&holder, object, object);
        return boost::shared_ptr<T>(std::move(holder), object);
    }
}
