// The real program as the user starts it, under Xvfb with a private D-Bus session: the end of a
// stray support executable and the hardware test hook; the test notification of "--bildirim-dene",
// a second start that hands over and ends, and the tray menu's "Çıkış", which ends the program
// with exit code 0. Without a tray: tests/e2e/app_no_tray_e2e.mjs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <optional>
#include <string>
#include <vector>

#include "qt_test_support.h"

namespace {

using bz::testing::file_lines;
using bz::testing::MenuItem;
using bz::testing::read_layout;
using bz::testing::registered_tray_item;
using bz::testing::wait_until;

bool has_line(const std::string& log, const std::string& wanted) {
  for (const auto& line : file_lines(log))
    if (line == wanted) return true;
  return false;
}

TEST(ShellProcess, NotifiesHandsOverAndEndsThroughTheTray) {
  const std::string log = bz::testing::test_work_folder() + "/dbus.log";
  bz::testing::DbusStandins standins(BZ_DBUS_STANDINS, QString::fromStdString(log));
  ASSERT_TRUE(standins.ready());

  // A support executable of an earlier delivery is running: the start ends it.
  const QString work = QString::fromStdString(bz::testing::test_work_folder());
  const QString stray_path = work + QStringLiteral("/BrisundalZuza-Destek");
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), stray_path));
  QFile::setPermissions(stray_path, QFile::ReadOwner | QFile::ExeOwner);
  QProcess stray;
  stray.start(stray_path, {QStringLiteral("300")});
  ASSERT_TRUE(stray.waitForStarted(10000));

  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  // The hardware test hook writes the quick system summary.
  const QString snapshot = work + QStringLiteral("/donanim.json");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("BRISUNDAL_SINAMA_DONANIM"), snapshot);
  program.setProcessEnvironment(environment);
  program.start(BZ_PROGRAM, {QStringLiteral("--bildirim-dene")});
  ASSERT_TRUE(program.waitForStarted(10000));

  // The limits below only tell a hang from a slow start: every step waited for is bounded in the
  // program (a second start gives up on the running one within 15 s), but under the sanitizers on
  // a machine loaded to 50 runnable tasks the program took more than 30 s to end the stray one.
  constexpr int SLOW_START_MS = 120000;
  EXPECT_TRUE(stray.waitForFinished(SLOW_START_MS));
  EXPECT_EQ(stray.exitStatus(), QProcess::CrashExit);
  ASSERT_TRUE(wait_until([&] { return QFile(snapshot).size() > 0; }, std::chrono::seconds(30)));
  QFile written(snapshot);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray summary = written.readAll();
  EXPECT_TRUE(summary.startsWith("{") && summary.endsWith("}")) << summary.toStdString();
  EXPECT_TRUE(summary.contains("\"bellek_mb\":")) << summary.toStdString();

  EXPECT_TRUE(wait_until(
      [&] {
        return has_line(
            log,
            "notify\tBrisundal Duzu\tBrisundal Duzu\tBildirimler \u00e7al\u0131\u015f\u0131yor.");
      },
      std::chrono::seconds(60)));
  ASSERT_TRUE(
      wait_until([&] { return registered_tray_item(log).has_value(); }, std::chrono::seconds(60)));
  const auto [service, path] = *registered_tray_item(log);

  // A second start hands its arguments to the running program and ends at once with 0.
  QProcess second;
  second.start(BZ_PROGRAM, {QStringLiteral("--ikinci")});
  ASSERT_TRUE(second.waitForStarted(10000));
  ASSERT_TRUE(wait_until([&] { return second.state() == QProcess::NotRunning; },
                         std::chrono::milliseconds(SLOW_START_MS)));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(program.state(), QProcess::Running);

  QDBusInterface item(service, path, QStringLiteral("org.kde.StatusNotifierItem"),
                      QDBusConnection::sessionBus());
  ASSERT_TRUE(item.isValid()) << item.lastError().message().toStdString();
  const auto menu_path = item.property("Menu").value<QDBusObjectPath>().path();
  ASSERT_FALSE(menu_path.isEmpty());
  QDBusInterface menu(service, menu_path, QStringLiteral("com.canonical.dbusmenu"),
                      QDBusConnection::sessionBus());
  const QDBusMessage layout = menu.call(QStringLiteral("GetLayout"), 0, -1, QStringList());
  ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
  std::vector<MenuItem> items;
  read_layout(layout.arguments().at(1).value<QDBusArgument>(), items);
  std::vector<QString> labels;
  for (const auto& entry : items) labels.push_back(entry.label);
  EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("Brisundal Duzu'yu a\u00e7"),
                                          QStringLiteral("\u00c7\u0131k\u0131\u015f")}));

  const auto exit_item = std::find_if(items.begin(), items.end(), [](const MenuItem& entry) {
    return entry.label == QStringLiteral("\u00c7\u0131k\u0131\u015f");
  });
  ASSERT_NE(exit_item, items.end());
  menu.call(QStringLiteral("Event"), exit_item->id, QStringLiteral("clicked"),
            QVariant::fromValue(QDBusVariant(0)), 0u);
  ASSERT_TRUE(wait_until([&] { return program.state() == QProcess::NotRunning; },
                         std::chrono::seconds(30)));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
