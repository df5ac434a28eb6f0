#include "jet/format/format.h"

namespace jet {

const Format& Format::Jet3() {
  static const Format f = {
      JetVersion::kJet3,   2048, 126,
      /*data*/ 0x08,       0x0A, 2012,
      /*row*/ 1,
      /*tdef*/ 0x0C,       0x10, 0x14, 0x15, 0x17, 0x19, 0x1B, 0x1F, 0x23, 0x27, 0x2B,
      /*ridx stats*/ 8,
      /*col*/ 18,          1,    3,    13,   14,   16,
      /*name*/ 1,
      /*ridx*/ 39,         0,    30,   34,   38,
      /*lidx*/ 20,         0,    4,    8,    9,    13,   19,
      /*index page*/ 0x08, 0x0C, 0x10, 0x14, 1,    0x15, 0x16, 0xF8,
      /*map*/ 128,
  };
  return f;
}

const Format& Format::Jet4() {
  static const Format f = {
      JetVersion::kJet4,   4096, 128,
      /*data*/ 0x0C,       0x0E, 4060,
      /*row*/ 2,
      /*tdef*/ 0x10,       0x14, 0x28, 0x29, 0x2B, 0x2D, 0x2F, 0x33,  0x37, 0x3B, 0x3F,
      /*ridx stats*/ 12,
      /*col*/ 25,          5,    7,    15,   21,   23,
      /*name*/ 2,
      /*ridx*/ 52,         4,    34,   38,   46,
      /*lidx*/ 28,         4,    8,    12,   13,   17,   23,
      /*index page*/ 0x0C, 0x10, 0x14, 0x18, 2,    0x1A, 0x1B, 0x1E0,
      /*map*/ 64,
  };
  return f;
}

const Format& Format::Ace() {
  static const Format f = [] {
    Format a = Format::Jet4();
    a.version = JetVersion::kAce;
    return a;
  }();
  return f;
}

}  // namespace jet
