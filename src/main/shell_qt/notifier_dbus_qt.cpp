#include "main/shell_qt/notifier_dbus_qt.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include "main/shell_core/window_title.h"

namespace bz::app {

DBusNotifier::DBusNotifier(std::function<void(std::function<void()>)> post_to_window_thread,
                           std::function<QWidget*()> main_window)
    : post_(std::move(post_to_window_thread)), main_window_(std::move(main_window)) {}

void DBusNotifier::show(const std::string& title, const std::string& body) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  call << QString::fromUtf8(PRODUCT_NAME.data(), static_cast<qsizetype>(PRODUCT_NAME.size())) << 0u
       << QString() << QString::fromStdString(title) << QString::fromStdString(body)
       << QStringList()
       << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("brisundal-duzu")}} << -1;
  // Sent without waiting: the reply (or the error of a missing service) does not matter.
  QDBusConnection::sessionBus().send(call);
}

void DBusNotifier::request_attention_on_main() {
  post_([main_window = main_window_] {
    if (QWidget* window = main_window()) QApplication::alert(window, 0);
  });
}

}  // namespace bz::app
