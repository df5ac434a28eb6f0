/*
 * Turns the key and password fields of page 0 into the codec that reads a database's pages, and
 * builds page 0 of a copy along with the codec that writes its other pages. OpenPageCodec serves
 * reading. MakeOutputPage0 serves writing: it checks the request and copies the source page, then
 * branches to the ACE or the Jet routine, which patches the copy in place. The key stored on the
 * new page and the key given to its codec must be the same value, so each routine settles the key
 * first and uses it for both.
 */
#include "jet/format/protection.h"

#include <cstring>

#include "jet/crypto/libcrypto.h"
#include "jet/crypto/office_codec.h"
#include "jet/util/text.h"

namespace jet {
namespace {

constexpr uint32_t kDbKeyOff = 0x3E;
constexpr uint32_t kPasswordOff = 0x42;
constexpr uint32_t kInfoLenOff = 0x299;
constexpr uint32_t kInfoOff = 0x29B;
constexpr uint32_t kCommitArea = 0x200;  // the commit bytes at the end of page 0
constexpr size_t kJetPasswordChars = 20;

size_t PasswordFieldSize(const Header& h) {
  return h.format->jet4() ? 40 : 20;
}

// The password field as stored for password (empty: no password). Jet 4:
// at most 20 UCS-2 characters; Jet 3: at most 20 Windows-1252 ones.
Status JetPasswordField(const Header& h, const SecretBytes& password, SecretBytes* field) {
  *field = SecretBytes(PasswordFieldSize(h));
  SecretBytes units;
  // The password becomes UTF-16 code units of two bytes each, so the limit below counts units, not
  // characters: one outside the basic plane counts as two.
  if (!SecretUtf16(password, &units))
    return Status::Error(kInvalidPassword, "Not a valid password: it is not UTF-8 text.");
  if (units.size() / 2 > kJetPasswordChars)
    return Status::Error(kInvalidPassword,
                         "Not a valid password: a Jet database password has at most 20 "
                         "characters.");
  for (size_t i = 0; i < units.size() / 2; ++i) {
    uint16_t u = GetLE16(units.data() + 2 * i);
    bool stored = false;
    if (h.format->jet4()) {
      stored = u < 0xD800 || u >= 0xE000;  // UCS-2: no surrogate pairs
      PutLE16(field->data() + 2 * i, u);
    } else {
      // Searches the code page in reverse, for the byte whose character is u. It starts at 1, as a
      // zero byte is the field's padding.
      for (uint32_t b = 1; b < 256 && !stored; ++b)
        if (Cp1252ToUnicode(static_cast<uint8_t>(b)) == u) {
          field->data()[i] = static_cast<uint8_t>(b);
          stored = true;
        }
    }
    if (!stored)
      return Status::Error(kInvalidPassword, "Not a valid password: it has a character a " +
                                                 std::string(h.format->jet4() ? "Jet 4" : "Jet 3") +
                                                 " database password cannot hold.");
  }
  uint8_t mask[4];
  h.PasswordMask(mask);
  // The mask covers the padding too, so an empty password gives the repeated mask alone. Byte 5,
  // for example, is XORed with mask[1].
  for (size_t i = 0; i < field->size(); ++i) field->data()[i] ^= mask[i % 4];
  return Status::OK();
}

// Draws again on zero, since a zero key on page 0 means that the pages are not encoded.
Status RandomDbKey(uint32_t* key) {
  uint8_t b[4];
  do {
    JET_RETURN_IF_ERROR(RandomBytes(b, 4));
    *key = GetLE32(b);
  } while (*key == 0);
  return Status::OK();
}

// The bytes of page 0 an ACE encryption description may take.
size_t InfoRoom(size_t page_size) {
  // With 4096-byte pages this gives 4096 - 512 - 667 = 2917 bytes. The subtraction is unsigned, so
  // a caller must know that the page has at least 1179 bytes.
  return page_size - kCommitArea - kInfoOff;
}

// Sets codec only when the copy is encrypted, relying on MakeOutputPage0 to have reset it. When an
// encrypted source loses its password, info stays empty and db_key zero, and the code after the
// branch writes exactly those for a plain file.
Status MakeAcePage0(const Header& h, Bytes src, const SecretBytes& password,
                    const ProtectionChange& change, std::vector<uint8_t>* page,
                    std::unique_ptr<PageCodec>* codec) {
  if (change.encoding != ProtectionChange::Encoding::kKeep)
    return Status::Error(kInvalidArgument,
                         "page encoding is a Jet 3 / Jet 4 feature: an ACE database is "
                         "encrypted with a password instead");
  const bool encrypted = h.db_key != 0;
  const bool encrypt = !change.remove_password && (encrypted || !change.new_password.empty());
  if (!encrypted && !encrypt) return Status::OK();  // stays plain, page 0 as it is
  // The source's length is clamped, so that the clearing below cannot run into the commit bytes
  // whatever length the page gives.
  const size_t old_len =
      std::min<size_t>(GetLE16(src.data() + kInfoLenOff), InfoRoom(page->size()));
  uint32_t db_key = 0;
  std::vector<uint8_t> info;
  if (encrypt) {
    // The current password keeps the source's scheme; a new one gets the
    // scheme of Access 2010 and later.
    const bool keep = change.new_password.empty();
    const SecretBytes& key_password = keep ? password : change.new_password;
    EncryptionInfo like = DefaultAgileInfo(), fresh;
    if (keep) JET_RETURN_IF_ERROR(ReadEncryptionInfo(src, &like));
    JET_RETURN_IF_ERROR(RekeyEncryptionInfo(like, key_password, &fresh));
    info = EncodeEncryptionInfo(fresh);
    if (info.size() > InfoRoom(page->size()))
      return Status::Error(kInternal, "the encryption description does not fit on page 0");
    // An encrypted source keeps its database key even under a new password; only a plain one draws
    // a new key. The codec is opened on the fresh description, as that is the one the copy will
    // carry.
    db_key = h.db_key;
    if (db_key == 0) JET_RETURN_IF_ERROR(RandomDbKey(&db_key));
    JET_RETURN_IF_ERROR(OpenOfficeCodec(fresh, db_key, key_password, codec));
  }
  uint8_t* p = page->data();
  // Clears the longer of the two descriptions along with the length field, so no tail of the old
  // one stays behind. With 900 old bytes and 700 new ones, 902 bytes are zeroed and the last 200
  // stay zero.
  std::memset(p + kInfoLenOff, 0, 2 + std::max(old_len, info.size()));
  PutLE16(p + kInfoLenOff, static_cast<uint16_t>(info.size()));
  if (!info.empty()) std::memcpy(p + kInfoOff, info.data(), info.size());
  // The key and the password field lie under the header mask: this call lifts it and the one at
  // the end puts it back. Both fields must be written between the two.
  JET_RETURN_IF_ERROR(ToggleHeaderMask(*h.format, p));
  PutLE32(p + kDbKeyOff, db_key);
  uint8_t mask[4];
  h.PasswordMask(mask);
  // An encrypted file's field: the key's first byte throughout, as Access
  // writes it; a plain one's: no password.
  for (size_t i = 0; i < 40; ++i)
    p[kPasswordOff + i] = static_cast<uint8_t>((db_key ? p[kDbKeyOff] : 0) ^ mask[i % 4]);
  return ToggleHeaderMask(*h.format, p);
}

Status MakeJetPage0(const Header& h, Bytes src, const SecretBytes& password,
                    const ProtectionChange& change, std::vector<uint8_t>* page,
                    std::unique_ptr<PageCodec>* codec) {
  // The current password is asked for only when the password changes and the source has one;
  // switching the page encoding alone does not need it.
  const bool changes_password = !change.new_password.empty() || change.remove_password;
  if (changes_password && h.has_password && !JetPasswordMatches(h, src, password))
    return Status::Error(kInvalidPassword,
                         "Not a valid password: changing the database password needs the "
                         "current one.");
  // Starting from the source's key means that kKeep, and kOn for a file already encoded, leave it
  // as it is.
  uint32_t db_key = h.db_key;
  if (change.encoding == ProtectionChange::Encoding::kOff) db_key = 0;
  if (change.encoding == ProtectionChange::Encoding::kOn && db_key == 0)
    JET_RETURN_IF_ERROR(RandomDbKey(&db_key));
  uint8_t* p = page->data();
  JET_RETURN_IF_ERROR(ToggleHeaderMask(*h.format, p));
  PutLE32(p + kDbKeyOff, db_key);
  if (changes_password) {
    SecretBytes field;
    // For a removal new_password is empty, as Validate has made sure, so this builds the field
    // that stands for no password.
    JET_RETURN_IF_ERROR(JetPasswordField(h, change.new_password, &field));
    std::memcpy(p + kPasswordOff, field.data(), field.size());
  }
  JET_RETURN_IF_ERROR(ToggleHeaderMask(*h.format, p));
  if (db_key) *codec = MakeJetRc4Codec(db_key);
  return Status::OK();
}

}  // namespace

// Has to run before the branches, which would settle the contradiction differently: the ACE one
// would leave the copy without a password, the Jet one would set the new one.
Status ProtectionChange::Validate() const {
  if (!new_password.empty() && remove_password)
    return Status::Error(kInvalidArgument, "a password cannot be both set and removed");
  return Status::OK();
}

Status ReadEncryptionInfo(Bytes raw, EncryptionInfo* out) {
  uint16_t n = 0;
  // The size test must come before InfoRoom is called: on a shorter page its unsigned subtraction
  // would wrap to a huge value.
  if (!raw.U16(kInfoLenOff, &n) || raw.size() < kInfoOff + kCommitArea)
    return Status::Corrupt("page 0 is too short for an encryption description");
  if (n == 0 || n > InfoRoom(raw.size()))
    return Status::Corrupt("page 0 gives its encryption description a length of " +
                           std::to_string(n) + " bytes, which does not fit");
  return DecodeEncryptionInfo(raw.Sub(kInfoOff, n), out);
}

Status OpenPageCodec(const Header& h, Bytes raw, const SecretBytes& password,
                     std::unique_ptr<PageCodec>* out) {
  out->reset();
  if (h.format->ace()) {
    if (h.db_key == 0) return Status::OK();
    if (password.empty()) return Status::Error(kInvalidPassword, "Not a valid password.");
    EncryptionInfo info;
    JET_RETURN_IF_ERROR(ReadEncryptionInfo(raw, &info));
    return OpenOfficeCodec(info, h.db_key, password, out);
  }
  if (!password.empty() && h.has_password && !JetPasswordMatches(h, raw, password))
    return Status::Error(kInvalidPassword, "Not a valid password.");
  if (h.db_key != 0) *out = MakeJetRc4Codec(h.db_key);
  return Status::OK();
}

// Compares in stored form: the candidate is encoded and masked like the field, and the field is
// not decoded. A password the format cannot hold therefore counts as a mismatch, not as an error.
bool JetPasswordMatches(const Header& h, Bytes raw, const SecretBytes& password) {
  const size_t n = PasswordFieldSize(h);
  // Takes a copy of the page, because the header mask is lifted in place and raw must stay as it
  // is.
  SecretBytes want, stored(raw.data(), std::min(raw.size(), size_t{h.format->page_size}));
  if (stored.size() < kPasswordOff + n || !JetPasswordField(h, password, &want).ok()) return false;
  if (!ToggleHeaderMask(*h.format, stored.data()).ok()) return false;
  return SameSecretBytes(want.data(), stored.data() + kPasswordOff, n);
}

Status MakeOutputPage0(const Header& h, Bytes src, const SecretBytes& password,
                       const ProtectionChange& change, std::vector<uint8_t>* page,
                       std::unique_ptr<PageCodec>* codec) {
  codec->reset();
  JET_RETURN_IF_ERROR(change.Validate());
  // The ACE branch reads the description length straight from the source, so a full page must be
  // there first.
  if (src.size() < h.format->page_size) return Status::Corrupt("page 0 is cut short");
  page->assign(src.data(), src.data() + h.format->page_size);
  if (h.format->ace()) return MakeAcePage0(h, src, password, change, page, codec);
  return MakeJetPage0(h, src, password, change, page, codec);
}

}  // namespace jet
