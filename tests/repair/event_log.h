// What a repair showed the user, in order: "[11]" and "[0]" for pointer
// changes, the text for each message box. Boxes not titled "Quelda" or not
// OK-only are counted as bad.
#pragma once

#include <string>
#include <vector>

namespace repair_test {

struct EventLog {
  std::vector<std::string> events;
  int bad_boxes = 0;
  int pointer = 0;

  void Pointer(int code) {
    pointer = code;
    events.push_back("[" + std::to_string(code) + "]");
  }
  void Box(const std::string& text, int code, const std::string& title) {
    if (code != 0 || title != "Quelda") ++bad_boxes;
    events.push_back(text);
  }
};

}  // namespace repair_test
