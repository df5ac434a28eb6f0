// The folder of the running executable.
#pragma once

#include <string>

#include "repair/error.h"

namespace platform {

// From /proc/self/exe: "/usr/bin" for /usr/bin/quelda, "/" for /quelda.
repair::Error ExecutableFolder(std::string* folder);

}  // namespace platform
