#pragma once

#include "common/NonCopyable.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Dml
{
    class ObjectPattern : private Common::NonCopyable
    {
    public:
        virtual ~ObjectPattern();

        // True when the object is selected.
        virtual bool Match(const Por::View::Unit& object) = 0;
    };

    class PatternFactory : private Common::NonCopyable
    {
    public:
        virtual ~PatternFactory();

        // The pattern may share the selection unit.
        virtual std::auto_ptr<ObjectPattern> MakePattern(const boost::shared_ptr<const Por::View::Unit>& selection) = 0;
    };
}
