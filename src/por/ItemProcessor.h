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

    namespace Detail
    {
        // Keeps the first item it is given and stops there.
        template <class T>
        class ItemResolver : public ItemProcessor<T>
        {
        public:
            ItemResolver() : m_result(nullptr) {}

            bool Process(T& item) override
            {
                m_result = &item;
                return true;
            }

            T* m_result;
        };
    }
}
