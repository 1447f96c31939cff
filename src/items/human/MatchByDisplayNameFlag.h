#pragma once

#include "por/View.h"

#include <boost/shared_ptr.hpp>

namespace Qarn
{
    namespace Human
    {
        // Whether a type's items are matched and shown by their displayed
        // names rather than by their alternative names; false at first.
        class MatchByDisplayNameFlag
        {
        public:
            MatchByDisplayNameFlag() : m_value(false) {}

            void Reset() { m_value = false; }
            bool Get() const { return m_value; }
            // Takes "HumanMatchByDisplayName" when the unit holds it as a bool,
            // else keeps the current value.
            void Load(const boost::shared_ptr<const Por::View::Unit>& extensions);

        private:
            bool m_value;
        };
    }
}
