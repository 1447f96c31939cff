#pragma once

#include "por/View.h"

#include <cstdint>

namespace Por
{
    namespace Util
    {
        // Functor of a view adaptor that records the kind index it was called
        // for; Kind::None until then.
        class GetValueTypeIndexVisitor
        {
        public:
            GetValueTypeIndexVisitor() : m_index(Kind::None) {}

            template <class Value>
            void operator()(const Value&)
            {
                m_index = Value::kKindIndex;
            }

            std::uint32_t GetIndex() const { return m_index; }

        private:
            std::uint32_t m_index;
        };

        std::uint32_t GetValueTypeIndex(const View::Unit& unit);
    }
}
