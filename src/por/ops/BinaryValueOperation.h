#pragma once

#include "por/InMemoryUnits.h"
#include "por/UnitVisitors.h"

#include <type_traits>

// Double dispatch over the value kinds of two units: the left unit is
// visited first, then the right one, and the operation is called with both
// values at their own interface types. Everything lives on the stack.
namespace Por
{
    namespace Util
    {
        namespace BinaryValueOperation
        {
            template <class Operation, class LeftValue>
            class RightResolver
            {
            public:
                RightResolver(Operation& operation, LeftValue& left) : m_operation(operation), m_left(left) {}

                template <class RightValue>
                void operator()(const RightValue& right)
                {
                    m_operation(m_left, right);
                }

            private:
                Operation& m_operation;
                LeftValue& m_left;
            };

            // Unit: View::Unit const for the read-only operations,
            // Modification::Unit when the left value is written.
            template <class Operation, class Unit>
            class LeftResolver
            {
            public:
                LeftResolver(Operation& operation, const View::Unit& right) : m_operation(operation), m_right(right) {}

                template <class LeftValue>
                void operator()(LeftValue& left)
                {
                    // An in-memory right unit of the left value's kind needs no
                    // visit: the cell of that pair is known already.
                    typedef InMemoryKind<typename std::remove_const<LeftValue>::type> Kind;
                    if (const typename Kind::Unit* right = AsInMemory<typename Kind::Unit>(m_right))
                    {
                        m_operation(left, static_cast<const typename Kind::ViewValue&>(right->GetHolder()));
                        return;
                    }
                    RightResolver<Operation, LeftValue> resolver(m_operation, left);
                    View::Detail::UnitVisitorAdaptor<RightResolver<Operation, LeftValue>> adaptor(resolver);
                    m_right.Accept(adaptor);
                }

            private:
                Operation& m_operation;
                const View::Unit& m_right;
            };

            template <class Operation>
            void Apply(Operation& operation, const View::Unit& left, const View::Unit& right)
            {
                LeftResolver<Operation, const View::Unit> resolver(operation, right);
                View::Detail::UnitVisitorAdaptor<LeftResolver<Operation, const View::Unit>> adaptor(resolver);
                left.Accept(adaptor);
            }

            template <class Operation>
            void Apply(Operation& operation, Modification::Unit& left, const View::Unit& right)
            {
                LeftResolver<Operation, Modification::Unit> resolver(operation, right);
                Modification::Detail::UnitVisitorAdaptor<LeftResolver<Operation, Modification::Unit>> adaptor(resolver);
                left.Accept(adaptor);
            }
        }
    }
}
