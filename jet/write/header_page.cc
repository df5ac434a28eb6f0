#include "jet/write/header_page.h"

#include <cstring>

#include "jet/util/text.h"

namespace jet {

namespace {

constexpr uint8_t kConstants[24] = {0x00, 0x01, 0, 0, 0x01, 0x01, 0, 0, 2, 0, 0, 0,
                                    3,    0,    0, 0, 4,    0,    0, 0, 5, 0, 0, 0};
constexpr uint8_t kJet4AccountKey[4] = {0xA6, 0x11, 0x00, 0x00};

// The password of an unmasked page 0 as code units (none: empty).
std::vector<uint16_t> PasswordUnits(const Header& h, const uint8_t* page) {
  std::vector<uint16_t> u;
  if (h.format->jet4()) {
    uint8_t mask[4];
    h.PasswordMask(mask);
    for (int i = 0; i < 40; i += 2) {
      uint16_t c = static_cast<uint16_t>((page[0x42 + i] ^ mask[i % 4]) |
                                         ((page[0x43 + i] ^ mask[(i + 1) % 4]) << 8));
      if (c == 0) break;
      u.push_back(c);
    }
  } else {
    for (int i = 0; i < 20 && page[0x42 + i] != 0; ++i)
      u.push_back(static_cast<uint16_t>(Cp1252ToUnicode(page[0x42 + i])));
  }
  return u;
}

}  // namespace

Status ConvertHeaderPage(const Header& h, Bytes src_page0, const PageZeroTarget& target,
                         std::vector<uint8_t>* out) {
  const Format& from = *h.format;
  const Format& to = *target.format;
  const double created = target.created;
  if (!src_page0.Has(0, from.page_size))
    return Status::Error(kInternal, "page 0 is shorter than a page");
  std::vector<uint8_t> src(src_page0.data(), src_page0.data() + from.page_size);
  JET_RETURN_IF_ERROR(ToggleHeaderMask(from, src.data()));
  // ACE keeps no password on page 0 (what an encrypted file holds there is
  // filler), and a copy in ACE keeps none there either.
  std::vector<uint16_t> password;
  if (!from.ace() && !to.ace()) password = PasswordUnits(h, src.data());

  std::vector<uint8_t>& p = *out;
  p.assign(to.page_size, 0);
  p[1] = 0x01;
  std::memcpy(&p[4], to.ace() ? "Standard ACE DB" : "Standard Jet DB", 16);
  p[0x14] = target.version_byte;
  p[0x15] = target.version_byte == 3 && target.sort_version == 1 ? 1 : 0;
  std::memcpy(&p[0x18], kConstants, sizeof(kConstants));
  PutLE16(&p[0x3C], h.code_page);
  // Jet's page encoding goes over between Jet formats; ACE has none, and an
  // ACE file's key is its encryption's.
  if (!from.ace() && !to.ace()) PutLE32(&p[0x3E], h.db_key);
  if (to.jet4()) {
    if (password.size() > 20)
      return Status::Error(kInvalidArgument, "the database password is too long for Jet 4");
    Header dated;  // the password's mask goes with the creation date
    dated.format = &to;
    dated.creation_date = created;
    uint8_t mask[4];
    dated.PasswordMask(mask);
    for (int i = 0; i < 40; ++i) {
      uint16_t c = static_cast<size_t>(i / 2) < password.size() ? password[i / 2] : 0;
      p[0x42 + i] = static_cast<uint8_t>((i % 2 ? c >> 8 : c) ^ mask[i % 4]);
    }
    std::memcpy(&p[0x6A], kJet4AccountKey, 4);
    PutLE16(&p[0x6E], h.sort_order);
    p[0x71] = target.sort_version;
    std::memcpy(&p[0x72], &created, 8);
  } else {
    std::vector<uint8_t> b;
    if (!UnitsToCp1252(password, &b) || b.size() > 20)
      return Status::Error(kInvalidArgument,
                           "the database password cannot be written in Jet 3's code page");
    std::copy(b.begin(), b.end(), p.begin() + 0x42);
    PutLE16(&p[0x38], 0x0001);
    PutLE16(&p[0x3A], h.sort_order);
    PutLE16(&p[0x56], 0x251E);
  }
  JET_RETURN_IF_ERROR(ToggleHeaderMask(to, p.data()));
  if (to.jet4()) {
    PutLE32(&p[0x98], 0x0654);
    std::memcpy(&p[0x9C], "4.0", 4);
  }
  const uint32_t commit = to.page_size - 0x200;
  p[commit] = 0x01;
  for (uint32_t i = 0; i < 256; ++i) p[commit + 2 * i + 1] = 0x01;
  return Status::OK();
}

}  // namespace jet
