/*
 * Recognizes a database from its first page and decodes the fields kept there. DecodeFrom picks
 * the Format from the engine name and version byte, which lie outside the masked region, then
 * unmasks a copy of the page and reads the rest from that copy. EngineVersion, FormatName and
 * PasswordMask work from the decoded fields, so they are of use only once DecodeFrom has
 * succeeded.
 */
#include "jet/format/header.h"

#include <cmath>
#include <cstring>

#include "jet/crypto/libcrypto.h"

namespace jet {

namespace {
constexpr uint32_t kMaskStart = 0x18;
constexpr uint8_t kMaskKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
constexpr char kJetName[] = "Standard Jet DB";
constexpr char kAceName[] = "Standard ACE DB";
constexpr char kMsisamName[] = "MSISAM Database";
}  // namespace

Status ToggleHeaderMask(const Format& f, uint8_t* page0) {
  return Rc4(Bytes(kMaskKey, 4), page0 + kMaskStart, f.header_mask_len);
}

void Header::PasswordMask(uint8_t mask[4]) const {
  std::memset(mask, 0, 4);
  double d = creation_date;
  // Converting a double outside int32's range is undefined, so such dates, like NaN, leave the
  // mask zero. The fraction is dropped: 36526.75 gives 36526 (0x8EAE) and the mask AE 8E 00 00.
  if (format && format->jet4() && std::isfinite(d) && d > -2147483648.0 && d < 2147483648.0)
    PutLE32(mask, static_cast<uint32_t>(static_cast<int32_t>(d)));
}

int Header::EngineVersion() const {
  if (!format) return 0;
  if (!format->ace()) return format->jet4() ? 4 : 3;
  switch (version_byte) {
    case 2:
      return 12;
    case 3:
    case 4:
      return 14;
    case 5:
      return 16;
    default:
      return 17;
  }
}

std::string Header::FormatName() const {
  switch (EngineVersion()) {
    case 3:
      return "Jet 3 (Access 97)";
    case 4:
      return "Jet 4 (Access 2000-2003)";
    case 12:
      return "ACE 12 (Access 2007)";
    case 14:
      return "ACE 14 (Access 2010/2013)";
    case 16:
      return "ACE 16 (Access 2016)";
    case 17:
      return "ACE 17 (Access 2019/365)";
    default:
      return "unknown";
  }
}

// Every failure returns before the first field is set, so *out is then a default Header whose
// format is null.
Status Header::DecodeFrom(Bytes raw, uint64_t file_size, Header* out) {
  *out = Header();
  Status unrecognized = Status::Error(
      kUnrecognized, "unrecognized database format: not a Jet 3, Jet 4 or ACE database");
  if (file_size == 0)
    return Status::Error(kUnrecognized, "unrecognized database format: the file is empty");
  if (!raw.Has(0, 0x20)) return unrecognized;
  const uint8_t* p = raw.data();
  if (p[0] != 0) return unrecognized;
  if (std::memcmp(p + 4, kMsisamName, 15) == 0)
    return Status::Error(kUnrecognized,
                         "unrecognized database format: an MSISAM (Works/Money) file");
  const Format* f = nullptr;
  const uint8_t version = p[0x14];
  // Sixteen bytes take in the name's terminating zero, so a longer name with the same start does
  // not match.
  if (std::memcmp(p + 4, kJetName, 16) == 0) {
    if (version == 0)
      f = &Format::Jet3();
    else if (version == 1)
      f = &Format::Jet4();
    else
      return Status::Error(kUnrecognized, "unrecognized database format: a Jet file of version " +
                                              std::to_string(version));
  } else if (std::memcmp(p + 4, kAceName, 16) == 0) {
    if (version < 2 || version > 6)
      return Status::Error(kUnrecognized, "unrecognized database format: an ACE file of version " +
                                              std::to_string(version) +
                                              ", newer than Access 2019/365");
    f = &Format::Ace();
  } else {
    return unrecognized;
  }
  if (file_size < 2ull * f->page_size || !raw.Has(0, f->page_size))
    return Status::Error(kUnrecognized,
                         "unrecognized database format: the file is shorter than two pages");
  // Unmasking works in place, so it gets a copy and raw stays as stored.
  std::vector<uint8_t> page(p, p + f->page_size);
  JET_RETURN_IF_ERROR(ToggleHeaderMask(*f, page.data()));
  out->format = f;
  out->version_byte = version;
  out->code_page = GetLE16(&page[0x3C]);
  out->db_key = GetLE32(&page[0x3E]);
  if (f->jet4()) {
    double d;
    std::memcpy(&d, &page[0x72], 8);
    out->creation_date = d;
    out->sort_order = GetLE16(&page[0x6E]);
    out->sort_version = page[0x71];
    uint8_t mask[4];
    // Needs format and creation_date, both set above. A blank Jet 4 password is stored as the mask
    // itself, repeated, so the XOR below gives only zeros.
    out->PasswordMask(mask);
    // ACE keeps no password in the field: what an encrypted file holds
    // there is filler.
    if (!f->ace())
      for (int i = 0; i < 40; ++i)
        if ((page[0x42 + i] ^ mask[i % 4]) != 0) out->has_password = true;
  } else {
    // Jet 3 puts no date mask on the password, so one non-zero byte is enough to mean it is set.
    out->sort_order = GetLE16(&page[0x3A]);
    for (int i = 0; i < 20; ++i)
      if (page[0x42 + i] != 0) out->has_password = true;
  }
  return Status::OK();
}

}  // namespace jet
