// Where the window's controls stand, in twips (1440 to the inch, so 15 to a
// pixel at 96 dpi), relative to the client area.
#pragma once

#include <QRect>
#include <QSize>

namespace layout {

struct Twips {
  int left, top, width, height;
};

inline constexpr int kClientWidth = 8250;
inline constexpr int kClientHeight = 1560;

inline constexpr Twips kLabel1{120, 240, 855, 375};
inline constexpr Twips kText1{1200, 240, 5655, 285};
// By index of the button array: Repair, Exit, Browse.
inline constexpr Twips kT[3] = {
    {120, 720, 2175, 735},
    {5880, 720, 2175, 735},
    {6960, 240, 1095, 375},
};

inline constexpr qreal kLabelPoints = 9.75;
inline constexpr qreal kButtonPoints = 12;

// Twips to device-independent pixels at the given logical dpi.
inline int ToPixels(int twips, qreal dpi) {
  return qRound(twips * dpi / 1440.0);
}

inline QRect ToPixels(const Twips& t, qreal dpi) {
  return QRect(ToPixels(t.left, dpi), ToPixels(t.top, dpi), ToPixels(t.width, dpi),
               ToPixels(t.height, dpi));
}

inline QSize ClientSize(qreal dpi) {
  return QSize(ToPixels(kClientWidth, dpi), ToPixels(kClientHeight, dpi));
}

}  // namespace layout
