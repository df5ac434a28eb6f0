/*
 * Walks an index's tree in entry order and compares it with the table's rows, its page map and the
 * claims on its pages. IndexWalk::Run does the comparing and keeps what it finds as text, so it
 * can run before anything is claimed or told. IndexCheck::Index then claims the pages and Tell
 * passes the text on. A walk handed in is used only if no other owner has one of its pages;
 * otherwise the tree is walked again. Checks that need the whole tree are skipped when a walk ends
 * early.
 */
#include "jet/check/index_check.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "jet/keys/index_key.h"

namespace jet::check {

namespace {

// The last entry of each leaf with entries, as the walk read it.
struct LeafEnds {
  std::unordered_map<uint32_t, size_t> at;  // leaf page -> its entry in rows and keys
  std::vector<RowPointer> rows;
  // Keys of 5 and 3 bytes give key_ends {5, 8}, so Key(1) is bytes 5 to 7 of keys.
  std::vector<uint32_t> key_ends;  // key i spans [key_ends[i-1], key_ends[i]) of keys
  std::vector<uint8_t> keys;

  // The leaf must hold an entry, since size() - 1 would wrap on an empty one. Row and key end are
  // pushed in step, so one position serves both.
  void Add(uint32_t page, const IndexPage& leaf) {
    at.emplace(page, rows.size());
    Bytes key = leaf.Key(leaf.size() - 1);
    keys.insert(keys.end(), key.data(), key.data() + key.size());
    key_ends.push_back(static_cast<uint32_t>(keys.size()));
    rows.push_back(leaf.Row(leaf.size() - 1));
  }
  Bytes Key(size_t i) const {
    uint32_t b = i ? key_ends[i - 1] : 0;
    return Bytes(keys.data() + b, key_ends[i] - b);
  }
};

// After a complete walk: each node entry repeats the last entry of the
// leaf it leads to, and the leaves' links follow the tree's order. The
// walk read every page of the tree; only nodes are read again.
void TreeShape(Pager& pager, const Format& f, const IndexWalker& w, const LeafEnds& ends,
               std::vector<std::pair<uint32_t, std::string>>* problems) {
  auto problem = [&](uint32_t page, std::string text) {
    problems->emplace_back(page, std::move(text));
  };
  // A node entry repeats the last entry of its child: lookups descend by it.
  uint64_t bad_nodes = 0;
  uint32_t bad_node_page = 0;
  std::unordered_set<uint32_t> leaf_pages;
  // Knowing the leaves lets the loop below skip them as pages and pick out the node entries that
  // lead straight to one.
  for (const IndexWalker::LeafLink& l : w.leaves()) leaf_pages.insert(l.page);
  for (uint32_t pg : w.pages()) {
    if (leaf_pages.count(pg)) continue;
    PageBuf buf;
    IndexPage node;
    if (!pager.Read(pg, &buf).ok() || (*buf)[0] != kPageIndexNode ||
        !IndexPage::DecodeFrom(f, Bytes(*buf), pg, &node).ok())
      continue;
    for (size_t i = 0; i < node.size(); ++i) {
      uint32_t c = node.Child(i);
      if (!leaf_pages.count(c)) continue;  // deeper levels: their last entry is their tail's
      // A leaf without entries was never added to ends, so a node entry leading to it counts as
      // differing.
      auto it = ends.at.find(c);
      bool same = it != ends.at.end() && ends.Key(it->second) == node.Key(i) &&
                  ends.rows[it->second] == node.Row(i);
      // All differences are counted, but only the first one's page is kept for the message.
      if (!same && bad_nodes++ == 0) bad_node_page = pg;
    }
  }
  if (bad_nodes)
    problem(bad_node_page, Plural(bad_nodes, "node entry differs", "node entries differ") +
                               " from the last entry of the leaf it leads to");
  const auto& leaves = w.leaves();
  uint64_t bad_links = 0;
  uint32_t bad_link_page = 0;
  for (size_t i = 0; i < leaves.size(); ++i) {
    // Zero stands for no neighbour. With leaves 7, 9, 12 in tree order, page 9 must link back to 7
    // and on to 12, and page 12 must have 0 as its next.
    uint32_t want_prev = i ? leaves[i - 1].page : 0;
    uint32_t want_next = i + 1 < leaves.size() ? leaves[i + 1].page : 0;
    if (leaves[i].prev != want_prev || leaves[i].next != want_next) {
      if (bad_links++ == 0) bad_link_page = leaves[i].page;
    }
  }
  if (bad_links)
    problem(bad_link_page, Plural(bad_links, "leaf page has", "leaf pages have") +
                               " previous/next links that disagree with the tree's order");
}

}  // namespace

// Pages listed in the map are claimed before the root and tree are looked at, so a page already
// owned by this index is no conflict. A bad root ends the check of this index before any walk is
// told.
void IndexCheck::Index(const TableDef& t, const std::string& name, size_t r, const LiveRows& live,
                       IndexWalk* walk) {
  const RealIndex& ri = t.real_indexes[r];
  std::string label;
  // Several logical indexes may share one real index: A and B on real index 2 give the label
  // "A/B", and none at all gives "#2".
  for (const LogicalIndex& li : t.logical_indexes)
    if (li.real == r) label += (label.empty() ? "" : "/") + li.name;
  if (label.empty()) label = "#" + Num(r);
  ++findings_->report().indexes;
  uint32_t owner = owners_->Add("index " + label + " of table " + name, name, label);
  auto problem = [&](uint32_t page, std::string text) {
    findings_->Problem(CheckKind::kIndex, name, label, page, std::move(text));
  };

  UsageMap m;
  bool have_map = maps_->Read(ri.usage_map, "its page map", name, label, &m);
  if (have_map)
    for (uint32_t p : m.pages) owners_->Claim(p, owner);
  if (ri.root == 0 || ri.root >= pager_.page_count()) {
    problem(ri.root, "its root page " + Num(ri.root) + " lies outside the file");
    return;
  }
  // Owner 0 means that nobody has claimed the page yet.
  if (owners_->Of(ri.root) != 0 && owners_->Of(ri.root) != owner) {
    problem(ri.root, "its root page belongs to " + owners_->Get(owners_->Of(ri.root)).label);
    return;
  }

  // Keys of a sort order (or a column kind) whose keys are not known are
  // walked and counted, but not judged: a note says so, so that "clean"
  // does not hide them.
  const std::string unjudged = UnknownKeyForm(f_, t, ri);
  if (walk == nullptr || Conflicts(*walk, owner)) {
    // The walk claims as it goes and stops where the tree runs into pages
    // another owner has.
    IndexWalk mine;
    // Take writes stop_page, stop_owner and unmapped into the same object that Run is filling; Run
    // itself leaves those three alone.
    mine.Run(pager_, f_, t, r, live,
             [&](uint32_t pg) { return Take(pg, owner, have_map, m, &mine); });
    Tell(name, label, have_map, m, mine, unjudged);
    return;
  }
  // Conflicts has found no other owner among these pages, so the result of Take is not looked at.
  // The calls are still needed to claim the pages and to fill unmapped.
  for (uint32_t pg : walk->pages) Take(pg, owner, have_map, m, walk);
  Tell(name, label, have_map, m, *walk, unjudged);
}

bool IndexCheck::Conflicts(const IndexWalk& walk, uint32_t owner) const {
  for (uint32_t pg : walk.pages) {
    uint32_t cur = owners_->Of(pg);
    if (cur != 0 && cur != owner) return true;
  }
  return false;
}

// A refused page is left unclaimed and recorded as the place where the walk stopped. Without a
// readable map nothing goes into unmapped, or the whole tree would be reported as missing from it.
bool IndexCheck::Take(uint32_t pg, uint32_t owner, bool have_map,
                      const UsageMap& m, IndexWalk* walk) {
  uint32_t cur = owners_->Of(pg);
  if (cur != 0 && cur != owner) {
    walk->stop_page = pg;
    walk->stop_owner = cur;
    return false;
  }
  owners_->Claim(pg, owner);
  if (have_map && !m.Contains(pg)) walk->unmapped.push_back(pg);
  return true;
}

// The order of the steps here is the order of the report. Entry problems are told even for a walk
// cut short, since they concern entries that were read.
void IndexCheck::Tell(const std::string& name, const std::string& label, bool have_map,
                      const UsageMap& m, const IndexWalk& walk, const std::string& unjudged) {
  auto problem = [&](uint32_t page, std::string text) {
    findings_->Problem(CheckKind::kIndex, name, label, page, std::move(text));
  };
  if (walk.stop_owner != 0)
    problem(walk.stop_page, "its tree runs into page " + Num(walk.stop_page) +
                                ", which belongs to " + owners_->Get(walk.stop_owner).label);
  findings_->report().index_entries += walk.entries;
  if (!unjudged.empty() && walk.entries > 0)
    findings_->Note(CheckKind::kIndex, name, label, kNoPage,
                    Plural(walk.entries, "key", "keys") + " not judged: " + unjudged);
  for (const auto& [page, text] : walk.entry_problems) problem(page, text);
  if (!walk.unmapped.empty())
    problem(walk.unmapped.front(),
            "its tree holds " + PageRuns(walk.unmapped) + ", missing from its page map");
  if (!walk.foreign.empty())
    problem(walk.foreign.front(),
            "its tree holds " + PageRuns(walk.foreign) + ", owned by another table");
  if (!walk.complete) return;  // what follows needs the whole tree
  for (const auto& [page, text] : walk.shape_problems) problem(page, text);
  if (have_map) {
    // The walk reaches pages in tree order, so a sorted copy is made for the binary search. A tree
    // of pages 5, 3, 9 against a map of 3, 4, 5, 9 leaves 4 as extra.
    std::vector<uint32_t> walked(walk.pages.begin(), walk.pages.end());
    std::sort(walked.begin(), walked.end());
    std::vector<uint32_t> extra;
    for (uint32_t p : m.pages)
      if (!std::binary_search(walked.begin(), walked.end(), p)) extra.push_back(p);
    // Pages left in the map after the tree shrank hold nothing anyone reads.
    if (!extra.empty())
      findings_->Note(CheckKind::kIndex, name, label, extra.front(),
                      "its page map lists " + PageRuns(extra) + ", which its tree does not reach");
  }
  for (const auto& [page, text] : walk.row_problems) problem(page, text);
}

namespace {
// Whether a row's key state says it has an entry with no null in its key
// (whether the key itself could be encoded aside).
bool WholeKey(uint8_t state) {
  // Only kKeyKnown is masked out, so any other flag beside kEntryDue makes this false.
  return (state & ~kKeyKnown) == kEntryDue;
}
}  // namespace

// Expects a fresh IndexWalk, because findings are appended to its vectors and not cleared first.
// live must come from the same table: live.keys[r] runs parallel to live.where, and k indexes both
// as well as hits.
void IndexWalk::Run(Pager& pager, const Format& f, const TableDef& t, size_t r,
                    const LiveRows& live, const std::function<bool(uint32_t)>& take) {
  const RealIndex& ri = t.real_indexes[r];
  auto problem = [&](std::vector<std::pair<uint32_t, std::string>>* to, uint32_t page,
                     std::string text) { to->emplace_back(page, std::move(text)); };
  IndexWalker w(pager, ri.root);
  size_t pages_seen = 0;
  bool stopped = false;
  // Takes in the pages the walk reached since the last call.
  auto take_pages = [&]() {
    for (; pages_seen < w.pages().size(); ++pages_seen) {
      // take is asked before the page is read again, so a refused page is never listed as foreign.
      // An accepted node or leaf names its table's definition page in the four bytes at offset 4.
      uint32_t pg = w.pages()[pages_seen];
      if (!take(pg)) {
        stopped = true;
        return;
      }
      PageBuf buf;
      if (pager.Read(pg, &buf).ok() &&
          ((*buf)[0] == kPageIndexNode || (*buf)[0] == kPageIndexLeaf) &&
          GetLE32(&(*buf)[4]) != t.page)
        foreign.push_back(pg);
    }
  };
  const std::vector<RowKey>& keys = live.keys[r];
  // Entries met for each live row. Counting stops at 2, which is enough to tell none, one and more
  // apart and keeps the byte from overflowing.
  std::vector<uint8_t> hits(live.where.size(), 0);
  std::vector<uint8_t> prev_key;
  RowPointer prev_row;
  bool prev_strict = false;  // the previous entry's row has its whole key present
  uint64_t entries = 0, disorder = 0, dup_keys = 0, dangling = 0, twice = 0, wrong_key = 0;
  std::string first_disorder, first_dup, first_dangling, first_twice, first_wrong;
  uint32_t disorder_page = 0, dup_page = 0, dangling_page = 0, twice_page = 0, wrong_page = 0;
  LeafEnds ends;
  uint32_t leaf_page = 0;  // of the entry before
  while (!stopped && w.Next()) {
    // New pages are taken before the entry is judged, so entries on a page that belongs to another
    // owner are neither counted nor compared.
    take_pages();
    if (stopped) break;
    // Runs once on arrival at each leaf. The entry just returned shows that the leaf is not empty,
    // as LeafEnds::Add requires.
    if (w.page() != leaf_page || ends.rows.empty()) {
      leaf_page = w.page();
      ends.Add(leaf_page, w.leaf());
    }
    Bytes key = w.key();
    RowPointer row = w.row();
    size_t k = live.Find(row.ToLE(), &keys);
    bool is_live = k != SIZE_MAX;
    if (entries > 0) {
      // Entries must rise strictly by key and then by row: the same key at a later row is in
      // order, while the same key and row again gives 0 and counts as disorder.
      int c = CompareEntries(Bytes(prev_key), prev_row, key, row);
      if (c >= 0) {
        if (disorder++ == 0) {
          first_disorder = "the entry for " + RowAt(row) + " sorts " +
                           (c == 0 ? "equal to" : "before") + " the one before it";
          disorder_page = w.page();
        }
      } else if (ri.unique() && Bytes(prev_key) == key && prev_strict &&
                 (is_live && WholeKey(keys[k].state))) {
        if (dup_keys++ == 0) {
          first_dup = RowAt(prev_row) + " and " + RowAt(row);
          dup_page = w.page();
        }
      }
    }
    // Done before dangling entries are dropped, so the next entry is still held in order against
    // this one. A dangling entry leaves prev_strict false and so never makes a repeated key.
    prev_key.assign(key.data(), key.data() + key.size());
    prev_row = row;
    prev_strict = is_live && WholeKey(keys[k].state);
    ++entries;
    if (!is_live) {
      if (dangling++ == 0) {
        first_dangling = RowAt(row);
        dangling_page = w.page();
      }
      continue;
    }
    // The row's key is kept as a hash, so hashes are compared here. Without kKeyKnown there is
    // nothing to compare with, and the entry passes.
    if ((keys[k].state & kKeyKnown) && KeyHash(key) != keys[k].hash && wrong_key++ == 0) {
      first_wrong = RowAt(row);
      wrong_page = w.page();
    }
    if (hits[k] < 2) ++hits[k];
    if (hits[k] == 2 && twice++ == 0) {
      first_twice = RowAt(row);
      twice_page = w.page();
    }
  }
  // Takes pages reached after the last entry, or in a walk that gave none. After a refusal
  // pages_seen still stands on the refused page, so take is asked about it a second time and must
  // answer the same.
  take_pages();
  this->entries = entries;
  if (!w.status().ok()) {
    // A failed walk is placed at the last page it reached, or at the root when it reached none.
    uint32_t at = w.pages().empty() ? ri.root : w.pages().back();
    problem(&entry_problems, at, w.status().message());
  }
  if (disorder)
    problem(&entry_problems, disorder_page,
            Plural(disorder, "entry", "entries") + " out of order (first: " + first_disorder + ")");
  if (dup_keys)
    problem(&entry_problems, dup_page,
            "a unique index with " + Plural(dup_keys, "repeated key", "repeated keys") +
                " (first: " + first_dup + ")");
  if (dangling)
    problem(&entry_problems, dangling_page,
            Plural(dangling, "entry points", "entries point") +
                " at no live row of the table (first: " + first_dangling + ")");
  if (wrong_key)
    problem(&entry_problems, wrong_page,
            Plural(wrong_key, "entry has a key", "entries have keys") +
                " that its row's values do not give (first: " + first_wrong + ")");
  if (twice)
    problem(&entry_problems, twice_page,
            Plural(twice, "row has", "rows have") + " more than one entry (first: " + first_twice +
                ")");
  pages = w.pages();
  complete = w.status().ok() && !stopped;
  // A row's entry could lie in the part not walked, so after a partial walk no row can be said to
  // lack one.
  if (!complete) return;
  TreeShape(pager, f, w, ends, &shape_problems);
  uint64_t missing = 0, null_entries = 0;
  uint32_t first_missing = 0, first_null = 0;
  // A row due an entry with 0 hits is missing one; a row not due an entry with 1 hit has one it
  // should not. Rows marked kUnknownRow are judged neither way.
  for (size_t k = 0; k < live.where.size(); ++k) {
    uint8_t ks = keys[k].state;
    if (ks & kUnknownRow) continue;
    if ((ks & kEntryDue) && hits[k] == 0 && missing++ == 0) first_missing = live.where[k];
    if (!(ks & kEntryDue) && hits[k] > 0 && null_entries++ == 0) first_null = live.where[k];
  }
  if (missing)
    problem(&row_problems, RowPointer::FromLE(first_missing).page,
            Plural(missing, "live row has", "live rows have") +
                " no entry (first: " + RowAt(RowPointer::FromLE(first_missing)) + ")");
  if (null_entries)
    problem(&row_problems, RowPointer::FromLE(first_null).page,
            "an index that ignores nulls has entries for " + Plural(null_entries, "row", "rows") +
                " whose key columns are all null (first: " + RowAt(RowPointer::FromLE(first_null)) +
                ")");
}

}  // namespace jet::check
