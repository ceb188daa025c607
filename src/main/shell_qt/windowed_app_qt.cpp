// The windowed application's start: configuration on its own thread, the single-instance guard,
// then the shell and its run loop on the main thread.

#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ev/mod/session_commands.h"
#include "main/shell_core/computer_name.h"
#include "main/shell_core/acilis/display_check.h"
#include "main/shell_qt/large_stack_thread.h"
#include "main/assets/product_assets.h"
#include "main/shell_qt/shell.h"
#include "main/shell_qt/shell_qt.h"
#include "main/shell_qt/update_restart.h"
#include "ortak/fatal.h"
#include "ortak/runtime.h"

namespace bz::app {
namespace {

[[noreturn]] void cannot_start(const std::string& why) {
  fatal("Brisundal Duzu ba\u015flat\u0131lamad\u0131: " + why);
}

std::string working_folder() {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

}  // namespace

int run_windowed_application(std::span<const std::string> args) {
  AppConfig config;
  run_on_thread_with_stack(CONFIG_THREAD_STACK_BYTES, [&config] {
    config = build_app_context(product_assets(), product_icon());
  });

  // A second start hands over before anything else is built.
  auto paths = instance_paths(config.app_identifier);
  if (!paths) cannot_start(paths.error());
  auto lock = try_instance_lock(paths->lock);
  if (!lock) cannot_start(lock.error());
  if (!*lock) {
    Handover handover{std::vector<std::string>(args.begin(), args.end()), working_folder()};
    if (auto handed = hand_over(paths->socket, handover, std::chrono::seconds(10)); !handed)
      cannot_start(handed.error());
    return 0;
  }

  if (auto problem = display_problem()) cannot_start(*problem);
  // Qt WebEngine's sandbox cannot run for root; as root the engine refuses to start without this.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  set_browser_arguments();
  register_app_scheme(config);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

  static std::vector<std::string> arg_texts(args.begin(), args.end());
  // The platform chosen here goes to Qt as an argument, not through the environment, so that
  // the programs this application opens keep the session's own choice.
  if (const std::string platform = qt_platform(); !platform.empty() && !arg_texts.empty()) {
    arg_texts.insert(arg_texts.begin() + 1, {"-platform", platform});
  }
  static std::vector<char*> argv;
  for (auto& text : arg_texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  static int argc = static_cast<int>(arg_texts.size());
  QApplication application(argc, argv.data());
  QApplication::setApplicationName(QString::fromStdString(config.product_name));
  QApplication::setDesktopFileName(QStringLiteral("brisundal-duzu"));
  // Qt's own dialogs (the file dialog, its buttons) speak Turkish like the pages; without the
  // translation files they stay in English.
  QTranslator qt_texts;
  if (qt_texts.load(QLocale(QLocale::Turkish, QLocale::Turkey), QStringLiteral("qt"),
                    QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qt_texts);
  // Whatever the session's own locale, the dialogs write like the pages (file types, numbers);
  // the environment is left alone for the programs this application opens.
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  // Exit follows the shell's own window list: a main window hidden in the tray still counts.
  QApplication::setQuitOnLastWindowClosed(false);

  ShellSetup setup;
  setup.config = &config;
  setup.commands.version = config.version;
  setup.commands.support_server_host = config.origins.support_server_host;
  setup.commands.executor = runtime().executor();
  setup.commands.computer_name = computer_name;
  setup.steps = product_setup_steps();
  WindowedShell shell(std::move(setup));
  if (auto listening = shell.listen_for_second_starts(paths->socket.string()); !listening)
    cannot_start(listening.error());
  if (auto ready = shell.app_setup(args); !ready) cannot_start(ready.error());

  const int code = QApplication::exec();
  // The final exit event: the support session is told to stop. Only a session that carries the
  // user's "tanimiyorum" report is given a few seconds to close with it; nothing else waits.
  mod::set_session_flag(false);
  (void)mod::wait_for_reported_end(std::chrono::seconds(5));
  if (update_restart_requested()) {
    lock->reset();  // the new start must find the instance lock free
    if (auto started = start_program_again(args); !started)
      std::fprintf(stderr, "Brisundal Duzu yeniden başlatılamadı: %s\n", started.error().c_str());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Ending here leaves the session's tasks and the engine's teardown behind on purpose.
  std::_Exit(code);
}

}  // namespace bz::app
