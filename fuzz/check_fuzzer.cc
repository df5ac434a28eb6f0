// Fuzz target: open any bytes as a database and check it. Whatever the
// bytes, the engine must return a status or a report: no crash, no hang,
// no allocation beyond what the input's size justifies.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "jet/check/check.h"
#include "jet/env/env.h"

namespace {

class MemoryFile : public jet::RandomAccessFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  jet::Status Read(uint64_t offset, size_t n, uint8_t* dst) const override {
    if (offset > size_ || n > size_ - offset)
      return jet::Status::Error(jet::kIoError, "short read");
    if (n) std::memcpy(dst, data_ + offset, n);
    return jet::Status::OK();
  }
  uint64_t Size() const override { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Serves the one input as a read-only file; everything else is refused.
class MemoryEnv : public jet::Env {
 public:
  MemoryEnv(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  jet::Status OpenForRead(const std::string&,
                          std::unique_ptr<jet::RandomAccessFile>* out) override {
    out->reset(new MemoryFile(data_, size_));
    return jet::Status::OK();
  }
  jet::Status CreateTemp(const std::string&, const std::string&,
                         std::unique_ptr<jet::WritableFile>*, std::string*) override {
    return Refused();
  }
  jet::Status PublishNoReplace(const std::string&, const std::string&) override {
    return Refused();
  }
  jet::Status RenameReplace(const std::string&, const std::string&) override { return Refused(); }
  jet::Status Remove(const std::string&) override { return Refused(); }
  jet::Status SyncDir(const std::string&) override { return Refused(); }
  jet::Status Stat(const std::string&, jet::FileInfo*) override { return Refused(); }
  jet::Status CopyOwnership(const std::string&, const jet::FileInfo&) override { return Refused(); }
  jet::Status LockDatabase(const std::string&, std::unique_ptr<jet::FileLock>*) override {
    return Refused();
  }

 private:
  static jet::Status Refused() { return jet::Status::Error(jet::kInvalidArgument, "read-only"); }
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryEnv env(data, size);
  jet::CheckReport report;
  if (!jet::CheckFile(&env, "input.mdb", {}, &report).ok()) return 0;
  for (const jet::CheckItem& item : report.problems) (void)jet::FormatCheckItem(item);
  (void)jet::CheckSummary(report);
  return 0;
}
