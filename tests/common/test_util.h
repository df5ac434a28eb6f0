// Helpers shared by the tests: the corpus of real databases (skipped when
// absent), temporary folders and running the oracles.
#pragma once

#include <string>
#include <vector>

namespace quelda_test {

// ../shared/corpus from the project root, or "" when it is not there.
std::string CorpusDir();
// Every .mdb file of the corpus (relative names such as "jet4/x.mdb").
std::vector<std::string> CorpusFiles(bool include_bloated = true);
// Every ACE (.accdb) file of the corpus that opens without a password
// ("ace/x.accdb", "bloated/y.accdb").
std::vector<std::string> AceCorpusFiles(bool include_bloated = true);
// The ACE files of the corpus encrypted with a password.
std::vector<std::string> EncryptedCorpusFiles();
// A fresh folder under the system's temporary folder, removed at exit.
std::string MakeTempDir();
std::string BinDir();
std::string SourceDir();
// Runs a shell command, its standard input /dev/null; returns its exit
// status and fills out with stdout.
int RunCommand(const std::string& cmd, std::string* out = nullptr);
std::string ShellQuote(const std::string& s);
void CopyFile(const std::string& from, const std::string& to);
std::vector<unsigned char> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<unsigned char>& data);

}  // namespace quelda_test

#define SKIP_WITHOUT_CORPUS()                                                          \
  do {                                                                                 \
    if (quelda_test::CorpusDir().empty())                                              \
      GTEST_SKIP() << "corpus not found at ../shared/corpus: whole-file test skipped"; \
  } while (0)
