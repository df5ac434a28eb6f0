// Turning engine statuses into the errors the repair routine shows.
#pragma once

#include "jet/util/status.h"
#include "repair/error.h"

namespace platform {

// A failed system call is reported by errno and its strerror text; a
// failure without one (such as an existing destination) by its Jet number.
repair::Error FileSystemError(const jet::Status& s);
// The engine's own Jet number and description.
repair::Error EngineError(const jet::Status& s);

}  // namespace platform
