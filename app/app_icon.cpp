/*
 * Turns XPM data compiled into the program into images; AppIcon converts them to pixmaps, which,
 * unlike QImage, need a running QGuiApplication.
 */
#include "app/app_icon.h"

#include <QPixmap>

#include "app/icons/quelda_16_16.xpm"
#include "app/icons/quelda_32_16.xpm"
#include "app/icons/quelda_32_2.xpm"

std::vector<QImage> AppIconImages() {
  return {QImage(quelda_32_16), QImage(quelda_32_2), QImage(quelda_16_16)};
}

QIcon AppIcon() {
  QIcon icon;
  for (const QImage& image : AppIconImages()) icon.addPixmap(QPixmap::fromImage(image));
  return icon;
}
