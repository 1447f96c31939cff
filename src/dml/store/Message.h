#pragma once

#include "por/View.h"

#include <boost/shared_ptr.hpp>

namespace Dml
{
    // One change of one object: after only, it appeared; both, it changed;
    // before only, it disappeared; neither is no change. The images are
    // never modified once the message is made, so it may be kept.
    struct Message
    {
        Message() {}

        Message(const boost::shared_ptr<const Por::View::Unit>& before_,
            const boost::shared_ptr<const Por::View::Unit>& after_)
            : before(before_), after(after_)
        {
        }

        boost::shared_ptr<const Por::View::Unit> before;
        boost::shared_ptr<const Por::View::Unit> after;
    };
}
