/*
 * Builds the captions' QFont from a family chosen by what is installed.
 */
#include "app/caption_font.h"

#include <QFontDatabase>
#include <QStringList>

QFont CaptionFont(qreal point_size) {
  // Static, so the font database is searched on the first call only.
  static const QString family = QFontDatabase::families().contains(QStringLiteral("Corbel"))
                                    ? QStringLiteral("Corbel")
                                    : QStringLiteral("Carlito");
  QFont font(family);
  font.setPointSizeF(point_size);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  return font;
}
