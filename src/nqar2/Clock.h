#pragma once

namespace nqar {

/// Seconds since the process started, on a clock that never goes back. Any thread may call it.
double getTime();

} // namespace nqar
