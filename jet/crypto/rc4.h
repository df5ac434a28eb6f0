// RC4, the stream cipher Jet uses to mask part of the header page and, in
// page-encoded databases, to encode every other page. It is its own inverse.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

// XORs data with the RC4 key stream for key (in place).
void Rc4Apply(const uint8_t* key, size_t key_len, uint8_t* data, size_t n);

}  // namespace jet
