// PageFile gathers runs of pages and, with write-behind, writes them on a
// thread of its own: the file must end up the same either way, and a
// failed write must reach the caller.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "jet/format/format.h"
#include "jet/write/page_writer.h"

namespace {

// A file in memory that fails every write from the `fail_from`-th on.
class FakeFile : public jet::WritableFile {
 public:
  explicit FakeFile(size_t fail_from = SIZE_MAX) : fail_from_(fail_from) {}
  jet::Status WriteAt(uint64_t offset, const uint8_t* data, size_t n) override {
    std::lock_guard<std::mutex> l(mu_);
    if (writes_++ >= fail_from_) return jet::Status::FromErrno(ENOSPC, "cannot write");
    if (bytes.size() < offset + n) bytes.resize(offset + n);
    std::memcpy(bytes.data() + offset, data, n);
    return jet::Status::OK();
  }
  jet::Status Sync() override { return jet::Status::OK(); }
  jet::Status Publish(const std::string&) override { return jet::Status::OK(); }
  jet::Status Close() override { return jet::Status::OK(); }
  std::vector<uint8_t> bytes;

 private:
  std::mutex mu_;
  size_t writes_ = 0;
  size_t fail_from_;
};

// Pages 1..199 in order, a gap, pages 300..309 out of order, then page 0
// and page 5 again: runs broken by gaps and by the buffer's size. Every
// third page is handed over rather than copied, each time from the buffer
// the last one handed back.
jet::Status WriteAll(jet::PageFile* out, const jet::Format& f) {
  std::vector<uint8_t> page(f.page_size), taken(f.page_size);
  auto write = [&](uint32_t n, uint8_t fill) {
    if (n % 3 != 0) {
      std::fill(page.begin(), page.end(), fill);
      return out->Write(n, page);
    }
    if (taken.size() != f.page_size) return jet::Status::Corrupt("a buffer of another size");
    std::fill(taken.begin(), taken.end(), fill);
    return out->Take(n, &taken);
  };
  for (uint32_t n = 1; n < 200; ++n) JET_RETURN_IF_ERROR(write(n, static_cast<uint8_t>(n)));
  for (uint32_t n : {305u, 300u, 301u, 309u, 302u})
    JET_RETURN_IF_ERROR(write(n, static_cast<uint8_t>(n)));
  JET_RETURN_IF_ERROR(write(0, 0xEE));
  JET_RETURN_IF_ERROR(write(5, 0x55));
  return out->Flush();
}

TEST(PageFileTest, WriteBehindWritesWhatWritingInPlaceWrites) {
  const jet::Format& f = jet::Format::Jet4();
  FakeFile direct, gathered, behind;
  {
    jet::PageFile a(&direct, f, nullptr), b(&gathered, f, nullptr, 16),
        c(&behind, f, nullptr, 16, true);
    ASSERT_TRUE(WriteAll(&a, f).ok());
    ASSERT_TRUE(WriteAll(&b, f).ok());
    ASSERT_TRUE(WriteAll(&c, f).ok());
  }
  EXPECT_EQ(direct.bytes.size(), 310u * f.page_size);
  EXPECT_TRUE(gathered.bytes == direct.bytes);
  EXPECT_TRUE(behind.bytes == direct.bytes);
  EXPECT_EQ(behind.bytes[5 * f.page_size], 0x55);
}

TEST(PageFileTest, AFailedWriteBehindReachesTheCaller) {
  const jet::Format& f = jet::Format::Jet4();
  for (size_t fail_from : {0u, 3u, 10u}) {
    FakeFile file(fail_from);
    jet::PageFile out(&file, f, nullptr, 16, true);
    jet::Status s = WriteAll(&out, f);
    EXPECT_FALSE(s.ok()) << "failing from write " << fail_from;
    EXPECT_NE(s.ToString().find("cannot write"), std::string::npos) << s.ToString();
  }
}

}  // namespace
