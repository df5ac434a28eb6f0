// Conversion over the corpus, judged by readers nobody on the project wrote
// (../shared/oracle): every Jet 3 file converted to Jet 4 reads, through
// mdb-reader and mdbtools, as the file Access itself saved in Jet 4 reads
// (logical.py keeps what survives a conversion: user tables, columns with
// Text sizes in characters, rows, saved queries); every Jet 4 file goes down
// to Jet 3 and back and reads as it did, unless it holds what Jet 3 lacks,
// which is refused as the table below expects. Every copy is of the format
// asked, checks clean in `jet check` and in Jackcess's index walk, takes
// Jackcess's writes and still checks clean, and recompacts to a fixed point.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iostream>

#include "tests/common/test_util.h"

namespace {

namespace fs = std::filesystem;
using quelda_test::CorpusDir;
using quelda_test::RunCommand;
using quelda_test::ShellQuote;

std::string OracleDir() {
  const char* env = std::getenv("QUELDA_ORACLE");
  return env ? env : quelda_test::SourceDir() + "/../shared/oracle";
}

bool HaveReaders() {
  static const bool have = fs::exists(OracleDir() + "/reader.sh") &&
                           RunCommand("command -v node mdb-export >/dev/null 2>&1") == 0;
  return have;
}

bool HaveJackcess() {
  static const bool have =
      fs::exists(OracleDir() + "/oracle.sh") && RunCommand("command -v java >/dev/null 2>&1") == 0;
  return have;
}

int Jet(const std::string& args, std::string* out = nullptr) {
  return RunCommand(ShellQuote(quelda_test::BinDir() + "/jet") + " " + args + " 2>&1", out);
}

// What both readers (or mdb-reader alone) make of a file, filtered by
// logical.py.
std::string Logical(const std::string& path, bool jet3, bool both = true) {
  std::string all;
  for (const char* reader : {"", "--mdbtools"}) {
    if (!both && *reader) continue;
    std::string out;
    RunCommand(ShellQuote(OracleDir() + "/reader.sh") + " " + reader + " " + ShellQuote(path) +
                   " 2>/dev/null | python3 " + ShellQuote(OracleDir() + "/logical.py") +
                   (jet3 ? " JET3" : " WIDE"),
               &out);
    all += std::string("== ") + (*reader ? "mdbtools" : "mdb-reader") + "\n" + out;
  }
  return all;
}

// The last line of Jackcess's index walk; "" when it found no problem.
std::string JackcessProblems(const std::string& path) {
  std::string out;
  int rc = RunCommand(
      ShellQuote(OracleDir() + "/oracle.sh") + " check " + ShellQuote(path) + " 2>/dev/null", &out);
  return rc == 0 ? "" : out.substr(out.rfind('\n', out.size() - 2) + 1);
}

// Jackcess writes into a copy (deletes, grown memos, new rows, a new
// table), which must still check clean in both checks.
void ExpectTakesForeignWrites(const std::string& path, const std::string& dir) {
  const std::string copy = dir + "/mutated.mdb";
  quelda_test::CopyFile(path, copy);
  std::string out;
  // Seed 2 deletes no row that a relationship's other side still needs,
  // which Jackcess would refuse to do, in any file of the corpus.
  ASSERT_EQ(
      RunCommand(ShellQuote(OracleDir() + "/oracle.sh") + " mutate " + ShellQuote(copy) + " 2 2>&1",
                 &out),
      0)
      << out;
  EXPECT_EQ(Jet("check -q " + ShellQuote(copy), &out), 0) << out;
  EXPECT_EQ(JackcessProblems(copy), "");
}

// The format jet info names, 3 or 4.
int FormatOf(const std::string& path) {
  std::string out;
  Jet("info --json " + ShellQuote(path), &out);
  size_t at = out.find("\"format\":");
  return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 9);
}

void ExpectCleanFixedPointOfFormat(const std::string& path, int format, const std::string& dir) {
  std::string out;
  EXPECT_EQ(FormatOf(path), format);
  EXPECT_EQ(Jet("check -q " + ShellQuote(path), &out), 0) << out;
  const std::string once = dir + "/once.mdb", twice = dir + "/twice.mdb";
  ASSERT_EQ(Jet("compact -q " + ShellQuote(path) + " " + ShellQuote(once), &out), 0) << out;
  ASSERT_EQ(Jet("compact -q " + ShellQuote(once) + " " + ShellQuote(twice), &out), 0) << out;
  EXPECT_EQ(quelda_test::ReadFile(once), quelda_test::ReadFile(twice)) << "no fixed point";
  fs::remove(once);
  fs::remove(twice);
  if (HaveJackcess()) {
    EXPECT_EQ(JackcessProblems(path), "");
  }
}

// Jet 4 files of the corpus that hold what Jet 3 lacks, and what the
// refusal names.
struct Refusal {
  const char* file;
  const char* named;
};
constexpr Refusal kRefusals[] = {
    {"jet4/fixedNumericTestV2000.mdb", "table test: column col2 is a Decimal column"},
    {"jet4/fixedNumericTestV2003.mdb", "table test: column col2 is a Decimal column"},
    {"jet4/testUnicodeCompV2003.mdb", "table Table: column Unicode holds the text"},
};

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param.substr(0, info.param.rfind('.'));
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

std::vector<std::string> Files(const char* folder) {
  std::vector<std::string> out;
  for (const std::string& f : quelda_test::CorpusFiles(false))
    if (f.rfind(std::string(folder) + "/", 0) == 0) out.push_back(f);
  return out;
}

class UpToJet4Test : public ::testing::TestWithParam<std::string> {};

TEST_P(UpToJet4Test, ReadsAsAccessSavedItAndChecksClean) {
  SKIP_WITHOUT_CORPUS();
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = dir + "/src.mdb", out = dir + "/jet4.mdb";
  quelda_test::CopyFile(CorpusDir() + "/" + GetParam(), src);
  std::string log;
  ASSERT_EQ(Jet("compact -q --format jet4 " + ShellQuote(src) + " " + ShellQuote(out), &log), 0)
      << log;
  ExpectCleanFixedPointOfFormat(out, 4, dir);
  if (!HaveReaders()) GTEST_SKIP() << "no readers at " << OracleDir() << ": not compared";
  // Access's own Jet 4 save of the same database, where the corpus has one.
  const std::string base = GetParam().substr(5, GetParam().size() - 5 - 9);  // "jet3/", "V1997.mdb"
  for (const char* v : {"V2000", "V2003"}) {
    const std::string pair = CorpusDir() + "/jet4/" + base + v + ".mdb";
    if (!fs::exists(pair)) continue;
    EXPECT_EQ(Logical(out, false), Logical(pair, false)) << "against " << pair;
    break;
  }
  // Against the source, through mdb-reader: it reads the five bytes
  // Windows-1252 leaves undefined (81 8D 8F 90 9D) in Jet 3 text as U+FFFD,
  // where Windows (and the conversion) makes them the C1 characters of the
  // same value; mdbtools reads them as '?'.
  std::string got = Logical(out, false, false);
  for (const char* c1 : {"\xC2\x81", "\xC2\x8D", "\xC2\x8F", "\xC2\x90", "\xC2\x9D"})
    for (size_t at; (at = got.find(c1)) != std::string::npos;) got.replace(at, 2, "\xEF\xBF\xBD");
  EXPECT_EQ(got, Logical(src, true, false)) << "against the source";
  if (HaveJackcess()) ExpectTakesForeignWrites(out, dir);
}

INSTANTIATE_TEST_SUITE_P(Corpus, UpToJet4Test, ::testing::ValuesIn(Files("jet3")), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UpToJet4Test);

class DownToJet3AndBackTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DownToJet3AndBackTest, GivesTheSameDatabaseOrIsRefused) {
  SKIP_WITHOUT_CORPUS();
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = dir + "/src.mdb", j3 = dir + "/jet3.mdb", back = dir + "/back.mdb";
  quelda_test::CopyFile(CorpusDir() + "/" + GetParam(), src);
  std::string log;
  int rc = Jet("compact -q --format jet3 " + ShellQuote(src) + " " + ShellQuote(j3), &log);
  for (const Refusal& r : kRefusals) {
    if (GetParam() != r.file) continue;
    EXPECT_EQ(rc, 1) << log;
    EXPECT_NE(log.find("error 3001: " + std::string(r.named)), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(j3));
    return;
  }
  ASSERT_EQ(rc, 0) << log;
  ExpectCleanFixedPointOfFormat(j3, 3, dir);
  ASSERT_EQ(Jet("compact -q --format jet4 " + ShellQuote(j3) + " " + ShellQuote(back), &log), 0)
      << log;
  ExpectCleanFixedPointOfFormat(back, 4, dir);
  if (!HaveReaders()) GTEST_SKIP() << "no readers at " << OracleDir() << ": not compared";
  const std::string want = Logical(src, false);
  EXPECT_EQ(Logical(j3, true), want);
  EXPECT_EQ(Logical(back, false), want);
  if (HaveJackcess()) ExpectTakesForeignWrites(back, dir);
}

INSTANTIATE_TEST_SUITE_P(Corpus, DownToJet3AndBackTest, ::testing::ValuesIn(Files("jet4")),
                         TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DownToJet3AndBackTest);

// Every Jet 4 file goes up to ACE 14 in the General order of Access 2010+,
// whatever characters its keys hold, checks clean, and Jackcess's index
// walk finds every key its own encoding of the row's values.
class UpToAce14Test : public ::testing::TestWithParam<std::string> {};

TEST_P(UpToAce14Test, KeepsTheGeneralOrderOf2010) {
  SKIP_WITHOUT_CORPUS();
  const std::string dir = quelda_test::MakeTempDir();
  const std::string src = dir + "/src.mdb", out = dir + "/out.accdb";
  // A copy: a compaction holds its source, and other tests read the file.
  quelda_test::CopyFile(CorpusDir() + "/" + GetParam(), src);
  std::string log;
  const int rc = Jet("compact -q --format ace14 " + ShellQuote(src) + " " + ShellQuote(out), &log);
  if (GetParam() == "jet4/reader-password-V2003_with-password.mdb") {
    // A Jet password has no ACE form: refused rather than dropped.
    EXPECT_EQ(rc, 1) << log;
    EXPECT_NE(log.find("the database is protected"), std::string::npos) << log;
    return;
  }
  ASSERT_EQ(rc, 0) << log;
  EXPECT_EQ(log.find("General legacy"), std::string::npos) << log;
  Jet("info --json " + ShellQuote(out), &log);
  EXPECT_NE(log.find("\"sort_version\":1"), std::string::npos) << log;
  EXPECT_EQ(Jet("check -q " + ShellQuote(out), &log), 0) << log;
  if (HaveJackcess()) {
    EXPECT_EQ(JackcessProblems(out), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, UpToAce14Test, ::testing::ValuesIn(Files("jet4")), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UpToAce14Test);

// Conversions to and from ACE over a few files of the corpus, each judged
// against Access's own save of the same database in the target's format,
// or refused naming what the target lacks.
struct AceCase {
  const char* src;
  const char* format;
  int version;       // of the copy, as jet info names it
  const char* pair;  // Access's save in that format
  const char* refused;
};
constexpr AceCase kAceCases[] = {
    {"jet4/testV2000.mdb", "ace12", 12, "ace/testV2007.accdb", nullptr},
    {"jet4/indexTestV2003.mdb", "ace12", 12, "ace/indexTestV2007.accdb", nullptr},
    {"jet3/testV1997.mdb", "ace14", 14, "ace/testV2010.accdb", nullptr},
    {"ace/testV2010.accdb", "jet4", 4, "jet4/testV2000.mdb", nullptr},
    {"ace/calcFieldTestV2010.accdb", "jet4", 0, nullptr,
     "table Table1: column LastFirst is a calculated column"},
    {"ace/complexDataTestV2010.accdb", "jet4", 0, nullptr, "is a complex (attachment"},
    {"ace/reader-V2016-bigint.accdb", "jet4", 0, nullptr,
     "table Table: column Numeric is a Large Number column"},
    {"ace/extDateTestV2019.accdb", "jet4", 0, nullptr,
     "table Table1: column DateExt is a Date/Time Extended column"},
};

class AceConversionTest : public ::testing::TestWithParam<AceCase> {};

TEST_P(AceConversionTest, ReadsAsAccessSavedItOrIsRefused) {
  SKIP_WITHOUT_CORPUS();
  const AceCase& c = GetParam();
  const std::string dir = quelda_test::MakeTempDir();
  const std::string out = dir + "/out" + (c.version == 4 ? ".mdb" : ".accdb");
  std::string log;
  int rc = Jet("compact -q --format " + std::string(c.format) + " " +
                   ShellQuote(CorpusDir() + "/" + c.src) + " " + ShellQuote(out),
               &log);
  if (c.refused) {
    EXPECT_EQ(rc, 1) << log;
    EXPECT_NE(log.find("error 3001: "), std::string::npos) << log;
    EXPECT_NE(log.find(c.refused), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out));
    return;
  }
  ASSERT_EQ(rc, 0) << log;
  ExpectCleanFixedPointOfFormat(out, c.version, dir);
  if (!HaveReaders()) GTEST_SKIP() << "no readers at " << OracleDir() << ": not compared";
  EXPECT_EQ(Logical(out, false), Logical(CorpusDir() + "/" + c.pair, false))
      << "against " << c.pair;
  if (HaveJackcess()) ExpectTakesForeignWrites(out, dir);
}

std::string AceCaseName(const ::testing::TestParamInfo<AceCase>& info) {
  std::string n = std::string(info.param.src) + "_" + info.param.format;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Corpus, AceConversionTest, ::testing::ValuesIn(kAceCases), AceCaseName);

}  // namespace
