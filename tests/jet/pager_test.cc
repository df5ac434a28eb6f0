// A pager reads every page as the file holds it whatever the size of its
// cache: pages read one by one in any order, read ahead in runs, or
// brought in together, more of them than the cache holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jet/db/database.h"
#include "tests/common/test_util.h"
#include "tests/create/fixture.h"

namespace {

// Memo values over a few hundred pages.
const char* kPages = R"({"tables": [
  {"name": "Notes",
   "columns": [{"name": "ID", "type": "autonumber"},
               {"name": "Body", "type": "memo", "length": [500, 3000]}],
   "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true}],
   "generate": 400, "seed": 5}]})";

TEST(PagerTest, CachesOfAnySizeReadWhatTheFileHolds) {
  const std::string dir = quelda_test::MakeTempDir();
  const std::string path = quelda_test::MakeFixture(dir, kPages);
  ASSERT_FALSE(path.empty());
  const std::vector<unsigned char> file = quelda_test::ReadFile(path);
  std::unique_ptr<jet::Database> db;
  ASSERT_TRUE(jet::Database::Open(jet::Env::Default(), path, {}, &db).ok());
  const jet::Pager& source = db->pager();
  const uint32_t n = source.page_count(), ps = source.page_size();
  ASSERT_GT(n, 4 * jet::Pager::kMinCachePages);
  auto expect_page = [&](jet::Pager& pager, uint32_t p) {
    jet::PageBuf buf;
    ASSERT_TRUE(pager.Read(p, &buf).ok()) << "page " << p;
    EXPECT_EQ(0, std::memcmp(buf->data(), file.data() + size_t{p} * ps, ps)) << "page " << p;
  };
  std::vector<uint32_t> all(n);
  for (uint32_t p = 0; p < n; ++p) all[p] = p;
  // Every other page wanted: reading ahead stops at the others.
  auto odd = std::make_shared<std::vector<uint8_t>>(n);
  for (uint32_t p = 1; p < n; p += 2) (*odd)[p] = 1;
  // The least (and below), not a power of two, and the default.
  for (size_t cache :
       {size_t{1}, jet::Pager::kMinCachePages + 1, size_t{100}, jet::Pager::kCachePages}) {
    SCOPED_TRACE("cache of " + std::to_string(cache) + " pages");
    std::unique_ptr<jet::Pager> pager = source.Fork(cache);
    for (uint32_t p = 0; p < n; ++p) expect_page(*pager, p);  // runs read ahead
    for (uint32_t i = 0; i < n; ++i) expect_page(*pager, (i * 37) % n);
    pager->Prefetch(all.data(), all.size());
    for (uint32_t p = n; p-- > 0;) expect_page(*pager, p);
    pager->LimitReadAhead(odd);
    for (uint32_t p = 0; p < n; p += 3) expect_page(*pager, p);
    pager->LimitReadAhead(nullptr);
    jet::PageBuf beyond;
    EXPECT_FALSE(pager->Read(n, &beyond).ok());
  }
}

}  // namespace
