// A database whose header page (page 0) is destroyed or garbled, read
// through a new header worked out from its other pages.
//
// The pages of a Jet 3, Jet 4 or ACE file say which format they are: the
// page size, the signatures of table definitions (Jet 3 "VC" at offset 2,
// Jet 4 and ACE 1625 at 0x0C), the page type byte and the 0x01 after it on
// every page of the engine, the catalog's definition on page 2 or its data
// pages naming page 2 as their owner, and, for ACE, MSysComplexColumns or a
// column of a type only ACE has. The definitions' column descriptors hold
// the sort order (and, in Jet 3, the code page) that page 0 held. A file
// that does not read so (garbage, another kind of file, a few random pages)
// is refused as the header alone would have it refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/env/env.h"
#include "jet/format/header.h"
#include "jet/util/status.h"

namespace jet {

// What the review of page 0 found.
struct HeaderReview {
  bool rebuilt = false;  // page 0 was replaced by a new header
  std::string problem;   // what is wrong with page 0, and what the pages say instead
};

// Reviews the header decoded from page 0 (`decoded` is how that went)
// against the other pages of file. When page 0 did not decode, or what it
// says does not fit the pages, and the pages are plainly those of a Jet 3,
// Jet 4 or ACE database, *header and *page0 (the raw page 0) become a new
// header of that format, *review says what was wrong, and the status is ok.
// Otherwise header and page 0 are left as they are and `decoded` comes back.
Status ReviewHeader(const RandomAccessFile& file, const Status& decoded, Header* header,
                    std::vector<uint8_t>* page0, HeaderReview* review);

}  // namespace jet
