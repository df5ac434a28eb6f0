/*
 * Dumps database files as text through two independent readers, mdb-reader and mdbtools, and
 * reports where the dumps of two files differ. Each dump comes from one node script run by
 * RunDump, which turns a failed run into text starting with "error:". OraclesReadAlike dumps both
 * files with each reader, masks values a reader is known to misread, and hands the texts to
 * DiffDumps, which compares them block by block without regard to line order. OraclesMissing
 * should be asked first, since the dumps need the tools it looks for.
 */
#include "tests/oracle/oracle.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "tests/common/test_util.h"

namespace quelda_test {

namespace {

std::string DumpScript() {
  return SourceDir() + "/tests/oracle/dump.mjs";
}

std::string RunDump(const std::string& mode, const std::string& path, bool raw_ids,
                    const std::string& password_file = "") {
  std::string out;
  int rc = RunCommand("node " + ShellQuote(DumpScript()) + " " + mode + " " + ShellQuote(path) +
                          (raw_ids ? " --raw-ids" : "") +
                          (password_file.empty() ? "" : " --password-file " + ShellQuote(password_file)),
                      &out);
  // Callers recognise a failure by the text alone, so a failed run whose output lacks the prefix
  // gets one. rfind with position 0 matches only at the start of the string.
  if (rc != 0 && out.rfind("error:", 0) != 0)
    out = "error: dump.mjs exit " + std::to_string(rc) + "\n" + out;
  return out;
}

// Header line -> the lines under it, sorted bytewise.
using Blocks = std::map<std::string, std::vector<std::string>>;

// A line indented by two spaces belongs to the latest header and is stored without the indent; any
// other line is a header. Blocks with the same header are merged. Sorting is needed by the set
// differences in DiffDumps.
Blocks ParseBlocks(const std::string& dump) {
  Blocks blocks;
  // Collects lines that come before any header. The pointer stays valid as blocks are added,
  // because std::map does not move its elements.
  std::vector<std::string>* cur = &blocks[""];
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("  ", 0) == 0)
      cur->push_back(line.substr(2));
    else
      cur = &blocks[line];
  }
  for (auto& [header, lines] : blocks) std::sort(lines.begin(), lines.end());
  if (blocks[""].empty()) blocks.erase("");
  return blocks;
}

std::string Clip(const std::string& s) {
  constexpr size_t kMax = 400;
  return s.size() <= kMax ? s : s.substr(0, kMax) + "...";
}

}  // namespace

std::string OraclesMissing() {
  // A static, so the commands run once per process however many tests ask. An empty result means
  // that everything was found.
  static const std::string missing = [] {
    std::string why;
    if (RunCommand("command -v node >/dev/null 2>&1") != 0) why += " node";
    if (RunCommand("test -d " +
                   ShellQuote(SourceDir() + "/tests/oracle/node_modules/mdb-reader")) != 0)
      why += " mdb-reader (tests/oracle/node_modules; scripts/setup.sh installs it)";
    for (const char* tool : {"mdb-tables", "mdb-schema", "mdb-export"})
      if (RunCommand(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0)
        why += std::string(" ") + tool;
    return why.empty() ? why : "oracle missing:" + why;
  }();
  return missing;
}

std::string MdbReaderDump(const std::string& path, bool raw_ids,
                          const std::string& password_file) {
  return RunDump("mdb-reader", path, raw_ids, password_file);
}

std::string MdbtoolsDump(const std::string& path, bool raw_ids) {
  return RunDump("mdbtools", path, raw_ids);
}

std::string StaleRowCounts(const std::string& path) {
  return RunDump("stale-counts", path, false);
}

// The order of the tables matters here, so callers compare this text directly; DiffDumps would
// sort the lines and hide a change of order.
std::string TableLists(const std::string& path) {
  return RunDump("table-lists", path, false);
}

// Returns an empty string only when the two texts are identical. Line and block order are ignored
// when listing differences, but a change in them alone still gives a message.
std::string DiffDumps(const std::string& a, const std::string& b, const std::string& a_label,
                      const std::string& b_label, size_t max_lines) {
  if (a == b) return "";
  Blocks ba = ParseBlocks(a), bb = ParseBlocks(b);
  std::vector<std::string> headers;
  for (const auto& [h, _] : ba) headers.push_back(h);
  for (const auto& [h, _] : bb)
    if (!ba.count(h)) headers.push_back(h);
  std::sort(headers.begin(), headers.end());

  std::ostringstream out;
  size_t shown = 0;
  for (const std::string& h : headers) {
    auto ia = ba.find(h), ib = bb.find(h);
    if (ia == ba.end() || ib == bb.end()) {
      out << (h.empty() ? "(top)" : h) << ": only in " << (ia == ba.end() ? b_label : a_label)
          << "\n";
      if (++shown >= max_lines) break;
      continue;
    }
    // Multiset difference of two sorted line lists.
    std::vector<std::string> only_a, only_b;
    // Repeated lines count: a row found three times in one dump and once in the other is listed
    // twice.
    std::set_difference(ia->second.begin(), ia->second.end(), ib->second.begin(), ib->second.end(),
                        std::back_inserter(only_a));
    std::set_difference(ib->second.begin(), ib->second.end(), ia->second.begin(), ia->second.end(),
                        std::back_inserter(only_b));
    if (only_a.empty() && only_b.empty()) continue;
    out << (h.empty() ? "(top)" : h) << ": " << only_a.size() << " line(s) only in " << a_label
        << ", " << only_b.size() << " only in " << b_label << "\n";
    size_t n = std::max(only_a.size(), only_b.size());
    // A step prints at most one line from each side and counts once towards max_lines, so the
    // output can hold twice that many lines.
    for (size_t i = 0; i < n && shown < max_lines; ++i, ++shown) {
      if (i < only_a.size()) out << "  - " << Clip(only_a[i]) << "\n";
      if (i < only_b.size()) out << "  + " << Clip(only_b[i]) << "\n";
    }
    if (shown >= max_lines) {
      out << "  (more differences not shown)\n";
      break;
    }
  }
  std::string s = out.str();
  // Equal blocks but different text means a layout difference (e.g. block order).
  return s.empty() ? "dumps differ only in layout\n" : s;
}

// calcFieldTestV2010's AllNames is a calculated column with a Memo result:
// its type code says Text, its value is a long value. Both readers print
// its 12-byte long-value field (length, kind and the row of the value) as
// text, and compaction moves the value. Jackcess reads the values
// (../shared/oracle/peers.sh finds them equal).
std::vector<ReaderFault> KnownReaderFaults(const std::string& path) {
  // Takes the file name after the last slash. Without a slash rfind gives npos, and adding 1 wraps
  // to 0, which keeps the whole path.
  std::string name = path.substr(path.rfind('/') + 1);
  if (name == "calcFieldTestV2010.accdb") return {{"Table1", "AllNames"}};
  return {};
}

// In the rows of block `table "T"`, "| C=value" up to the next " | " (or the
// line's end).
std::string MaskReaderFaults(const std::string& dump, const std::vector<ReaderFault>& faults) {
  if (faults.empty()) return dump;
  std::istringstream in(dump);
  std::string line, out, table;
  while (std::getline(in, line)) {
    // 7 is the length of the text before the name. The name stays in force for the rows below
    // until another table header comes.
    if (line.rfind("table \"", 0) == 0) table = line.substr(7, line.find('"', 7) - 7);
    for (const ReaderFault& f : faults) {
      if (f.table != table || line.rfind("  row ", 0) != 0) continue;
      // A column follows either a separator or, if it is the first, the word row. With column B, "
      // row A=1 | B=xyz | C=2" becomes "  row A=1 | B=(masked) | C=2".
      for (const std::string& lead : {"| " + f.column + "=", "row " + f.column + "="}) {
        size_t at = line.find(lead);
        if (at == std::string::npos) continue;
        size_t from = at + lead.size(), to = line.find(" | ", from);
        line.replace(from, to == std::string::npos ? std::string::npos : to - from, "(masked)");
      }
    }
    out += line + "\n";
  }
  return out;
}

::testing::AssertionResult OraclesReadAlike(const std::string& before, const std::string& after,
                                            const std::vector<ReaderFault>& faults) {
  struct Oracle {
    const char* name;
    std::string (*dump)(const std::string&, bool);
  };
  std::string failures;
  // MdbReaderDump takes a third parameter, and default arguments do not carry over to a function
  // pointer, so this captureless lambda gives it the two-parameter form.
  auto mdb_reader = [](const std::string& path, bool raw_ids) {
    return MdbReaderDump(path, raw_ids);
  };
  for (const Oracle& o : {Oracle{"mdb-reader", mdb_reader}, Oracle{"mdbtools", MdbtoolsDump}}) {
    std::string a = MaskReaderFaults(o.dump(before, false), faults),
                b = MaskReaderFaults(o.dump(after, false), faults);
    // Checked separately because the same error for both files would compare as equal and pass. An
    // error for the new file alone shows up as a difference.
    if (a.rfind("error:", 0) == 0) {
      failures += std::string(o.name) + " cannot read the original: " + Clip(a) + "\n";
      continue;
    }
    std::string d = DiffDumps(a, b, "original", "new");
    if (!d.empty()) failures += std::string(o.name) + " reads them differently:\n" + d;
  }
  if (failures.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failures;
}

}  // namespace quelda_test
