#pragma once

#include "por/InMemoryUnits.h"
#include "por/View.h"

#include <algorithm>
#include <cstddef>

// Walks that line up the members of two containers and report each pair and
// each member without a partner; any call answering true ends the walk.
namespace Por
{
    namespace Util
    {
        class ArrayElementsWalker : private Common::NonCopyable
        {
        public:
            virtual bool Both(const View::Unit& left, const View::Unit& right) = 0;
            virtual bool LeftOnly(const View::Unit& left) = 0;
            virtual bool RightOnly(const View::Unit& right) = 0;
        };

        class CompositePropertyWalker : private Common::NonCopyable
        {
        public:
            virtual bool Both(const View::Property& left, const View::Property& right) = 0;
            virtual bool LeftOnly(const View::Property& left) = 0;
            virtual bool RightOnly(const View::Property& right) = 0;
        };

        class UnitTraitsWalker : private Common::NonCopyable
        {
        public:
            virtual bool Both(const View::Trait& left, const View::Trait& right) = 0;
            virtual bool LeftOnly(const View::Trait& left) = 0;
            virtual bool RightOnly(const View::Trait& right) = 0;
        };

        // Pairs elements by position over the common length, then reports
        // the longer side's surplus in order.
        void WalkArrayPairs(const View::ArrayValue& left, const View::ArrayValue& right, ArrayElementsWalker& walker);

        // Pairs properties by name in the left composite's order, then
        // reports the right composite's properties that the left one lacks.
        void WalkCompositePairs(
            const View::CompositeValue& left, const View::CompositeValue& right, CompositePropertyWalker& walker);

        namespace Detail
        {
            // The two walks over in-memory containers: the calls of the
            // general walks, in their order, with the items read straight from
            // the vectors. Over a walker of a final class the calls are direct.
            template <class Walker>
            void WalkInMemoryArrays(const ArrayValueHolder& left, const ArrayValueHolder& right, Walker& walker)
            {
                // Read once: the walker only reads the two arrays.
                const Construction::Unit* const* const leftElements = left.GetElements().data();
                const Construction::Unit* const* const rightElements = right.GetElements().data();
                const std::size_t leftSize = left.GetElements().size();
                const std::size_t rightSize = right.GetElements().size();
                const std::size_t common = std::min(leftSize, rightSize);
                for (std::size_t i = 0; i < common; ++i)
                    if (walker.Both(*leftElements[i], *rightElements[i]))
                        return;
                for (std::size_t i = common; i < leftSize; ++i)
                    if (walker.LeftOnly(*leftElements[i]))
                        return;
                for (std::size_t i = common; i < rightSize; ++i)
                    if (walker.RightOnly(*rightElements[i]))
                        return;
            }

            // Moves `position` past the names below `name`; true when it then
            // stands at `name`.
            inline bool SeekName(
                const CompositeValueHolder::Properties& properties, std::size_t& position, const PropertyName& name)
            {
                int order = 1;
                while (
                    position < properties.size() && (order = CompareNames(NameOfProperty(*properties[position]), name)) < 0)
                    ++position;
                return position < properties.size() && order == 0;
            }

            // Both lists are sorted by name without repeats, so one merge pass
            // per side gives the pairs of the general walk in its order.
            template <class Walker>
            void WalkInMemoryComposites(
                const CompositeValueHolder& left, const CompositeValueHolder& right, Walker& walker)
            {
                const CompositeValueHolder::Properties& leftProperties = left.GetProperties();
                const CompositeValueHolder::Properties& rightProperties = right.GetProperties();
                std::size_t position = 0;
                std::size_t paired = 0;
                for (const Construction::Property* property : leftProperties)
                {
                    if (SeekName(rightProperties, position, NameOfProperty(*property)))
                    {
                        ++paired;
                        if (walker.Both(*property, *rightProperties[position++]))
                            return;
                    }
                    else if (walker.LeftOnly(*property))
                    {
                        return;
                    }
                }
                if (paired == rightProperties.size())
                    return;
                position = 0;
                for (const Construction::Property* property : rightProperties)
                {
                    if (SeekName(leftProperties, position, NameOfProperty(*property)))
                        ++position;
                    else if (walker.RightOnly(*property))
                        return;
                }
            }

            // The walks for a walker of a final class: direct calls over two
            // in-memory containers, the general walk over any others.
            template <class Walker>
            void WalkArrays(const View::ArrayValue& left, const View::ArrayValue& right, Walker& walker)
            {
                const ArrayValueHolder* const leftHolder = AsInMemory<ArrayValueHolder>(left);
                const ArrayValueHolder* const rightHolder = AsInMemory<ArrayValueHolder>(right);
                if (leftHolder && rightHolder)
                    WalkInMemoryArrays(*leftHolder, *rightHolder, walker);
                else
                    WalkArrayPairs(left, right, walker);
            }

            template <class Walker>
            void WalkComposites(const View::CompositeValue& left, const View::CompositeValue& right, Walker& walker)
            {
                const CompositeValueHolder* const leftHolder = AsInMemory<CompositeValueHolder>(left);
                const CompositeValueHolder* const rightHolder = AsInMemory<CompositeValueHolder>(right);
                if (leftHolder && rightHolder)
                    WalkInMemoryComposites(*leftHolder, *rightHolder, walker);
                else
                    WalkCompositePairs(left, right, walker);
            }
        }
    }
}
