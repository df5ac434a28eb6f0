/*
 * Finds the database files the tests run on and gives them temporary folders, whole-file copies
 * and a way to run shell commands. The file lists all start from CorpusDir and stay empty when it
 * finds no folder, so a caller gets an empty list and no error. The ACE lists also decode each
 * file's header to split encrypted files from the rest. The corpus path and the list of temporary
 * folders are kept for the whole process, and the folders are deleted by an exit handler.
 */
#include "tests/common/test_util.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "jet/format/header.h"

namespace fs = std::filesystem;

namespace quelda_test {

// Worked out once, on the first call, so a later change of QUELDA_CORPUS has no effect. A
// QUELDA_CORPUS that names no folder gives "", not the built-in path.
std::string CorpusDir() {
  static std::string dir = [] {
    const char* env = std::getenv("QUELDA_CORPUS");
    std::string d = env ? env : QUELDA_CORPUS_DIR;
    std::error_code ec;
    if (!fs::is_directory(d, ec)) return std::string();
    return fs::canonical(d, ec).string();
  }();
  return dir;
}

namespace {

// Files of the corpus's sub-folders whose names end in ext, sorted.
std::vector<std::string> FilesIn(std::initializer_list<const char*> subs, const std::string& ext) {
  std::vector<std::string> out;
  std::string dir = CorpusDir();
  if (dir.empty()) return out;
  for (const char* sub : subs) {
    std::error_code ec;
    // With ec given, a sub-folder that cannot be opened yields an empty range instead of throwing,
    // and simply adds no files.
    for (const auto& e : fs::directory_iterator(dir + "/" + sub, ec)) {
      std::string name = e.path().filename().string();
      if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
        out.push_back(std::string(sub) + "/" + name);
    }
  }
  // Directory order is unspecified; sorting keeps the order of the tests made from these names the
  // same on each run.
  std::sort(out.begin(), out.end());
  return out;
}

// A file whose header does not decode counts as not encrypted, so it stays in the list of files
// that open without a password.
bool Encrypted(const std::string& rel) {
  const std::string path = CorpusDir() + "/" + rel;
  std::vector<uint8_t> head(4096);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // A file shorter than 4096 bytes must not be decoded with the zero padding behind it.
  head.resize(static_cast<size_t>(in.gcount()));
  std::error_code ec;
  jet::Header h;
  return jet::Header::DecodeFrom(jet::Bytes(head), fs::file_size(path, ec), &h).ok() &&
         h.encrypted();
}

std::vector<std::string> AceFiles(bool include_bloated, bool encrypted) {
  std::vector<std::string> out;
  for (const std::string& rel :
       include_bloated ? FilesIn({"ace", "bloated"}, ".accdb") : FilesIn({"ace"}, ".accdb"))
    if (Encrypted(rel) == encrypted) out.push_back(rel);
  return out;
}

}  // namespace

std::vector<std::string> CorpusFiles(bool include_bloated) {
  return include_bloated ? FilesIn({"jet3", "jet4", "bloated"}, ".mdb")
                         : FilesIn({"jet3", "jet4"}, ".mdb");
}

std::vector<std::string> AceCorpusFiles(bool include_bloated) {
  return AceFiles(include_bloated, false);
}

std::vector<std::string> EncryptedCorpusFiles() {
  return AceFiles(false, true);
}

namespace {
std::vector<std::string>& TempDirs() {
  // The vector is allocated and never freed, so it still exists when the exit handler walks it.
  // The handler is registered once, with the first folder.
  static std::vector<std::string>* dirs = [] {
    auto* d = new std::vector<std::string>;
    std::atexit([] {
      for (const std::string& p : TempDirs()) {
        std::error_code ec;
        fs::remove_all(p, ec);
      }
    });
    return d;
  }();
  return *dirs;
}
}  // namespace

std::string MakeTempDir() {
  std::string tmpl = (fs::temp_directory_path() / "quelda-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) std::abort();
  TempDirs().push_back(buf.data());
  return buf.data();
}

std::string BinDir() {
  return QUELDA_BIN_DIR;
}
std::string SourceDir() {
  return QUELDA_SOURCE_DIR;
}

// A single quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
// added and the string reopened: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string o = "'";
  for (char c : s) {
    if (c == '\'')
      o += "'\\''";
    else
      o += c;
  }
  return o + "'";
}

int RunCommand(const std::string& cmd, std::string* out) {
  // Standard input is never the terminal the tests run from: a command that
  // would ask on it for a password finds none, and does not wait.
  // The shared judges compile their classes into ORACLE_CACHE. Each build
  // gets its own, so that tests of two checkouts running at once never
  // rebuild (and delete) the classes the other is running.
  setenv("ORACLE_CACHE", (BinDir() + "/../oracle-cache").c_str(), 0);
  // The exec redirects the shell itself, so every command of a list or pipeline in cmd inherits
  // the empty input.
  FILE* p = popen(("exec </dev/null; " + cmd).c_str(), "r");
  if (!p) return -1;
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) data.append(buf, n);
  // The output is read to its end first; a command blocked on a full pipe would otherwise keep
  // pclose waiting.
  int st = pclose(p);
  if (out) *out = std::move(data);
  // Death by a signal is reported the way a shell does: signal 9 gives 137. A failed popen gave -1
  // above.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

void CopyFile(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // The copy takes over the source's mode, so one made from a read-only file needs the owner's
  // write bit before a test can change it.
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, just like one of zero length.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace quelda_test
