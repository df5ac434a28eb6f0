// Writing a new database file so that it appears only complete: the bytes
// go to a temporary file in the destination's folder, which is flushed,
// given the destination's name without replacing anything there, and the
// folder flushed. After a failure nothing is left at the destination and
// no temporary file remains.
#pragma once

#include <functional>
#include <string>

#include "jet/env/env.h"
#include "jet/util/status.h"

namespace jet {

// The checks to make before any work: 3204 when something stands at path,
// 3044 when its folder does not exist.
Status CheckNewFilePath(Env* env, const std::string& path);

// Creates the temporary file, lets write fill it, then publishes it.
Status WriteNewFile(Env* env, const std::string& path,
                    const std::function<Status(WritableFile*)>& write);

}  // namespace jet
