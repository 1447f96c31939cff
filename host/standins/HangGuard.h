#pragma once

namespace Host
{
    // How long a wait for an event that work on other threads brings about
    // waits by default: a guard against a hang, not a measure of the work,
    // so wide that a loaded machine never meets it.
    const int kHangGuardMilliseconds = 60000;
}
