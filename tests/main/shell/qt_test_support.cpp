#include "qt_test_support.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace bz::testing {

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return cond();
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
    // The tests run outside Qt's main loop, where deleteLater() would wait for ever.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

std::optional<QVariant> run_script(QWebEnginePage& page, const QString& script,
                                   std::chrono::milliseconds limit) {
  auto result = std::make_shared<std::optional<QVariant>>();
  page.runJavaScript(script, [result](const QVariant& value) { *result = value; });
  wait_until([&] { return result->has_value(); }, limit);
  return *result;
}

std::optional<Json> evaluate(QWebEnginePage& page, const QString& expression,
                             std::chrono::milliseconds limit) {
  static int next_id = 0;
  const int id = ++next_id;
  const QString start =
      QStringLiteral(
          "(window.__sinama = window.__sinama || {}, (async () => { try { window.__sinama[%1] = "
          "{ok: await (%2)}; } catch (e) { window.__sinama[%1] = {err: (typeof e === 'string') ? "
          "e : ('Error: ' + (e && e.message))}; } })(), 0)")
          .arg(id)
          .arg(expression);
  if (!run_script(page, start, limit)) return std::nullopt;
  std::optional<Json> answer;
  // The page may go while it is polled (a call that closes its own window).
  QPointer<QWebEnginePage> alive(&page);
  const QString poll = QStringLiteral(
                           "JSON.stringify(window.__sinama && window.__sinama[%1] !== undefined ? "
                           "window.__sinama[%1] : null)")
                           .arg(id);
  wait_until(
      [&] {
        if (!alive) return true;
        const auto text = run_script(page, poll, std::chrono::seconds(5));
        if (!text) return false;
        auto parsed = parse_json(text->toString().toStdString());
        if (!parsed || parsed->is_null()) return false;
        answer = std::move(*parsed);
        return true;
      },
      limit);
  return answer;
}

bool page_ready(QWebEnginePage& page) {
  const auto state =
      run_script(page, QStringLiteral("document.readyState"), std::chrono::seconds(5));
  return state && state->toString() == QStringLiteral("complete");
}

std::vector<std::string> file_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

DbusStandins::DbusStandins(const QString& program, const QString& log_path) {
  process_.setProcessChannelMode(QProcess::ForwardedChannels);
  process_.start(program, {log_path});
  if (!process_.waitForStarted(10000)) return;
  auto* bus = QDBusConnection::sessionBus().interface();
  ready_ = bus && wait_until([bus] {
             return bus->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")) &&
                    bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
           });
}

DbusStandins::~DbusStandins() {
  process_.terminate();
  if (!process_.waitForFinished(5000)) process_.kill();
  process_.waitForFinished(5000);
}

std::string test_work_folder() {
  const char* folder = std::getenv("BZ_TEST_WORK");
  return folder ? folder : "/tmp";
}

std::string opened_urls_file() { return test_work_folder() + "/acilan-adresler.txt"; }

}  // namespace bz::testing
