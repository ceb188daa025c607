// Chooses an entry of the tray menu of the program registered with the stand-in watcher, as a
// tray host does on a click (used by the demo).
//   bz_tray_menu STANDINS_LOG LABEL

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusVariant>

#include <cstdio>

#include "qt_test_support.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STANDINS_LOG LABEL\n", argv[0]);
    return 2;
  }
  const auto item = bz::testing::registered_tray_item(argv[1]);
  if (!item) {
    std::fprintf(stderr, "no tray item registered\n");
    return 1;
  }
  QString menu_path;
  const auto items = bz::testing::tray_menu_items(item->first, item->second, &menu_path);
  const QString wanted = QString::fromUtf8(argv[2]);
  for (const auto& entry : items) {
    if (entry.label != wanted) continue;
    QDBusInterface menu(item->first, menu_path, QStringLiteral("com.canonical.dbusmenu"),
                        QDBusConnection::sessionBus());
    menu.call(QStringLiteral("Event"), entry.id, QStringLiteral("clicked"),
              QVariant::fromValue(QDBusVariant(0)), 0u);
    return 0;
  }
  std::fprintf(stderr, "no menu entry \"%s\"\n", argv[2]);
  return 1;
}
