#include "qt_test_support.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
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
  // While a load is pending the page already reports the new address, but scripts still reach the
  // previous (or the initial empty) document: the document must be the page's and complete.
  const auto state = run_script(page, QStringLiteral("document.readyState + ' ' + location.href"),
                                std::chrono::seconds(5));
  return state &&
         state->toString() == QStringLiteral("complete ") + page.url().toString(QUrl::FullyEncoded);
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

void read_layout(const QDBusArgument& argument, std::vector<MenuItem>& items) {
  int id = 0;
  QVariantMap properties;
  argument.beginStructure();
  argument >> id >> properties;
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    read_layout(child.variant().value<QDBusArgument>(), items);
  }
  argument.endArray();
  argument.endStructure();
  if (properties.contains(QStringLiteral("label")))
    items.push_back(
        {id, properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('&'))});
}

std::optional<std::pair<QString, QString>> registered_tray_item(const std::string& log) {
  for (const auto& line : file_lines(log)) {
    if (!line.starts_with("item\t")) continue;
    const auto second_tab = line.find('\t', 5);
    return std::make_pair(QString::fromStdString(line.substr(5, second_tab - 5)),
                          QString::fromStdString(line.substr(second_tab + 1)));
  }
  return std::nullopt;
}

std::vector<MenuItem> tray_menu_items(const QString& service, const QString& path,
                                      QString* menu_path) {
  QDBusInterface item(service, path, QStringLiteral("org.kde.StatusNotifierItem"),
                      QDBusConnection::sessionBus());
  const QString menu_object = item.property("Menu").value<QDBusObjectPath>().path();
  if (menu_path) *menu_path = menu_object;
  std::vector<MenuItem> items;
  if (menu_object.isEmpty()) return items;
  QDBusInterface menu(service, menu_object, QStringLiteral("com.canonical.dbusmenu"),
                      QDBusConnection::sessionBus());
  const QDBusMessage layout = menu.call(QStringLiteral("GetLayout"), 0, -1, QStringList());
  if (layout.type() == QDBusMessage::ReplyMessage && layout.arguments().size() >= 2)
    read_layout(layout.arguments().at(1).value<QDBusArgument>(), items);
  return items;
}

std::string test_work_folder() {
  const char* folder = std::getenv("BZ_TEST_WORK");
  return folder ? folder : "/tmp";
}

std::string opened_urls_file() { return test_work_folder() + "/acilan-adresler.txt"; }

}  // namespace bz::testing
