// The application icon: a plain window with a cyan title bar, in three
// images (32x32 in two colours, 32x32 and 16x16 in sixteen colours).
#pragma once

#include <QIcon>
#include <QImage>
#include <vector>

// The three images, largest and richest first.
std::vector<QImage> AppIconImages();
QIcon AppIcon();
