/*
 * Turns a picked, dropped or named path into the name field's text; a relative argument is made
 * absolute first, then takes the same folder test as a picked file.
 */
#include "app/database_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

QString FieldNameForFile(const QString& path) {
  QFileInfo file(path);
  QDir program_folder(QCoreApplication::applicationDirPath());
  // Canonical paths have symbolic links resolved, so the program folder is recognised also when
  // reached through a link.
  if (QDir(file.absolutePath()).canonicalPath() == program_folder.canonicalPath())
    return file.fileName();
  return QDir::toNativeSeparators(file.absoluteFilePath());
}

QString FieldNameForArgument(const QString& argument) {
  if (argument.isEmpty() || QDir::isAbsolutePath(argument)) return argument;
  return FieldNameForFile(QDir::current().absoluteFilePath(argument));
}

QString DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return QString();
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.first().isLocalFile()) return QString();
  const QString path = urls.first().toLocalFile();
  if (path.isEmpty() || QFileInfo(path).isDir()) return QString();
  return path;
}
