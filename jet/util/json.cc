#include "jet/util/json.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "jet/util/text.h"

namespace jet {

const JsonValue* JsonValue::Find(const std::string& name) const {
  if (kind != kObject) return nullptr;
  for (const auto& [k, v] : members)
    if (k == name) return &v;
  return nullptr;
}

bool JsonValue::AsInt(int64_t* v) const {
  if (kind != kNumber) return false;
  if (text.find_first_of(".eE") == std::string::npos) {
    errno = 0;
    char* end = nullptr;
    long long x = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != 0) return false;
    *v = x;
    return true;
  }
  if (std::floor(number) != number || std::fabs(number) > 9.007199254740992e15) return false;
  *v = static_cast<int64_t>(number);
  return true;
}

namespace {

class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  Status Document(JsonValue* out) {
    JET_RETURN_IF_ERROR(Value(out, 0));
    Skip();
    if (p_ != s_.size()) return Fail("unexpected text after the value");
    return Status::OK();
  }

 private:
  Status Fail(const std::string& what) const {
    size_t line = 1, col = 1;
    for (size_t i = 0; i < p_ && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    return Status::Error(kInvalidArgument, "description, line " + std::to_string(line) +
                                               ", column " + std::to_string(col) + ": " + what);
  }
  void Skip() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r'))
      ++p_;
  }
  bool Word(const char* w) {
    size_t n = std::char_traits<char>::length(w);
    if (s_.compare(p_, n, w) != 0) return false;
    p_ += n;
    return true;
  }

  Status Value(JsonValue* v, int depth) {
    if (depth > 64) return Fail("nested too deeply");
    Skip();
    if (p_ >= s_.size()) return Fail("a value is missing");
    char c = s_[p_];
    *v = JsonValue();
    if (c == '{') {
      v->kind = JsonValue::kObject;
      ++p_;
      Skip();
      if (p_ < s_.size() && s_[p_] == '}') {
        ++p_;
        return Status::OK();
      }
      for (;;) {
        Skip();
        if (p_ >= s_.size() || s_[p_] != '"') return Fail("a member name in quotes was expected");
        std::string name;
        JET_RETURN_IF_ERROR(String(&name));
        Skip();
        if (p_ >= s_.size() || s_[p_] != ':') return Fail("':' was expected");
        ++p_;
        JsonValue m;
        JET_RETURN_IF_ERROR(Value(&m, depth + 1));
        v->members.emplace_back(std::move(name), std::move(m));
        Skip();
        if (p_ < s_.size() && s_[p_] == ',') {
          ++p_;
          continue;
        }
        if (p_ < s_.size() && s_[p_] == '}') {
          ++p_;
          return Status::OK();
        }
        return Fail("',' or '}' was expected");
      }
    }
    if (c == '[') {
      v->kind = JsonValue::kArray;
      ++p_;
      Skip();
      if (p_ < s_.size() && s_[p_] == ']') {
        ++p_;
        return Status::OK();
      }
      for (;;) {
        JsonValue item;
        JET_RETURN_IF_ERROR(Value(&item, depth + 1));
        v->items.push_back(std::move(item));
        Skip();
        if (p_ < s_.size() && s_[p_] == ',') {
          ++p_;
          continue;
        }
        if (p_ < s_.size() && s_[p_] == ']') {
          ++p_;
          return Status::OK();
        }
        return Fail("',' or ']' was expected");
      }
    }
    if (c == '"') {
      v->kind = JsonValue::kString;
      return String(&v->text);
    }
    if (Word("true")) {
      v->kind = JsonValue::kBool;
      v->boolean = true;
      return Status::OK();
    }
    if (Word("false")) {
      v->kind = JsonValue::kBool;
      return Status::OK();
    }
    if (Word("null")) return Status::OK();
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t start = p_;
      if (s_[p_] == '-') ++p_;
      while (p_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[p_])) || s_[p_] == '.' ||
                                s_[p_] == 'e' || s_[p_] == 'E' || s_[p_] == '+' || s_[p_] == '-'))
        ++p_;
      v->kind = JsonValue::kNumber;
      v->text = s_.substr(start, p_ - start);
      char* end = nullptr;
      v->number = std::strtod(v->text.c_str(), &end);
      if (end != v->text.c_str() + v->text.size()) {
        p_ = start;
        return Fail("not a number");
      }
      return Status::OK();
    }
    return Fail("a value was expected");
  }

  Status Hex4(uint32_t* cp) {
    if (p_ + 4 > s_.size()) return Fail("a \\u escape is cut short");
    *cp = 0;
    for (int i = 0; i < 4; ++i) {
      char h = s_[p_++];
      int d = h >= '0' && h <= '9'   ? h - '0'
              : h >= 'a' && h <= 'f' ? h - 'a' + 10
              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                     : -1;
      if (d < 0) return Fail("a \\u escape needs four hex digits");
      *cp = *cp * 16 + static_cast<uint32_t>(d);
    }
    return Status::OK();
  }

  Status String(std::string* out) {
    ++p_;  // the opening quote
    out->clear();
    while (p_ < s_.size()) {
      char c = s_[p_++];
      if (c == '"') return Status::OK();
      if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character inside a string");
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (p_ >= s_.size()) break;
      char e = s_[p_++];
      switch (e) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t cp;
          JET_RETURN_IF_ERROR(Hex4(&cp));
          if (cp >= 0xD800 && cp < 0xDC00 && p_ + 1 < s_.size() && s_[p_] == '\\' &&
              s_[p_ + 1] == 'u') {
            p_ += 2;
            uint32_t lo;
            JET_RETURN_IF_ERROR(Hex4(&lo));
            if (lo >= 0xDC00 && lo < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default:
          return Fail(std::string("unknown escape \\") + e);
      }
    }
    return Fail("a string is not closed");
  }

  const std::string& s_;
  size_t p_ = 0;
};

}  // namespace

Status ParseJson(const std::string& text, JsonValue* out) {
  return Parser(text).Document(out);
}

}  // namespace jet
