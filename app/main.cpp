// Quelda: compacts and repairs one Microsoft Access database. Starting the
// program shows its window; closing the window ends it.
//
//   quelda [FILE]
// FILE, when given (a file manager gives the database opened with Quelda),
// is put in the window's name field. Qt's own options are taken first.
#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "app/app_info.h"
#include "app/database_name.h"
#include "app/queldadt.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  app_info::SetUp();
  const QStringList operands = QApplication::arguments().mid(1);
  if (operands.size() > 1) {
    std::fputs("usage: quelda [FILE]\n", stderr);
    return 2;
  }
  QueldaDT window;
  if (!operands.isEmpty()) window.SetDatabaseName(FieldNameForArgument(operands.first()));
  window.show();
  return application.exec();
}
