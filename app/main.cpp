// Quelda: compacts and repairs one Microsoft Access database. Starting the
// program shows its window; closing the window ends it.
#include <QApplication>

#include "app/app_info.h"
#include "app/queldadt.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  app_info::SetUp();
  QueldaDT window;
  window.show();
  return application.exec();
}
