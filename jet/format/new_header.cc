#include "jet/format/new_header.h"

#include <cstring>

#include "jet/format/header.h"
#include "jet/util/coding.h"

namespace jet {

const uint8_t kAccountKey[4] = {0xA6, 0x11, 0x00, 0x00};

Status EncodeNewHeader(const NewHeader& h, std::vector<uint8_t>* page0) {
  const Format& f = *h.format;
  std::vector<uint8_t>& p = *page0;
  p.assign(f.page_size, 0);
  p[1] = 0x01;
  std::memcpy(&p[4], f.ace() ? "Standard ACE DB" : "Standard Jet DB", 16);
  p[0x14] = h.version_byte;
  // ACE 14 files made with the General order of Access 2010+ hold 1 at
  // 0x15 (meaning unknown); every other file 0.
  p[0x15] = h.version_byte == 3 && h.sort_version == 1 ? 1 : 0;
  const uint8_t fixed[24] = {0x00, 0x01, 0, 0, 0x01, 0x01, 0, 0, 2, 0, 0, 0,
                             3,    0,    0, 0, 4,    0,    0, 0, 5, 0, 0, 0};
  std::memcpy(&p[0x18], fixed, sizeof(fixed));
  PutLE16(&p[0x3C], h.code_page);
  PutLE32(&p[0x3E], h.db_key);
  if (f.jet4()) {
    // No password: the 40 bytes hold the mask alone, the truncated date.
    Header dated;
    dated.format = &f;
    dated.creation_date = h.created;
    uint8_t mask[4];
    dated.PasswordMask(mask);
    for (int i = 0; i < 40; ++i) p[0x42 + i] = mask[i % 4];
    std::memcpy(&p[0x6A], kAccountKey, 4);
    PutLE16(&p[0x6E], h.sort_order);
    p[0x71] = h.sort_version;
    std::memcpy(&p[0x72], &h.created, 8);
  } else {
    PutLE16(&p[0x3A], h.sort_order);
  }
  JET_RETURN_IF_ERROR(ToggleHeaderMask(f, p.data()));
  if (f.jet4()) {
    PutLE32(&p[0x98], 0x0654);
    std::memcpy(&p[0x9C], "4.0", 4);
  }
  // Commit bytes: the exclusive slot, then 255 shared ones, all closed.
  uint32_t commit = f.page_size - 0x200;
  p[commit] = 0x01;
  for (uint32_t i = 0; i < 256; ++i) p[commit + 2 * i + 1] = 0x01;
  return Status::OK();
}

}  // namespace jet
