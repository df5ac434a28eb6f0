// Seeded damage to a copy of a sound database, one recipe per kind of
// page or structure. Each recipe picks its target from the engine's survey
// of the original and says what it destroyed, so the salvage accounting
// knows which rows had a fair chance to come through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/util/coding.h"
#include "tests/salvage/survey.h"

namespace quelda_test {

enum class DamageKind {
  kDataPage,         // a table's data page, zeroed (even seeds) or garbage (odd)
  kLongValuePage,    // a long-value page
  kIndexLeaf,        // an index leaf
  kIndexNode,        // an index node (files with multi-level indexes)
  kIndexEntry,       // one byte of a leaf's entries changed: the tree still reads
  kTableDef,         // the first page of a table's definition
  kTableDefMore,     // a continuation page of a table's definition
  kUsageMap,         // a page holding usage-map rows, a bitmap page, or page 1
  kCatalogDef,       // the catalog's own definition (page 2 and on)
  kCatalogData,      // a data page of the catalog
  kCatalogMap,       // the page holding the catalog's usage maps
  kTruncation,       // the file cut before a page in use (odd seeds: mid-page)
  kRowOffset,        // a row's slot points outside its page or into the header
  kRowLength,        // a row's start moved, so its length and bytes are wrong
  kLongValueBroken,  // a long-value chain leads nowhere
  kLongValueLoop,    // a long-value chain leads back to its start
  kHeaderFields,     // free space, row count, file length or index links wrong
  // Damage to single fields of a definition, which leaves its pages
  // readable: the catalog's ParentId column laid over its Id column; an
  // index made to name an OLE column, of which no key can be formed; a
  // catalog column given another type (Name a Byte, or Id a Currency),
  // after which no entry can be carried over; the Type of the catalog's
  // own entry made another object's; the catalog's Id, ParentId or
  // DateCreate column (seeds 0, 1, 2 mod 3) marked as calculated (Jet 4
  // and ACE).
  kIdColumnsOverlap,
  kUnkeyableIndex,
  kCatalogColumnType,
  kCatalogSelfType,
  kCatalogColumnCalculated,
  kHeaderPage,      // page 0, the database header
  kCatalogAllData,  // every data page of the catalog
  // ACE: the length a calculated value gives its data (bytes 16-19 of its
  // form) made 4 more than the data's, in a value kept in its row (seeds
  // 0 mod 3), an inline long value (1) or one in LVAL rows (2); in
  // another of these when the file has no such value.
  kCalculatedLength,
  // A data page of the catalog claimed by another table (its owner
  // changed): its rows are lost to a scan of the catalog's pages, though
  // the catalog's index still names them.
  kCatalogPageOwner,
  // ACE: a table's counter of complex values (the last one given out)
  // made 0, below the values its rows hold (even seeds), or one row's
  // complex value raised past the counter (odd seeds).
  kComplexCounter,
  // ACE: the catalog entry of MSysComplexColumns given the Type of an
  // ODBC link (4), which keeps a definition of its own, so that it names
  // the table's definition without being a table's entry.
  kComplexColumnsEntryType,
  // A row's value in a unique index's only column (a fixed-width one) made
  // another row's, so that two rows share a key the index may not repeat;
  // the index's tree no longer matches the rows and is built again.
  kUniqueKeyRepeated,
  // A data page of a table other than the catalog claimed by another table
  // (even seeds: another table's definition page; odd: a page no table
  // has): its rows are lost to a scan of the table's pages, though the
  // table's primary key may still name them.
  kDataPageOwner,
  // A user table's definition zeroed, and a later catalog entry of
  // another kind (the last in which no entry lies) given its id and an
  // ODBC link's Type (4): a link that names the lost definition after the
  // table's own entry does.
  kLinkToLostDefinition,
};

const std::vector<DamageKind>& AllDamageKinds();
const char* DamageName(DamageKind kind);  // "data page", "long-value chain loop", ...
bool ParseDamageName(const std::string& name, DamageKind* kind);

struct Damage {
  bool applicable = false;               // the file has a target of this kind
  std::string what;                      // the recipe as applied, for messages
  std::vector<uint32_t> pages;           // pages whose content is lost
  std::vector<jet::RowPointer> lv_rows;  // first rows of long values made unreadable
  std::vector<jet::RowPointer> rows;     // rows whose own bytes were changed
  std::vector<std::string> lost_tables;  // tables whose definition is damaged
  bool catalog_gone = false;             // the catalog's rows are all lost
  bool key_lost = false;  // page 0 of a page-encoded file: its key went with it (3343)
};

// Damages *file (the original's bytes) in place.
Damage ApplyDamage(const Survey& s, DamageKind kind, uint32_t seed, std::vector<uint8_t>* file);

}  // namespace quelda_test
