// Program start: platform, application title, the main window and the event loop.
#include <QApplication>
#include <QMessageBox>
#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/ApplicationTitle.h"
#include "app/MainForm.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  std::setlocale(LC_ALL, "");
  SetApplicationTitle();
  int result = 1;
  {
    std::unique_ptr<TCalcForm> form;
    try {
      QStringList arguments = QApplication::arguments();
      arguments.removeFirst();
      form = std::make_unique<TCalcForm>(arguments);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      QMessageBox::critical(nullptr, "ZidazIvav", QString::fromUtf8(error.what()));
      return 1;
    }
    form->show();
    result = QApplication::exec();
    // The window stops and waits for its jobs here, before the shared services go.
  }
  return result;
}
