// The host program's command line.
#pragma once

#include "common/Types.h"

#include <string>

namespace HostProgram
{
    struct Options
    {
        std::string module;
        std::string inventory;
        // Empty: the path the tree offers.
        Common::WString resolve;
    };

    // Returns the status to exit with, or -1 to run.
    int ParseOptions(int argc, char** argv, Options& options);
}
