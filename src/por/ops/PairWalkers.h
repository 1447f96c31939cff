#pragma once

#include "por/View.h"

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
    }
}
