#pragma once
// Helpers of the shell's Qt tests: waiting on conditions with a time limit while Qt's events run,
// evaluating scripts (also promises) in a page, the D-Bus stand-ins' log, the recorded URL opener.

#include <QDBusArgument>
#include <QProcess>
#include <QString>
#include <QWebEnginePage>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ortak/json.h"

namespace bz::testing {

// Runs Qt's events until cond() holds or `limit` has passed; returns cond().
bool wait_until(const std::function<bool()>& cond,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// The value of a script run in the page's main world; nothing when it did not answer in time.
std::optional<QVariant> run_script(QWebEnginePage& page, const QString& script,
                                   std::chrono::milliseconds limit = std::chrono::seconds(20));

// Evaluates `expression` (a promise is awaited) in the page's main world:
// {"ok": value} or {"err": rejection}; nothing on a time-out.
std::optional<Json> evaluate(QWebEnginePage& page, const QString& expression,
                             std::chrono::milliseconds limit = std::chrono::seconds(20));

// Whether the page's document at its current address has finished loading.
bool page_ready(QWebEnginePage& page);

// The lines of a text file (empty when it does not exist yet).
std::vector<std::string> file_lines(const std::string& path);

// The D-Bus stand-ins as a child process, ready once both names are owned.
class DbusStandins final {
 public:
  DbusStandins(const QString& program, const QString& log_path);
  ~DbusStandins();
  bool ready() const { return ready_; }

 private:
  QProcess process_;
  bool ready_ = false;
};

// A tray menu entry as the StatusNotifier menu (com.canonical.dbusmenu) publishes it.
struct MenuItem {
  int id = 0;
  QString label;  // without mnemonic marks
};

// The entries of a dbusmenu layout node (ia{sv}av) and of its children.
void read_layout(const QDBusArgument& argument, std::vector<MenuItem>& items);

// The bus name and object path of the first tray item that registered with the stand-in watcher.
std::optional<std::pair<QString, QString>> registered_tray_item(const std::string& log);

// The entries of that item's menu; empty when it cannot be read.
std::vector<MenuItem> tray_menu_items(const QString& service, const QString& path,
                                      QString* menu_path = nullptr);

// The folder of the test run (made by run_qt_test.sh) and the file that the stand-in URL opener
// writes.
std::string test_work_folder();
std::string opened_urls_file();

}  // namespace bz::testing
