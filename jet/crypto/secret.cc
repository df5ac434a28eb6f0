/*
 * Holds secrets in buffers that are overwritten before release, and converts UTF-8 to UTF-16LE
 * inside such buffers. Assignment and destruction both go through Wipe, which clears just the n_
 * bytes still in use.
 */
#include "jet/crypto/secret.h"

#include <openssl/crypto.h>

#include <cstring>

namespace jet {

void WipeBytes(void* p, size_t n) {
  if (p && n) OPENSSL_cleanse(p, n);
}

SecretBytes::SecretBytes(size_t n) : p_(n ? new uint8_t[n]() : nullptr), n_(n) {}

SecretBytes::SecretBytes(const uint8_t* p, size_t n) : SecretBytes(n) {
  if (n) std::memcpy(p_.get(), p, n);
}

SecretBytes& SecretBytes::operator=(const SecretBytes& o) {
  // The copy is complete before the move assignment wipes the old bytes, so a failed allocation
  // leaves this object unchanged.
  if (this != &o) *this = SecretBytes(o);
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& o) noexcept {
  if (this != &o) {
    Wipe();
    p_ = std::move(o.p_);
    n_ = o.n_;
    o.n_ = 0;
  }
  return *this;
}

void SecretBytes::Shrink(size_t n) {
  if (n >= n_) return;
  WipeBytes(p_.get() + n, n_ - n);
  n_ = n;
}

void SecretBytes::Wipe() {
  // The allocation may be larger than n_ after Shrink; what lies past n_
  // was wiped then.
  WipeBytes(p_.get(), n_);
  p_.reset();
  n_ = 0;
}

bool SecretUtf16(const SecretBytes& utf8, SecretBytes* out) {
  // Each UTF-8 byte gives at most one 16-bit unit: 2 bytes per input byte.
  SecretBytes u(2 * utf8.size());
  const uint8_t* s = utf8.data();
  size_t n = utf8.size(), o = 0;
  for (size_t i = 0; i < n;) {
    uint8_t c = s[i];
    int extra = c < 0x80             ? 0
                : (c & 0xE0) == 0xC0 ? 1
                : (c & 0xF0) == 0xE0 ? 2
                : (c & 0xF8) == 0xF0 ? 3
                                     : -1;
    // Refuses a stray continuation byte as a lead, and a sequence running past the end.
    if (extra < 0 || i + extra >= n) return false;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further bytes.
    uint32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin rejects overlong forms: C1 81 would give 0x41, below 0x80.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += 1 + extra;
    auto put = [&](uint32_t unit) {
      u.data()[o++] = static_cast<uint8_t>(unit);
      u.data()[o++] = static_cast<uint8_t>(unit >> 8);
    };
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction, giving the units D83D and DE00.
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  u.Shrink(o);
  *out = std::move(u);
  return true;
}

}  // namespace jet
