// Unicode upper case of UTF-8 text without Qt.
#pragma once

#include <string>

namespace platform {

// Maps each code point by the C library's Unicode tables (one code point to
// one, so "ß" stays); bytes that are not valid UTF-8 are kept as they are.
std::string UpperCaseUtf8(const std::string& text);

}  // namespace platform
