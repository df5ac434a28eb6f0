// How page 0 protects a database, read and made anew.
//
//   masked (header.h):
//     0x3E  4   database key. Jet 3 / Jet 4: non-zero = every page but 0 is
//               RC4-encoded (page_codec.h). ACE: non-zero = the file is
//               encrypted with a password as the description at 0x29B says
//     0x42  20  Jet 3 password: code-page bytes, zero-padded
//     0x42  40  Jet 4 password: UCS-2, zero-padded, XORed with the 4-byte
//               mask LE32(truncated creation date at 0x72), repeated. ACE
//               keeps no password here: the bare date mask, or in an
//               encrypted file the database key's first byte 40 times
//               under the mask
//   in clear, ACE only:
//     0x299 2   length n of the encryption description (0: none)
//     0x29B n   the description (encryption_info.h), before the commit
//               bytes at page size - 0x200
//
// The Jet password only guards opening in Access; it encrypts nothing, so
// Jet files open here without it. An encrypted ACE file opens only with
// its password: it is the key.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "jet/crypto/encryption_info.h"
#include "jet/crypto/page_codec.h"
#include "jet/crypto/secret.h"
#include "jet/format/header.h"
#include "jet/util/status.h"

namespace jet {

// The encryption description of an ACE page 0, its length checked
// against the page.
Status ReadEncryptionInfo(Bytes raw_page0, EncryptionInfo* out);

// The codec the file's pages are read with (nullptr: stored plain).
// password is the current password as given (empty: none). An encrypted
// ACE file needs it (3031 when missing or wrong); for a Jet file that has
// a password, a password given must be that one (3031), and none is
// needed.
Status OpenPageCodec(const Header& h, Bytes raw_page0, const SecretBytes& password,
                     std::unique_ptr<PageCodec>* out);

// Whether password is the Jet 3 / Jet 4 database password of page 0.
bool JetPasswordMatches(const Header& h, Bytes raw_page0, const SecretBytes& password);

// What a new copy of a database does with its protection.
struct ProtectionChange {
  enum class Encoding : uint8_t { kKeep, kOn, kOff };  // Jet's RC4 page encoding
  Encoding encoding = Encoding::kKeep;
  SecretBytes new_password;  // set or change the password (empty: keep it)
  bool remove_password = false;
  // Refuses a change that contradicts itself (3001).
  Status Validate() const;
};

// Page 0 of a new copy of the database whose page 0 is src_page0, and
// the codec its other pages are written with (nullptr: plain), for the
// change asked. password is the source's current password (empty: none
// given).
//  - Jet: page encoding on (the source's key, or a new random one), off
//    (key 0) or as it was; the password field set, cleared or kept.
//    Setting or removing a password the source has needs it: 3031.
//  - ACE: encrypted with the source's scheme and password, fresh salts and
//    keys; with a new password (agile); or plain (key 0, description
//    zeroed, the bare date mask at 0x42). Page encoding is refused (ACE
//    has none).
// Everything else on page 0 is kept byte for byte.
Status MakeOutputPage0(const Header& h, Bytes src_page0, const SecretBytes& password,
                       const ProtectionChange& change, std::vector<uint8_t>* page0,
                       std::unique_ptr<PageCodec>* codec);

}  // namespace jet
