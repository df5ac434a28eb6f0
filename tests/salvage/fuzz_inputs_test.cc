// The inputs fuzzing found, kept beside the corpus in ../shared/fuzz (one
// folder per target, never copied into the project): each compacts to a
// clean copy or fails leaving nothing behind, and opens and checks
// without a crash. Skipped when the folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz/compact_oracle.h"
#include "jet/env/mem_env.h"
#include "tests/common/test_util.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> FuzzInputs(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec))
    if (e.is_regular_file() && e.path().filename() != "README.md") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FuzzInputsTest, CompactCleanOrFailCleanly) {
  const std::string root = quelda_test::SourceDir() + "/../shared/fuzz";
  if (!fs::is_directory(root)) GTEST_SKIP() << root << " not found: fuzz inputs not replayed";
  const std::vector<std::string> inputs = FuzzInputs(root);
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    jet::MemEnv env;
    env.AddFolder("/w");
    const std::vector<uint8_t> bytes = quelda_test::ReadFile(path);
    ASSERT_TRUE(env.PutFile("/w/in.mdb", bytes).ok());
    // As the fuzz targets ran it: odd lengths bring back deleted rows too.
    EXPECT_EQ(quelda_fuzz::JudgeCompaction(&env, "/w/in.mdb", "/w/out.mdb", bytes.size() % 2 == 1),
              "");
    for (const std::string& f : env.Files())
      EXPECT_TRUE(f == "/w/in.mdb" || f == "/w/out.mdb") << "left behind: " << f;
    jet::CheckReport report;
    (void)jet::CheckFile(&env, "/w/in.mdb", {}, &report);
  }
  std::cout << inputs.size() << " inputs replayed from " << root << "\n";
}

}  // namespace
