// Stand-ins for the desktop's D-Bus services that the shell talks to, on the test's private
// session bus: the notification service (org.freedesktop.Notifications), the StatusNotifier
// watcher (org.kde.StatusNotifierWatcher) with which tray icons register, and the file manager
// (org.freedesktop.FileManager1). Every call they get is appended to the log file, one line each:
//   notify<TAB>app<TAB>summary<TAB>body
//   item<TAB>bus name<TAB>object path
//   files<TAB>ShowItems or ShowFolders<TAB>first URI
// usage: bz_dbus_standins LOGFILE

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

QFile* log_file = nullptr;

// Answers the introspection call itself: the bus's callers (Qt's D-Bus interfaces) build their
// view of the object, properties included, from it.
bool answer_introspection(const QDBusMessage& message, const QDBusConnection& connection,
                          const QString& interface_xml) {
  if (message.member() != QLatin1String("Introspect")) return false;
  const QString node =
      QStringLiteral(
          "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
          "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\"><node>") +
      interface_xml +
      QStringLiteral(
          "<interface name=\"org.freedesktop.DBus.Properties\">"
          "<method name=\"Get\"><arg type=\"s\" direction=\"in\"/>"
          "<arg type=\"s\" direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>"
          "<method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/>"
          "<arg type=\"a{sv}\" direction=\"out\"/></method></interface></node>");
  connection.send(message.createReply(QVariantList{node}));
  return true;
}

void log_line(const QStringList& fields) {
  log_file->write(fields.join(QLatin1Char('\t')).toUtf8() + "\n");
  log_file->flush();
}

class Notifications final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\">"
        "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" "
        "direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
        "<arg type=\"u\" direction=\"out\"/></method>"
        "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
        "<method name=\"GetServerInformation\"><arg type=\"s\" direction=\"out\"/>"
        "<arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/>"
        "<arg type=\"s\" direction=\"out\"/></method></interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (answer_introspection(message, connection, introspect(QString()))) return true;
    const QString member = message.member();
    if (member == QLatin1String("Notify") && message.arguments().size() == 8) {
      const auto args = message.arguments();
      log_line(
          {QStringLiteral("notify"), args[0].toString(), args[3].toString(), args[4].toString()});
      connection.send(message.createReply(QVariantList{QVariant::fromValue(++counter_)}));
    } else if (member == QLatin1String("GetCapabilities")) {
      connection.send(message.createReply(QVariantList{QStringList{QStringLiteral("body")}}));
    } else if (member == QLatin1String("GetServerInformation")) {
      connection.send(
          message.createReply(QVariantList{QStringLiteral("bz-sinama"), QStringLiteral("bz"),
                                           QStringLiteral("1"), QStringLiteral("1.2")}));
    } else {
      connection.send(message.createReply());
    }
    return true;
  }

 private:
  uint counter_ = 0;
};

class Watcher final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.kde.StatusNotifierWatcher\">"
        "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
        "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/></method>"
        "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
        "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
        "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/></interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (answer_introspection(message, connection, introspect(QString()))) return true;
    const QString member = message.member();
    if (member == QLatin1String("RegisterStatusNotifierItem")) {
      const QString argument = message.arguments().value(0).toString();
      const QString path =
          argument.startsWith(QLatin1Char('/')) ? argument : QStringLiteral("/StatusNotifierItem");
      const QString service = argument.startsWith(QLatin1Char('/')) ? message.service() : argument;
      items_ << service + path;
      log_line({QStringLiteral("item"), service, path});
      connection.send(message.createReply());
    } else if (member == QLatin1String("Get") || member == QLatin1String("GetAll")) {
      const QString property = message.arguments().value(1).toString();
      QVariant value;
      if (property == QLatin1String("RegisteredStatusNotifierItems")) value = items_;
      if (property == QLatin1String("IsStatusNotifierHostRegistered")) value = true;
      if (property == QLatin1String("ProtocolVersion")) value = 0;
      if (member == QLatin1String("GetAll")) {
        QVariantMap all{{QStringLiteral("RegisteredStatusNotifierItems"), items_},
                        {QStringLiteral("IsStatusNotifierHostRegistered"), true},
                        {QStringLiteral("ProtocolVersion"), 0}};
        connection.send(message.createReply(QVariantList{all}));
      } else {
        connection.send(
            message.createReply(QVariantList{QVariant::fromValue(QDBusVariant(value))}));
      }
    } else {
      connection.send(message.createReply());
    }
    return true;
  }

 private:
  QStringList items_;
};

class FileManager final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.FileManager1\">"
        "<method name=\"ShowItems\"><arg type=\"as\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/></method>"
        "<method name=\"ShowFolders\"><arg type=\"as\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/></method></interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (answer_introspection(message, connection, introspect(QString()))) return true;
    const QString member = message.member();
    if (member == QLatin1String("ShowItems") || member == QLatin1String("ShowFolders"))
      log_line({QStringLiteral("files"), member,
                message.arguments().value(0).toStringList().value(0)});
    connection.send(message.createReply());
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LOGFILE\n", argv[0]);
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::Append)) return 1;
  log_file = &file;

  QDBusConnection bus = QDBusConnection::sessionBus();
  Notifications notifications;
  Watcher watcher;
  FileManager file_manager;
  if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                 &notifications) ||
      !bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher) ||
      !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &file_manager) ||
      !bus.registerService(QStringLiteral("org.freedesktop.FileManager1")) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications")) ||
      !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
    std::fprintf(stderr, "cannot register the stand-in services: %s\n",
                 bus.lastError().message().toLocal8Bit().constData());
    return 1;
  }
  return QCoreApplication::exec();
}
