// Writing a new database file so that it appears only complete: the bytes
// go to a new file in the destination's folder (unnamed until then where
// the file system allows it, else under a hidden temporary name), which is
// flushed, given the destination's name without replacing anything there,
// and the folder flushed. After a failure nothing is left at the
// destination and no temporary file remains; after a crash, a temporary
// name the run leaves is removed by the next run that writes the same
// destination (RemoveStaleTemps).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jet/env/env.h"
#include "jet/util/status.h"

namespace jet {

// The checks to make before any work: 3204 when something stands at path,
// 3044 when its folder does not exist.
Status CheckNewFilePath(Env* env, const std::string& path);

// Removes the temporary files that runs writing path, since ended without
// finishing (killed, or cut off by a power failure), left beside it, and
// adds their names to *removed. Best effort: a folder that cannot be
// listed removes nothing and is no error.
void RemoveStaleTemps(Env* env, const std::string& path, std::vector<std::string>* removed);

// Creates the new file, lets write fill it, then publishes it.
Status WriteNewFile(Env* env, const std::string& path,
                    const std::function<Status(WritableFile*)>& write);

}  // namespace jet
