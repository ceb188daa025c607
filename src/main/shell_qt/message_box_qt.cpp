#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <string>

#include "main/shell_core/acilis/display_check.h"
#include "main/shell_qt/shell.h"

namespace bz::app {

void show_message_box(bool error, const std::string& text) {
  if (display_problem()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  char name[] = "BrisundalZuza";
  char platform_option[] = "-platform";
  std::string platform = qt_platform();
  char* argv[] = {name, platform_option, platform.data(), nullptr};
  int argc = platform.empty() ? 1 : 3;
  QApplication application(argc, argv);
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                  QStringLiteral("Brisundal Duzu"), QString::fromStdString(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace bz::app
