/*
 * Shuffles a 256-entry table by the key, then XORs the data with bytes picked from the table as it
 * keeps changing.
 */
#include "jet/crypto/rc4.h"

#include <utility>

namespace jet {

void Rc4Apply(const uint8_t* key, size_t key_len, uint8_t* data, size_t n) {
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    // The key repeats over the table, so key_len must not be 0.
    j = static_cast<uint8_t>(j + s[i] + key[i % key_len]);
    std::swap(s[i], s[j]);
  }
  uint8_t a = 0, b = 0;
  for (size_t k = 0; k < n; ++k) {
    a = static_cast<uint8_t>(a + 1);
    b = static_cast<uint8_t>(b + s[a]);
    std::swap(s[a], s[b]);
    data[k] ^= s[static_cast<uint8_t>(s[a] + s[b])];
  }
}

}  // namespace jet
