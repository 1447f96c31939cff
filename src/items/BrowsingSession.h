#pragma once

#include "common/Error.h"
#include "common/Guid.h"
#include "items/Errors.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

// The browsing session a request belongs to: the GUID property
// "BrowsingSession" of its query or parameters.
namespace Qarn
{
    namespace Zel
    {
        // Replaces a "BrowsingSession" the composite holds already.
        void WriteBrowsingSession(
            Por::Construction::Unit& target, const Common::Guid& session, Por::Construction::UnitFactory& factory);
        // No parameters, or none naming a session, give the default session.
        // A value that is not a GUID, or parameters that are not a composite,
        // give 0x14B0013 with the cause and leave the session as it was.
        Common::Error ReadBrowsingSession(
            const boost::shared_ptr<const Por::View::Unit>& parameters, Common::Guid& session);
    }
}
