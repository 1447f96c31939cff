#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace TestSupport
{
    // The index in the virtual table of a virtual member function, from its
    // pointer to member: in the Itanium C++ ABI that holds 1 plus the
    // entry's byte offset. An interface whose only base is Common::NonCopyable
    // has its two destructor entries at 0 and 1.
    template <class Method>
    std::size_t VirtualSlot(Method method)
    {
        struct Representation
        {
            std::uintptr_t pointer;
            std::ptrdiff_t adjustment;
        };
        static_assert(sizeof(Method) == sizeof(Representation), "not an Itanium member function pointer");
        Representation representation;
        std::memcpy(&representation, &method, sizeof representation);
        return (representation.pointer - 1) / sizeof(void*);
    }
}
