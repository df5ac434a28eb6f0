#include "tests/repair/rows.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "tests/common/test_util.h"

namespace repair_test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace

std::string SortedRows(const std::string& path) {
  using quelda_test::RunCommand;
  using quelda_test::ShellQuote;
  std::string tables;
  if (RunCommand("mdb-tables -1 " + ShellQuote(path) + " 2>&1", &tables) != 0)
    return "error: mdb-tables: " + tables;
  std::string out;
  for (const std::string& t : Lines(tables)) {
    std::string rows;
    if (RunCommand("mdb-export " + ShellQuote(path) + " " + ShellQuote(t) + " 2>&1", &rows) != 0)
      return "error: mdb-export " + t + ": " + rows;
    std::vector<std::string> lines = Lines(rows);
    std::sort(lines.begin(), lines.end());
    out += "## " + t + "\n";
    for (const std::string& l : lines) out += l + "\n";
  }
  return out;
}

}  // namespace repair_test
