#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "main/display_check.h"
#include "main/shell.h"

namespace bz::app {

void show_message_box(bool error, const std::string& text) {
  if (display_problem()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  int argc = 1;
  char name[] = "BrisundalZuza";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                  QStringLiteral("Brisundal Duzu"), QString::fromStdString(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace bz::app
