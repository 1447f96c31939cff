#pragma once

#include "common/Error.h"
#include "serialization/Deserializer.h"
#include "serialization/FieldDescriptor.h"

#include <cstddef>
#include <cstring>

namespace Serialization
{
    namespace Detail
    {
        // Reads member `index` of a record whose members are named, in their
        // order, by `members`; `read` gets the member's descriptor.
        //
        // Peers and older packets leave members out, so a Common::Error only
        // drops the member, once the deserializer has been asked for its
        // version: that fails when no element is current, and then ends the
        // reading of the whole record. An element serves only as many lookups
        // by name as it has children, failed ones included, so a member whose
        // place holds a later member is taken as absent without a lookup:
        // the members after it are then still read. (A packet that puts a
        // member after a later one loses it; writers keep the order.)
        template <std::size_t N, class Read>
        void ReadMember(Deserializer& deserializer, const char* const (&members)[N], std::size_t index, Read read)
        {
            try
            {
                const FieldDescriptor next = deserializer.PeekNextElement();
                for (std::size_t later = index + 1; later < N; ++later)
                {
                    if (next.name == members[later])
                    {
                        static_cast<void>(deserializer.GetVersion());
                        return;
                    }
                }
                read(FieldDescriptor(members[index]));
            }
            catch (const Common::Error&)
            {
                static_cast<void>(deserializer.GetVersion());
            }
        }
    }
}
