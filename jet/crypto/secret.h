// SecretBytes: a password or key in memory that is wiped when released.
//
// The buffer is allocated once at its final size (never grown), so no copy
// of the secret is left behind by a reallocation; destruction, assignment
// and Shrink overwrite the bytes given up with OPENSSL_cleanse. Secrets are
// never printed: nothing here converts them to text for a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "jet/util/coding.h"

namespace jet {

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t n);  // n zero bytes
  SecretBytes(const uint8_t* p, size_t n);
  static SecretBytes FromText(std::string_view text) {
    return SecretBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  SecretBytes(const SecretBytes& o) : SecretBytes(o.data(), o.size()) {}
  SecretBytes(SecretBytes&& o) noexcept : p_(std::move(o.p_)), n_(o.n_) { o.n_ = 0; }
  SecretBytes& operator=(const SecretBytes& o);
  SecretBytes& operator=(SecretBytes&& o) noexcept;
  ~SecretBytes() { Wipe(); }

  uint8_t* data() { return p_.get(); }
  const uint8_t* data() const { return p_.get(); }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  Bytes bytes() const { return Bytes(p_.get(), n_); }
  std::string_view text() const { return {reinterpret_cast<const char*>(p_.get()), n_}; }
  // Keeps the first n bytes (n <= size()); the rest are wiped.
  void Shrink(size_t n);
  bool operator==(const SecretBytes& o) const { return bytes() == o.bytes(); }

 private:
  void Wipe();
  std::unique_ptr<uint8_t[]> p_;
  size_t n_ = 0;
};

// The UTF-16LE form of a UTF-8 secret (characters beyond the Basic
// Multilingual Plane as surrogate pairs); false when utf8 is not valid
// UTF-8.
bool SecretUtf16(const SecretBytes& utf8, SecretBytes* utf16le);

// Overwrites n bytes at p so that the compiler cannot leave the write out.
void WipeBytes(void* p, size_t n);

}  // namespace jet
