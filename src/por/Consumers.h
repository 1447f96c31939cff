#pragma once

#include "common/NonCopyable.h"
#include "common/Types.h"

#include <cstdint>

namespace Por
{
    namespace Util
    {
        // Receives trait paths; true stops.
        class PathConsumer : private Common::NonCopyable
        {
        public:
            virtual bool Consume(const Common::WString& path) = 0;
        };

        // Receives the canonical byte form of a unit piece by piece, in order.
        class BinaryDataConsumer : private Common::NonCopyable
        {
        public:
            virtual void Consume(const void* data, std::uint32_t length) = 0;
        };
    }
}
