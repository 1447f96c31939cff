#pragma once

#include "common/NonCopyable.h"

namespace Por
{
    // Enumeration callback; answering true stops the enumeration.
    template <class T>
    class ItemProcessor : private Common::NonCopyable
    {
    public:
        virtual bool Process(T& item) = 0;
    };
}
