#pragma once

#include "por/View.h"

#include <boost/shared_ptr.hpp>

namespace Dml
{
    // A request for stored objects: the selection picks them, the options say
    // how to deliver them. Copies share the units, which are never changed
    // once the specification is built.
    struct ViewSpec
    {
        ViewSpec() {}

        ViewSpec(const boost::shared_ptr<const Por::View::Unit>& selection_,
            const boost::shared_ptr<const Por::View::Unit>& options_)
            : selection(selection_), options(options_)
        {
        }

        boost::shared_ptr<const Por::View::Unit> selection;
        // Empty when the request has no options.
        boost::shared_ptr<const Por::View::Unit> options;
    };
}
