// Build tool: writes the icon for the hicolor theme, one PNG per size, of
// each size the image with the most colours.
//   quelda_icon_png OUT_DIR   writes OUT_DIR/16x16/apps/quelda.png, OUT_DIR/32x32/apps/quelda.png
#include <QDir>
#include <QImage>
#include <cstdio>
#include <map>

#include "app/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quelda_icon_png OUT_DIR\n", stderr);
    return 2;
  }
  std::map<int, QImage> richest;
  for (const QImage& image : AppIconImages()) {
    QImage& best = richest[image.width()];
    if (best.isNull() || image.colorCount() > best.colorCount()) best = image;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  for (const auto& [size, image] : richest) {
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
    if (!QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/quelda.png"), "PNG")) {
      std::fprintf(stderr, "quelda_icon_png: cannot write %s\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
