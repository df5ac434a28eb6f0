// Error: what a failed operation reports to the repair routine, a number
// and a description. File-system operations give errno and its strerror
// text; the engine gives its Jet error number and message.
#pragma once

#include <string>
#include <utility>

namespace repair {

class Error {
 public:
  Error() = default;  // no error
  Error(int number, std::string description)
      : failed_(true), number_(number), description_(std::move(description)) {}

  bool failed() const { return failed_; }
  int number() const { return number_; }
  const std::string& description() const { return description_; }

 private:
  bool failed_ = false;
  int number_ = 0;
  std::string description_;
};

}  // namespace repair
