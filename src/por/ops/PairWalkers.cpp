/*
 * Lines up two arrays by position or two composites by name and hands the pairs, and the members
 * without a partner, to a walker until a call answers true. Two in-memory containers go to the
 * template walks of the header; other combinations go through At, Find and Enumerate with the
 * small processors below. Those nest: the processor that receives a left member asks the right
 * container for the partner, and a second one then holds both for the walker call. The walker's
 * answer travels back in flags that the processors keep.
 */
#include "por/ops/PairWalkers.h"

#include <algorithm>

namespace Por
{
    namespace Util
    {
        namespace
        {
            // Inner half of the array pairing. It refers to the left element while the right array
            // delivers the partner, so it lives only within one call of the outer Process.
            class SecondArrayProcessor : public ItemProcessor<const View::Unit>
            {
            public:
                SecondArrayProcessor(const View::Unit& left, ArrayElementsWalker& walker)
                    : m_left(left), m_walker(walker), m_result(true)
                {
                }

                bool Process(const View::Unit& right) override
                {
                    m_result = m_walker.Both(m_left, right);
                    return true;
                }

                // Stays true when the right array delivers no element.
                bool GetResult() const { return m_result; }

            private:
                const View::Unit& m_left;
                ArrayElementsWalker& m_walker;
                bool m_result;
            };

            // Its stop flag stays true when an array delivers no element at
            // a common position: the walk ends there without a walker call.
            class FirstArrayProcessor : public ItemProcessor<const View::Unit>
            {
            public:
                FirstArrayProcessor(const View::ArrayValue& right, ArrayElementsWalker& walker)
                    : m_right(right), m_walker(walker), m_position(0), m_stop(true)
                {
                }

                bool Process(const View::Unit& left) override
                {
                    SecondArrayProcessor second(left, m_walker);
                    m_right.At(m_position, second);
                    ++m_position;
                    // True means either that the walker asked to end or that the right array gave
                    // nothing at this position; the loop treats both alike.
                    m_stop = second.GetResult();
                    return true;
                }

                // Fetches left element `position` and its partner.
                bool Step(const View::ArrayValue& left, std::uint32_t position)
                {
                    // Set again before each fetch: a false left over from the previous pair would
                    // let the walk go on when the left array delivers nothing.
                    m_stop = true;
                    m_position = position;
                    left.At(position, *this);
                    return m_stop;
                }

            private:
                const View::ArrayValue& m_right;
                ArrayElementsWalker& m_walker;
                std::uint32_t m_position;
                bool m_stop;
            };

            // Shared state for the surplus of the longer array. The flag starts as false, unlike
            // in the pairing processors above, so a surplus position that delivers no element is
            // passed over and the loop goes on.
            class OverflowProcessor : public ItemProcessor<const View::Unit>
            {
            public:
                explicit OverflowProcessor(ArrayElementsWalker& walker) : m_walker(walker), m_stop(false) {}

                bool GetStop() const { return m_stop; }

            protected:
                ArrayElementsWalker& m_walker;
                bool m_stop;
            };

            class LeftOverflowProcessor : public OverflowProcessor
            {
            public:
                using OverflowProcessor::OverflowProcessor;

                bool Process(const View::Unit& element) override
                {
                    m_stop = m_walker.LeftOnly(element);
                    return true;
                }
            };

            class RightOverflowProcessor : public OverflowProcessor
            {
            public:
                using OverflowProcessor::OverflowProcessor;

                bool Process(const View::Unit& element) override
                {
                    m_stop = m_walker.RightOnly(element);
                    return true;
                }
            };

            // Holds a left property while Find delivers the right one of the same name. The result
            // is read only after Find has reported a hit, so its initial value is not taken for an
            // answer.
            class PairProcessor : public ItemProcessor<const View::Property>
            {
            public:
                PairProcessor(const View::Property& left, CompositePropertyWalker& walker)
                    : m_left(left), m_walker(walker), m_result(false)
                {
                }

                bool Process(const View::Property& right) override
                {
                    m_result = m_walker.Both(m_left, right);
                    return true;
                }

                bool GetResult() const { return m_result; }

            private:
                const View::Property& m_left;
                CompositePropertyWalker& m_walker;
                bool m_result;
            };

            // First pass of the composite walk, run over the left properties in their own order.
            class LeftPropertyProcessor : public ItemProcessor<const View::Property>
            {
            public:
                LeftPropertyProcessor(const View::CompositeValue& right, CompositePropertyWalker& walker)
                    : m_right(right), m_walker(walker), m_stop(false)
                {
                }

                bool Process(const View::Property& left) override
                {
                    PairProcessor pair(left, m_walker);
                    // Both is called from inside Find when the right composite has the name;
                    // LeftOnly is called only when it has not.
                    m_stop = m_right.Find(left.GetName(), pair) ? pair.GetResult() : m_walker.LeftOnly(left);
                    // Answering true ends the enumeration, so the flag keeps the answer of the
                    // last property visited and WalkCompositePairs can read it afterwards.
                    return m_stop;
                }

                bool GetStop() const { return m_stop; }

            private:
                const View::CompositeValue& m_right;
                CompositePropertyWalker& m_walker;
                bool m_stop;
            };

            // Turns Find into a plain test for existence: the property it delivers is ignored.
            class StubProcessor : public ItemProcessor<const View::Property>
            {
            public:
                bool Process(const View::Property&) override { return true; }
            };

            // Second pass of the composite walk. It makes one lookup in the left composite per
            // right property and needs no record of what the first pass paired.
            class CompositeRightOverflowProcessor : public ItemProcessor<const View::Property>
            {
            public:
                CompositeRightOverflowProcessor(const View::CompositeValue& left, CompositePropertyWalker& walker)
                    : m_left(left), m_walker(walker)
                {
                }

                bool Process(const View::Property& right) override
                {
                    StubProcessor stub;
                    // The first pass has reported this name as a pair already, so it is skipped
                    // and the enumeration goes on.
                    if (m_left.Find(right.GetName(), stub))
                        return false;
                    return m_walker.RightOnly(right);
                }

            private:
                const View::CompositeValue& m_left;
                CompositePropertyWalker& m_walker;
            };
        }

        void WalkArrayPairs(const View::ArrayValue& left, const View::ArrayValue& right, ArrayElementsWalker& walker)
        {
            const ArrayValueHolder* const leftHolder = AsInMemory<ArrayValueHolder>(left);
            const ArrayValueHolder* const rightHolder = AsInMemory<ArrayValueHolder>(right);
            // Both sides have to be in memory; with just one such side the general walk is used,
            // and the walker sees the same order of calls.
            if (leftHolder && rightHolder)
            {
                Detail::WalkInMemoryArrays(*leftHolder, *rightHolder, walker);
                return;
            }
            const std::uint32_t leftSize = left.GetSize();
            const std::uint32_t rightSize = right.GetSize();
            const std::uint32_t common = std::min(leftSize, rightSize);
            FirstArrayProcessor first(right, walker);
            // With sizes 3 and 5 this loop pairs positions 0 to 2, and positions 3 and 4 then go
            // to RightOnly.
            for (std::uint32_t i = 0; i < common; ++i)
                if (first.Step(left, i))
                    return;
            // A longer left array means that the right one ends at the common length, so there is
            // no right surplus to visit afterwards.
            if (leftSize > common)
            {
                for (std::uint32_t i = common; i < leftSize; ++i)
                {
                    LeftOverflowProcessor overflow(walker);
                    left.At(i, overflow);
                    if (overflow.GetStop())
                        return;
                }
                return;
            }
            for (std::uint32_t i = common; i < rightSize; ++i)
            {
                RightOverflowProcessor overflow(walker);
                right.At(i, overflow);
                if (overflow.GetStop())
                    return;
            }
        }

        void WalkCompositePairs(
            const View::CompositeValue& left, const View::CompositeValue& right, CompositePropertyWalker& walker)
        {
            const CompositeValueHolder* const leftHolder = AsInMemory<CompositeValueHolder>(left);
            const CompositeValueHolder* const rightHolder = AsInMemory<CompositeValueHolder>(right);
            if (leftHolder && rightHolder)
            {
                Detail::WalkInMemoryComposites(*leftHolder, *rightHolder, walker);
                return;
            }
            // With left names a, c and right names b, c the calls are LeftOnly(a), Both(c, c) and
            // then RightOnly(b).
            LeftPropertyProcessor leftProcessor(right, walker);
            left.Enumerate(leftProcessor);
            // Without this test a walker that ended the first pass would still receive RightOnly
            // calls. An empty left composite leaves the flag false, and all right properties are
            // visited.
            if (leftProcessor.GetStop())
                return;
            CompositeRightOverflowProcessor rightProcessor(left, walker);
            right.Enumerate(rightProcessor);
        }
    }
}
