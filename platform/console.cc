/*
 * Console variant of PosixServices: folder, environment and password come from the options,
 * messages are printed as lines, and the pointer is left alone.
 */
#include "platform/console.h"

#include "platform/posix_services.h"
#include "platform/upper_case.h"

namespace platform {
namespace {

class ConsoleServices : public PosixServices {
 public:
  // The lambda keeps its own copy of the folder, because it runs at each ProgramFolder call, when
  // the options may be gone.
  explicit ConsoleServices(const ConsoleOptions& o)
      : PosixServices(o.env,
                      [folder = o.folder](std::string* out) {
                        *out = folder;
                        return repair::Error();
                      },
                      o.password),
        messages_(o.messages) {}

  // No pointer on a terminal.
  repair::Error SetPointer(int code) override { return repair::Error(); }

  // Flushed at once, so the message is out before the next step starts; code and title are
  // dropped.
  void MessageBox(const std::string& text, int code, const std::string& title) override {
    std::fwrite(text.data(), 1, text.size(), messages_);
    std::fputc('\n', messages_);
    std::fflush(messages_);
  }

  std::string UpperCase(const std::string& text) override { return UpperCaseUtf8(text); }

 private:
  std::FILE* messages_;
};

}  // namespace

std::unique_ptr<repair::Services> MakeConsoleServices(const ConsoleOptions& options) {
  return std::make_unique<ConsoleServices>(options);
}

}  // namespace platform
