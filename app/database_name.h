// What the name field gets for a database given other than by typing:
// picked in Sfoglia, dropped on the window, or named on the command line.
#pragma once

#include <QString>

class QMimeData;

// A file picked or dropped: the bare file name when it lies in the program
// folder (the repair routine reads names relative to it), else its full
// path, which the routine takes as it is.
QString FieldNameForFile(const QString& path);

// A name on the command line: a full path as it is; a relative one is
// taken from the current folder, as commands take names, so the field gets
// its full path (or, when it lies in the program folder, its bare name).
QString FieldNameForArgument(const QString& argument);

// The one local file (not a folder) that dragged data carries, as a file
// manager gives it; empty when it carries anything else.
QString DroppedFile(const QMimeData* data);
