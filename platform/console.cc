/*
 * Prints the repair routine's messages and notes to a stdio stream, while the file-system and
 * engine work comes from PosixServices and the factory hands the object out as a repair::Services.
 */
#include "platform/console.h"

#include "platform/posix_services.h"
#include "platform/upper_case.h"

namespace platform {
namespace {

class ConsoleServices : public PosixServices {
 public:
  // The lambda keeps its own copy of the folder text, so the options need not outlive the
  // services; the stream is only borrowed and must stay open.
  explicit ConsoleServices(const ConsoleOptions& o)
      : PosixServices(o.env,
                      [folder = o.folder](std::string* out) {
                        *out = folder;
                        return repair::Error();
                      },
                      o.password),
        messages_(o.messages),
        quiet_(o.quiet) {}

  // No pointer on a terminal.
  repair::Error SetPointer(int code) override { return repair::Error(); }

  void MessageBox(const std::string& text, int code, const std::string& title) override {
    // Written by length, so a CR LF inside the text goes out unchanged.
    std::fwrite(text.data(), 1, text.size(), messages_);
    std::fputc('\n', messages_);
    std::fflush(messages_);
  }

  std::string UpperCase(const std::string& text) override { return UpperCaseUtf8(text); }

  void Note(const std::string& text) override {
    if (quiet_) return;
    std::fprintf(messages_, "jet: note: %s\n", text.c_str());
    std::fflush(messages_);
  }

 private:
  std::FILE* messages_;
  bool quiet_;
};

}  // namespace

std::unique_ptr<repair::Services> MakeConsoleServices(const ConsoleOptions& options) {
  return std::make_unique<ConsoleServices>(options);
}

}  // namespace platform
