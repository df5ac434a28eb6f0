// The captions' typeface: Corbel where it is installed, else Carlito, a
// narrow humanist sans of about Corbel's width. A wide sans such as DejaVu
// Sans would clip "Database" in its label and "&Sfoglia" in its button.
#pragma once

#include <QFont>

QFont CaptionFont(qreal point_size);
