#pragma once

#include "dml/post/PostOffice.h"
#include "por/UnitFactory.h"

#include <cstdint>

namespace Dml
{
    // The highest "DmlTimeStamp" of the stored objects, 0 for none; one
    // report through the office, blocking until it has completed. The
    // report's error is thrown, as is the type mismatch of a stamp that is no
    // signed 64-bit value.
    std::int64_t ReadLastTimestamp(PostOffice& office, Por::Construction::UnitFactory& factory);
}
