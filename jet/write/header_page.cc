#include "jet/write/header_page.h"

#include <cstring>

#include "jet/format/new_header.h"
#include "jet/util/text.h"

namespace jet {

namespace {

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

  // The fields every new page 0 has, then what a copy carries over: the
  // password (and Jet 3's bytes that go with one), written unmasked.
  NewHeader nh;
  nh.format = &to;
  nh.version_byte = target.version_byte;
  nh.code_page = h.code_page;
  nh.sort_order = h.sort_order;
  nh.sort_version = target.sort_version;
  // Jet's page encoding goes over between Jet formats; ACE has none, and an
  // ACE file's key is its encryption's.
  nh.db_key = !from.ace() && !to.ace() ? h.db_key : 0;
  nh.created = created;
  JET_RETURN_IF_ERROR(EncodeNewHeader(nh, out));
  std::vector<uint8_t>& p = *out;
  JET_RETURN_IF_ERROR(ToggleHeaderMask(to, p.data()));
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
  } else {
    std::vector<uint8_t> b;
    if (!UnitsToCp1252(password, &b) || b.size() > 20)
      return Status::Error(kInvalidArgument,
                           "the database password cannot be written in Jet 3's code page");
    std::copy(b.begin(), b.end(), p.begin() + 0x42);
    PutLE16(&p[0x38], 0x0001);
    PutLE16(&p[0x56], 0x251E);
  }
  return ToggleHeaderMask(to, p.data());
}

}  // namespace jet
