// bz-activation-probe: a window of the windowed application's kind on the Qt platform the
// application picks for this session (qt_platform()), brought forward the way the application
// brings its main window forward for the approval card: un-minimised, shown, raised and activated.
//
// Writes "platform NAME" at start, "odak var"/"odak yok" as the window gains and loses the focus,
// and for every line on stdin brings the window forward and writes "one etkin 1" or
// "one etkin 0" once the window is active or 3 s have passed. Ends with stdin.

#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "main/shell_core/acilis/display_check.h"

namespace {

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string platform = bz::app::qt_platform();
  char option[] = "-platform";
  if (!platform.empty()) args.insert(args.begin() + 1, {option, platform.data()});
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  QApplication app(count, args.data());
  say("platform " + QGuiApplication::platformName().toStdString());

  QWidget window;
  window.setWindowTitle(QStringLiteral("Onay sınaması"));
  window.resize(400, 300);
  window.show();
  QObject::connect(&app, &QGuiApplication::focusWindowChanged,
                   [](QWindow* focus) { say(focus ? "odak var" : "odak yok"); });

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[64];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
      QApplication::quit();
      return;
    }
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
    auto* poll = new QTimer(&window);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    QObject::connect(poll, &QTimer::timeout, [&window, poll, end] {
      const bool active = window.isActiveWindow();
      if (!active && std::chrono::steady_clock::now() < end) return;
      say(active ? "one etkin 1" : "one etkin 0");
      poll->deleteLater();
    });
    poll->start(20);
  });
  return QApplication::exec();
}
