// The file manager over D-Bus: org.freedesktop.FileManager1's ShowFolders and ShowItems, which
// every common Linux file manager implements; without one, the folder opens by its type.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

#include "main/shell_qt/desktop_open.h"

namespace bz::app {
namespace {

const QString FILE_MANAGER = QStringLiteral("org.freedesktop.FileManager1");

bool file_manager_on_bus(const QDBusConnection& bus) {
  const QDBusConnectionInterface* names = bus.interface();
  if (!names) return false;
  if (names->isServiceRegistered(FILE_MANAGER).value()) return true;
  return names->activatableServiceNames().value().contains(FILE_MANAGER);
}

}  // namespace

bool file_manager_show(const std::filesystem::path& path, bool select) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && file_manager_on_bus(bus)) {
    auto call = QDBusMessage::createMethodCall(
        FILE_MANAGER, QStringLiteral("/org/freedesktop/FileManager1"), FILE_MANAGER,
        select ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
    const QString uri =
        QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded);
    call << QStringList{uri} << QString();
    // Not awaited: the file manager answers when its window is up.
    if (bus.asyncCall(call).isError()) return false;
    return true;
  }
  return open_with_default_for_type(select ? path.parent_path() : path, "inode/directory");
}

}  // namespace bz::app
