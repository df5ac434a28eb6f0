/*
 * Finds the executable's folder by reading the /proc/self/exe link into a buffer that grows until
 * the path fits.
 */
#include "platform/program_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "jet/env/env.h"

namespace platform {

repair::Error ExecutableFolder(std::string* folder) {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return repair::Error(errno, std::strerror(errno));
    // A full buffer may hold a cut path, so 4096 bytes read leads to a retry with 8192.
    if (static_cast<size_t>(n) < buf.size()) {
      *folder = jet::DirName(std::string(buf.data(), static_cast<size_t>(n)));
      return repair::Error();
    }
    buf.resize(buf.size() * 2);  // possibly truncated
  }
}

}  // namespace platform
