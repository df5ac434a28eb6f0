/*
 * CompactDatabase here reads none of its arguments and returns a kInternal error, touching no
 * file.
 */
#include "jet/compact.h"

namespace jet {

Status CompactDatabase(Env* env, const std::string& source, const std::string& destination,
                       const CompactOptions& options, CompactStats* stats) {
  return Status::Error(kInternal, "compaction is not available yet");
}

}  // namespace jet
