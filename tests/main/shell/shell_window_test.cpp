// The shell on Qt WebEngine, in this process: real windows under Xvfb, the embedded pages on the
// own origin, the bridge, the window rules, notifications over a private D-Bus session, a
// stand-in support server on https://127.0.0.1 (private network namespace) and the real
// program as a second start.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QWebEngineView>

#include <fcntl.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>
#include <sstream>

#include "ev/cihaz/device_record.h"
#include "ev/mod/invitation_slot.h"
#include "main/shell_core/app_config.h"
#include "main/assets/product_assets.h"
#include "main/shell_core/dosyalar/received_files.h"
#include "main/shell_qt/shell_qt.h"
#include "main/shell_core/acilis/single_instance.h"
#include "main/shell_core/komutlar/tab_tables.h"
#include "main/shell_qt/web_window_qt.h"
#include "ortak/incoming_folder.h"
#include "ortak/program_folders.h"
#include "ortak/runtime.h"
#include "qt_test_support.h"
#include "support/scratch_folder.h"
#include "support/support_server_http.h"
#include "support/tls_listener.h"

namespace bz::app {
std::span<const Asset> shell_test_assets();
}

namespace bz::app {
namespace {

using bz::testing::evaluate;
using bz::testing::file_lines;
using bz::testing::wait_until;

AppConfig* test_config = nullptr;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ShellWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    standins_log_ = bz::testing::test_work_folder() + "/dbus.log";
    standins_ =
        new bz::testing::DbusStandins(BZ_DBUS_STANDINS, QString::fromStdString(standins_log_));
    // Short long-polls: the main page's waiting session looks for a handed-over invitation
    // between two polls.
    api_ = new bz::testing::SupportServer(
        bz::testing::SupportServerOptions{.long_poll_limit = std::chrono::seconds(1)});
    server_ = new bz::testing::TlsListener(
        {.cert_path = BZ_TEST_SERVER_CERT, .key_path = BZ_TEST_SERVER_KEY, .threads = 8},
        [](httplib::Server& server) {
          bz::testing::mount_support_server(server, *api_);
          server.Get(R"(/(destek\.html|cerceve\.html|yokla\.js))",
                     [](const httplib::Request& request, httplib::Response& response) {
                       const std::string name = request.matches[1];
                       response.set_content(
                           read_file(std::string(BZ_SERVER_PAGES) + "/" + name),
                           name.ends_with(".js") ? "text/javascript" : "text/html");
                     });
        });

    ShellSetup setup;
    setup.config = test_config;
    setup.commands.version = test_config->version;
    setup.commands.support_server_host = test_config->origins.support_server_host;
    setup.commands.executor = runtime().executor();
    setup.commands.computer_name = [] { return std::optional<std::string>("SINAMA-PC"); };
    // Counts what reaches the dispatcher; the rest is the product's dispatcher. The main page
    // makes a few calls on its own schedule (host status, automatic ID, invitation, help): those
    // are not counted.
    setup.dispatcher = [](CommandCall call, Reply reply) {
      static const std::set<std::string> PAGE_OWN = {"destek_durum", "destek_al", "davet_var",
                                                     "yardim_durum"};
      if (!PAGE_OWN.contains(call.name)) ++dispatched_;
      return command_dispatcher(dispatch_context_, std::move(call), std::move(reply));
    };
    shell_ = new WindowedShell(std::move(setup));
    dispatch_context_ = CommandContext{
        shell_, test_config->version, test_config->origins.support_server_host,
        runtime().executor(), [] { return std::optional<std::string>("SINAMA-PC"); }};

    auto paths = instance_paths(test_config->app_identifier);
    ASSERT_TRUE(paths.ok());
    auto lock = try_instance_lock(paths->lock);
    ASSERT_TRUE(lock.ok() && lock->has_value());
    instance_lock_ = new UniqueFd(std::move(**lock));
    socket_path_ = paths->socket.string();
    ASSERT_TRUE(shell_->listen_for_second_starts(socket_path_).ok());
    const std::vector<std::string> args = {"BrisundalZuza"};
    ASSERT_TRUE(shell_->app_setup(args).ok());
  }

  static void TearDownTestSuite() {
    api_->stop();  // held long-polls return before the listener joins its threads
    delete shell_;
    delete server_;
    delete api_;
    delete standins_;
    delete instance_lock_;
  }

  // The suite's first call also waits for the web engine to start: under the sanitizers on a
  // loaded machine that took more than 20 s.
  static ShellWindow& main_window() {
    EXPECT_TRUE(wait_until(
        [] {
          return shell_->main_window() &&
                 shell_->main_window()->page()->url().path() == QStringLiteral("/index.html") &&
                 bz::testing::page_ready(*shell_->main_window()->page());
        },
        std::chrono::seconds(60)));
    return *shell_->main_window();
  }

  static Json call_in(ShellWindow& window, const std::string& command, const std::string& args) {
    auto answer = evaluate(*window.page(), QString::fromStdString("window.__bz.invoke('" + command +
                                                                  "', " + args + ")"));
    return answer.value_or(Json{{"zaman_asimi", true}});
  }

  // The label of the open remote-view window, or empty.
  static QString remote_view_label() {
    for (const QString& label : shell_->window_labels())
      if (label.startsWith(QStringLiteral("uzak-"))) return label;
    return {};
  }

  static std::vector<std::string> notifications() {
    std::vector<std::string> out;
    for (const auto& line : file_lines(standins_log_))
      if (line.starts_with("notify\t")) out.push_back(line.substr(7));
    return out;
  }

  static inline bz::testing::DbusStandins* standins_ = nullptr;
  static inline bz::testing::SupportServer* api_ = nullptr;
  static inline bz::testing::TlsListener* server_ = nullptr;
  static inline WindowedShell* shell_ = nullptr;
  static inline UniqueFd* instance_lock_ = nullptr;
  static inline std::string standins_log_, socket_path_;
  static inline std::atomic<int> dispatched_{0};
  static inline CommandContext dispatch_context_;
};

TEST_F(ShellWindowTest, MainWindowShowsItsPageAndAScreenshotIsSaved) {
  ASSERT_TRUE(standins_->ready());
  ShellWindow& main = main_window();
  EXPECT_EQ(main.page()->url().toString(), QStringLiteral("bzapp://localhost/index.html"));
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(main.size(), QSize(1000, 660));
  EXPECT_EQ(main.minimumSize(), QSize(760, 560));
  ASSERT_TRUE(wait_until([&] {
    auto painted = bz::testing::run_script(
        *main.page(), QStringLiteral("document.documentElement.dataset.boyandi || ''"));
    return painted && painted->toString() == QStringLiteral("1");
  }));
  // The automatic ID: the page starts a session by itself and shows its ID and password.
  ASSERT_TRUE(wait_until([&] {
    auto id = bz::testing::run_script(
        *main.page(), QStringLiteral("document.getElementById('kimlikGoster').textContent"));
    return id && QRegularExpression(QStringLiteral("^\\d{3} \\d{3} \\d{3}$"))
                     .match(id->toString())
                     .hasMatch();
  }));
  auto shown = evaluate(
      *main.page(), QStringLiteral("document.getElementById('surum').textContent + '|' + "
                                   "document.getElementById('parolaGoster').textContent + '|' + "
                                   "document.getElementById('durumMetni').textContent"));
  ASSERT_TRUE(shown);
  EXPECT_THAT(json_text(*shown, "ok"),
              ::testing::MatchesRegex("Brisundal Duzu 0\\.8\\.21\\|[a-z0-9]{6}\\|Bağlantıya hazır "
                                      "\\(uçtan uca şifreli bağlantı\\)"));
  EXPECT_EQ(main.windowTitle().toStdString(), "Brisundal Duzu");

  std::filesystem::create_directories(BZ_TEST_ARTEFACTS);
  const QPixmap picture = main.grab();
  EXPECT_FALSE(picture.isNull());
  EXPECT_TRUE(picture.save(QStringLiteral(BZ_TEST_ARTEFACTS "/ana-pencere.png")));
}

TEST_F(ShellWindowTest, PageCallsGetJsonAndRefusalsTheirTexts) {
  ShellWindow& main = main_window();
  const int before = dispatched_;
  EXPECT_EQ(call_in(main, "plugin:app|version", "{}"), Json({{"ok", "0.8.21"}}));
  EXPECT_TRUE(call_in(main, "destek_durum", "{}")["ok"].is_object());
  EXPECT_EQ(call_in(main, "cihaz_adi", "undefined"), Json({{"ok", "SINAMA-PC"}}));
  EXPECT_EQ(call_in(main, "davet_var", "{}")["ok"].is_boolean(), true);
  EXPECT_EQ(call_in(main, "bildir", "{baslik: 'x'}"),
            Json({{"err",
                   "invalid args `metin` for command `bildir`: command bildir missing "
                   "required key metin"}}));
  EXPECT_EQ(call_in(main, "uzak_ac", "{o: 'kisa', baslik: 't'}"), Json({{"err", "ge\u00e7ersiz"}}));
  EXPECT_EQ(call_in(main, "csv_kaydet", "{ad: 'a', metin: 'b'}"), Json({{"err", "ge\u00e7ersiz"}}));
  const int granted = dispatched_ - before;
  EXPECT_EQ(granted, 4);  // the version is the shell's own call; davet_var is not counted

  EXPECT_EQ(call_in(main, "pano_oku", "{}"),
            Json({{"err", "Command pano_oku not allowed by ACL"}}));
  EXPECT_EQ(call_in(main, "Bildir", "{}"), Json({{"err", "Command Bildir not allowed by ACL"}}));
  EXPECT_EQ(call_in(main, "plugin:event|listen", "{}"),
            Json({{"err", "Command plugin:event|listen not allowed by ACL"}}));
  EXPECT_EQ(dispatched_ - before, granted);
}

// The pages call the support server from their own origin: the API base comes from the build's
// "/ayarlar.js", the certificate is accepted through the build's test CA, and the server allows
// the origin (a signed JSON call is preflighted).
TEST_F(ShellWindowTest, MainPageReachesTheApiAcrossOriginsWithTheBuildCa) {
  ShellWindow& main = main_window();
  auto answer = evaluate(
      *main.page(),
      QStringLiteral(
          "(async () => { const api = globalThis.BZ_AYARLAR.api;"
          " const a = await fetch(api + '/davet/olustur', {method: 'POST', headers:"
          " {'Content-Type': 'application/json', Authorization: 'Bearer sinama'}, body: '{}'});"
          " const b = await fetch(api + '/yok');"
          " return {api, durum: a.status, kod: (await a.json()).kod.length, yok: b.status,"
          " hata: (await b.json()).hata}; })()"));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["ok"], Json({{"api", "https://127.0.0.1/api"},
                                   {"durum", 200},
                                   {"kod", 16},
                                   {"yok", 404},
                                   {"hata", "Bilinmeyen adres."}}))
      << dump_json(*answer);
}

TEST_F(ShellWindowTest, FrameOfAnotherOriginCannotCall) {
  ShellWindow& main = main_window();
  const int before = dispatched_;
  main.page()->load(QUrl(QStringLiteral("bzapp://localhost/sinama-cerceve.html")));
  ASSERT_TRUE(wait_until([&] { return main.page()->url().path() == "/sinama-cerceve.html"; }));
  auto report =
      evaluate(*main.page(), QStringLiteral("new Promise(r => { const f = () => window.__cerceve ? "
                                            "r(window.__cerceve) : setTimeout(f, 50); f(); })"));
  ASSERT_TRUE(report) << "the support-server frame did not report";
  const Json& frame = (*report)["ok"];
  EXPECT_EQ(frame["kaynak"], "https://127.0.0.1");
  EXPECT_EQ(frame["veri"]["kopru"], "undefined");
  EXPECT_EQ(frame["veri"]["qt"], "undefined");
  EXPECT_EQ(frame["veri"]["ustKopru"], "SecurityError");
  EXPECT_EQ(frame["veri"]["olay"], "SecurityError");
  EXPECT_EQ(dispatched_, before);

  main.page()->load(QUrl(QStringLiteral("bzapp://localhost/index.html")));
  main_window();
}

TEST_F(ShellWindowTest, RemoteViewWindowTakesTabsSharesStorageAndOffersH264) {
  ShellWindow& main = main_window();
  ASSERT_TRUE(
      evaluate(*main.page(), QStringLiteral("localStorage.setItem('bz-sinama', 'merhaba')")));
  EXPECT_EQ(call_in(main, "uzak_ac", "{o: 'ABCDEFGHJKLMNPQR12', baslik: 'PC \"bir\"\\u0007'}"),
            Json({{"ok", nullptr}}));
  ASSERT_TRUE(wait_until([] { return shell_->window("uzak-0") != nullptr; }));
  ShellWindow& remote = *shell_->window("uzak-0");
  EXPECT_EQ(remote.size(), QSize(1280, 800));
  ASSERT_TRUE(wait_until([&] { return bz::testing::page_ready(*remote.page()); }));

  auto frame = evaluate(
      *remote.page(),
      QStringLiteral(
          "new Promise(r => { const f = () => { const c = document.querySelector('iframe');"
          " const s = c && c.contentDocument && c.contentDocument.body && "
          "c.contentDocument.body.dataset.sonuc;"
          " s ? r({sekmeler: [...document.querySelectorAll('.sekme')].map(x => x.textContent),"
          " cerceve: JSON.parse(s), depo: localStorage.getItem('bz-sinama')}) : setTimeout(f, 50); "
          "}; f(); })"));
  ASSERT_TRUE(frame);
  const Json& seen = (*frame)["ok"];
  EXPECT_EQ(seen["sekmeler"], Json::array({"s1: PC \"bir\" [ABCDEFGHJKLMNPQR12]"}));
  EXPECT_EQ(seen["depo"], "merhaba");
  EXPECT_EQ(seen["cerceve"]["depo"], "merhaba");
  EXPECT_EQ(seen["cerceve"]["kopru"], "object");
  // Granted to "uzak-*": the frame called as its window, and its recording started.
  EXPECT_EQ(seen["cerceve"]["kayit"], "x.webm");
  EXPECT_EQ(seen["cerceve"]["bildirRet"], "Command bildir not allowed by ACL");
  EXPECT_TRUE(wait_until([&] {
    return remote.windowTitle() == QStringLiteral("Uzak ekran \u2014 Brisundal Duzu");
  })) << remote.windowTitle().toStdString();

  EXPECT_EQ(call_in(main, "uzak_ac", "{o: 'ZYXWVUTSRQPONMLK', baslik: 'ikinci'}"),
            Json({{"ok", nullptr}}));
  EXPECT_TRUE(wait_until([&] {
    auto tabs = bz::testing::run_script(
        *remote.page(), QStringLiteral("document.querySelectorAll('.sekme').length"));
    return tabs && tabs->toInt() == 2;
  }));
  EXPECT_EQ(shell_->window_labels().size(), 2u);

  auto offer = evaluate(*remote.page(), QStringLiteral("window.__teklif()"));
  ASSERT_TRUE(offer);
  ASSERT_TRUE((*offer).contains("ok")) << dump_json(*offer);
  bool h264 = false;
  for (const auto& line : (*offer)["ok"])
    h264 = h264 || line.get<std::string>().find("packetization-mode=1") != std::string::npos;
  EXPECT_TRUE(h264) << dump_json(*offer);
}

TEST_F(ShellWindowTest, SupportServerPageOpensInPencereAndCannotCall) {
  ShellWindow& main = main_window();
  const int before = dispatched_;
  auto opened =
      evaluate(*main.page(),
               QStringLiteral("(() => { const w = window.open('https://127.0.0.1/destek.html', "
                              "'_blank', 'width=700,height=560');"
                              " return w === null ? 'yok' : 'var'; })()"));
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["ok"], "var");
  ASSERT_TRUE(wait_until([] { return shell_->window("pencere-1") != nullptr; }));
  ShellWindow& window = *shell_->window("pencere-1");
  // The window starts empty; the support page loads into it afterwards.
  ASSERT_TRUE(wait_until([&] {
    return window.page()->url().path() == QStringLiteral("/destek.html") &&
           bz::testing::page_ready(*window.page());
  }));
  auto report =
      evaluate(*window.page(), QStringLiteral("new Promise(r => { const f = () => window.__sonuc ? "
                                              "r(window.__sonuc) : setTimeout(f, 50); f(); })"));
  ASSERT_TRUE(report);
  const Json& seen = (*report)["ok"];
  EXPECT_EQ(seen["cagriRet"], "Command cihaz_adi not allowed by ACL");
  EXPECT_EQ(seen["qt"], "undefined");
  EXPECT_EQ(dispatched_, before);
  EXPECT_EQ(window.size(), QSize(700, 560));
  EXPECT_TRUE(wait_until([&] {
    return window.windowTitle() == QStringLiteral("Bilgisayarlar \u2014 Brisundal Duzu");
  })) << window.windowTitle().toStdString();
  window.close();
  EXPECT_TRUE(wait_until([] { return shell_->window("pencere-1") == nullptr; }));
}

TEST_F(ShellWindowTest, NotificationIsShownWithoutControlCharactersAtMostOnceInThreeSeconds) {
  ShellWindow& main = main_window();
  EXPECT_EQ(
      call_in(main, "bildir",
              "{baslik: 'Ba\u015fl\u0131k\\u0007', metin: 'Sat\u0131r1\\nSat\u0131r2\\tson'}"),
      Json({{"ok", nullptr}}));
  EXPECT_EQ(call_in(main, "bildir", "{baslik: 'ikinci', metin: 'd\u00fc\u015fer'}"),
            Json({{"ok", nullptr}}));
  ASSERT_TRUE(wait_until([] { return !notifications().empty(); }));
  EXPECT_EQ(notifications(), std::vector<std::string>{
                                 "Brisundal Duzu\tBa\u015fl\u0131k\tSat\u0131r1Sat\u0131r2son"});
}

TEST_F(ShellWindowTest, OutsideAddressesGoToTheSystemHandlerAndFileIsRefused) {
  ShellWindow& main = main_window();
  ASSERT_TRUE(evaluate(
      *main.page(), QStringLiteral("(location.href = 'https://OUTSIDE.example:443/yol?q=1', 1)")));
  ASSERT_TRUE(
      evaluate(*main.page(),
               QStringLiteral("(window.open('https://elsewhere.example/a') === null ? 0 : 1)")));
  ASSERT_TRUE(
      evaluate(*main.page(), QStringLiteral("(location.href = 'file:///etc/hostname', 1)")));
  ASSERT_TRUE(wait_until([] { return file_lines(bz::testing::opened_urls_file()).size() >= 2; }));
  const auto opened = file_lines(bz::testing::opened_urls_file());
  EXPECT_NE(std::find(opened.begin(), opened.end(), "https://outside.example/yol?q=1"),
            opened.end());
  EXPECT_NE(std::find(opened.begin(), opened.end(), "https://elsewhere.example/a"), opened.end());
  for (const auto& line : opened) EXPECT_FALSE(line.starts_with("file:")) << line;
  // Every navigation was refused: the page is still the main page.
  ASSERT_TRUE(wait_until([&] { return bz::testing::page_ready(*main.page()); }));
  EXPECT_EQ(main.page()->url().toString(), QStringLiteral("bzapp://localhost/index.html"));
}

// A new window's position is honoured without a size. A sub-frame's navigation follows the
// window's rule too: an outside address in a frame of a support-server page (which, unlike the
// application's pages, allows any frame) is refused there and handed to the system handler.
TEST_F(ShellWindowTest, APositionAloneIsHonouredAndFrameNavigationsFollowTheRule) {
  ShellWindow& main = main_window();
  const auto labels_before = shell_->window_labels();
  auto opened = evaluate(
      *main.page(), QStringLiteral("(window.open('https://127.0.0.1/destek.html', '_blank',"
                                   " 'left=150,top=120') === null ? 'yok' : 'var')"));
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["ok"], "var");
  QString label;
  ASSERT_TRUE(wait_until([&] {
    for (const QString& l : shell_->window_labels()) {
      if (l.startsWith(QStringLiteral("pencere-")) &&
          std::find(labels_before.begin(), labels_before.end(), l) == labels_before.end())
        label = l;
    }
    return !label.isEmpty();
  }));
  ShellWindow& window = *shell_->window(label);
  EXPECT_EQ(window.size(), QSize(1280, 820));
  EXPECT_TRUE(wait_until([&] { return window.pos() == QPoint(150, 120); }))
      << window.pos().x() << "," << window.pos().y();

  ASSERT_TRUE(wait_until([&] {
    return window.page()->url().path() == QStringLiteral("/destek.html") &&
           bz::testing::page_ready(*window.page());
  }));
  ASSERT_TRUE(evaluate(*window.page(),
                       QStringLiteral("(() => { const f = document.createElement('iframe');"
                                      " f.src = 'https://frame-outside.example/c';"
                                      " document.body.appendChild(f); return 1; })()")));
  EXPECT_TRUE(wait_until([] {
    const auto opened_urls = file_lines(bz::testing::opened_urls_file());
    return std::find(opened_urls.begin(), opened_urls.end(), "https://frame-outside.example/c") !=
           opened_urls.end();
  }));
  window.close();
  EXPECT_TRUE(wait_until([&] { return shell_->window(label) == nullptr; }));
}

TEST_F(ShellWindowTest, ClosingARemoteViewWindowDropsItsTabState) {
  ShellWindow& main = main_window();
  if (remote_view_label().isEmpty()) {
    ASSERT_EQ(call_in(main, "uzak_ac", "{o: 'ABCDEFGHJKLMNPQR', baslik: 'x'}"),
              Json({{"ok", nullptr}}));
  }
  ASSERT_TRUE(wait_until([] { return !remote_view_label().isEmpty(); }));
  const QString first = remote_view_label();
  // A file the host is giving to the window's tab s1, half received.
  const Json ver{{"t", "ver"}, {"id", "1"}, {"ad", "alinan.bin"}, {"boyut", 10}};
  ASSERT_EQ(receive_transfer_text(first.toStdString() + "#s1", ver).value_or(Json())["t"],
            "ver_hazir");
  const std::filesystem::path partial =
      incoming_folder_or_temp() / "alinan.bin.brisundal-indiriliyor";
  ASSERT_TRUE(std::filesystem::exists(partial));
  // The frame's close button: no uzak_kapat from the page.
  shell_->window(first)->close();
  ASSERT_TRUE(wait_until([&] { return shell_->window(first) == nullptr; }));
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_EQ(incoming_transfer_table().with_lock([](auto& entries) { return entries.size(); }), 0u);

  // uzak_kapat without a tab closes the window as its close button would; with one it stays.
  ASSERT_EQ(call_in(main, "uzak_ac", "{o: 'ABCDEFGHJKLMNPQR', baslik: 'y'}"),
            Json({{"ok", nullptr}}));
  ASSERT_TRUE(wait_until([] { return !remote_view_label().isEmpty(); }));
  const QString second = remote_view_label();
  EXPECT_NE(second, first);  // numbers are never used twice
  ShellWindow& remote = *shell_->window(second);
  ASSERT_TRUE(wait_until([&] { return bz::testing::page_ready(*remote.page()); }));
  EXPECT_EQ(call_in(remote, "uzak_kapat", "{sekme: 's1'}"), Json({{"ok", nullptr}}));
  EXPECT_NE(shell_->window(second), nullptr);
  // The call closes its own window: fire it, then wait for the window to go.
  ASSERT_TRUE(bz::testing::run_script(*remote.page(),
                                      QStringLiteral("window.__bz.invoke('uzak_kapat', {}), 0")));
  EXPECT_TRUE(wait_until([&] { return shell_->window(second) == nullptr; }));
  EXPECT_NE(shell_->main_window(), nullptr);
}

// Tabs asked for while the new window's page is still loading (a bulk command opens three at
// once) all arrive; none goes to the document that the page replaces.
TEST_F(ShellWindowTest, TabsAskedForWhileTheWindowLoadsAllArrive) {
  ShellWindow& main = main_window();
  for (QString open = remote_view_label(); !open.isEmpty(); open = remote_view_label()) {
    shell_->window(open)->close();
    ASSERT_TRUE(wait_until([&] { return shell_->window(open) == nullptr; }));
  }
  EXPECT_EQ(call_in(main, "uzak_ac",
                    "{o: 'AAAAAAAAAAAAAAA1', baslik: 'bir'}).then(() => Promise.all(["
                    "window.__bz.invoke('uzak_ac', {o: 'AAAAAAAAAAAAAAA2', baslik: 'iki'}), "
                    "window.__bz.invoke('uzak_ac', {o: 'AAAAAAAAAAAAAAA3', baslik: 'uc'})]))"
                    ".then(() => null"),
            Json({{"ok", nullptr}}));
  ASSERT_TRUE(wait_until([] { return !remote_view_label().isEmpty(); }));
  ShellWindow& remote = *shell_->window(remote_view_label());
  std::optional<QVariant> tabs;
  EXPECT_TRUE(wait_until([&] {
    tabs = bz::testing::run_script(
        *remote.page(),
        QStringLiteral("[...document.querySelectorAll('.sekme')].map(x => x.textContent).join('|')"));
    return tabs && tabs->toString().count(QLatin1Char('|')) == 2;
  })) << (tabs ? tabs->toString().toStdString() : "no answer");
  remote.close();
  ASSERT_TRUE(wait_until([] { return remote_view_label().isEmpty(); }));
}

// A tab asked for while the only remote-view window goes ends up in a new window, and its request
// answers success only once a window that stays has it: the window went before its page took the
// tab, its close had been asked for, or its page had already decided to close (its last tab
// closed; the close itself not yet carried out).
TEST_F(ShellWindowTest, TabAskedForWhileTheRemoteViewWindowClosesOpensInANewWindow) {
  main_window();
  for (QString open = remote_view_label(); !open.isEmpty(); open = remote_view_label()) {
    shell_->window(open)->close();
    ASSERT_TRUE(wait_until([&] { return shell_->window(open) == nullptr; }));
  }
  using Answer = std::shared_ptr<std::optional<CommandAnswer>>;
  const auto ask = [](const std::string& handle, const std::string& title) {
    auto answer = std::make_shared<std::optional<CommandAnswer>>();
    auto request = plan_remote_view(handle, title);
    EXPECT_TRUE(request.ok());
    shell_->open_remote_view(std::move(*request), [answer](CommandAnswer a) { *answer = a; });
    return answer;
  };
  const auto answered_ok = [](const Answer& answer) {
    EXPECT_TRUE(wait_until([&] { return answer->has_value(); }));
    return answer->has_value() && (*answer)->ok ? std::string("ok")
           : answer->has_value()                ? dump_json((*answer)->value)
                                                : std::string("no answer");
  };
  // The remote-view window, not closing, whose page shows a tab with this title.
  const auto window_with_tab = [](const std::string& title) -> ShellWindow* {
    for (const QString& label : shell_->window_labels()) {
      ShellWindow* window = shell_->window(label);
      if (!label.startsWith(QStringLiteral("uzak-")) || !window || window->closing()) continue;
      const auto tabs = bz::testing::run_script(
          *window->page(),
          QStringLiteral("[...document.querySelectorAll('.sekme')].map(x => x.textContent)"
                         ".join('|')"),
          std::chrono::seconds(2));
      if (tabs && tabs->toString().contains(QString::fromStdString(": " + title + " ["))) return window;
    }
    return nullptr;
  };

  // The window goes while its page still loads, with a tab queued for it.
  const Answer first = ask("AAAAAAAAAAAAAAB1", "bir");
  const Answer second = ask("AAAAAAAAAAAAAAB2", "iki");
  QMetaObject::invokeMethod(
      shell_, [] { shell_->window(remote_view_label())->close(); }, Qt::QueuedConnection);
  EXPECT_EQ(answered_ok(first), "ok");
  EXPECT_EQ(answered_ok(second), "ok");
  ShellWindow* holder = nullptr;
  EXPECT_TRUE(wait_until([&] { return (holder = window_with_tab("iki")) != nullptr; }));
  ASSERT_NE(holder, nullptr);

  // Its close has been asked for (the page's uzak_kapat) when the next tab is asked for.
  const QString asked_to_close = holder->label();
  shell_->close_window_soon(asked_to_close.toStdString());
  const Answer third = ask("AAAAAAAAAAAAAAB3", "uc");
  EXPECT_EQ(answered_ok(third), "ok");
  EXPECT_TRUE(wait_until([&] { return shell_->window(asked_to_close) == nullptr; }));
  EXPECT_TRUE(wait_until([&] { return (holder = window_with_tab("uc")) != nullptr; }));
  ASSERT_NE(holder, nullptr);

  // Its page has closed its last tab and refuses new ones; the shell has not heard of it yet.
  ASSERT_TRUE(bz::testing::run_script(*holder->page(), QStringLiteral("window.__kapaniyor = true")));
  const QString refusing = holder->label();
  const Answer fourth = ask("AAAAAAAAAAAAAAB4", "dort");
  EXPECT_EQ(answered_ok(fourth), "ok");
  EXPECT_TRUE(holder->closing());
  shell_->close_window_soon(refusing.toStdString());
  EXPECT_TRUE(wait_until([&] { return shell_->window(refusing) == nullptr; }));
  EXPECT_TRUE(wait_until([&] { return (holder = window_with_tab("dort")) != nullptr; }));
  ASSERT_NE(holder, nullptr);
  EXPECT_NE(holder->label(), refusing);

  for (QString open = remote_view_label(); !open.isEmpty(); open = remote_view_label()) {
    shell_->window(open)->close();
    ASSERT_TRUE(wait_until([&] { return shell_->window(open) == nullptr; }));
  }
}

TEST_F(ShellWindowTest, RemoteViewsGetTheMicrophoneAndFullScreenTheMainWindowNoMicrophone) {
  ShellWindow& main = main_window();
  const QString ask_microphone = QStringLiteral(
      "navigator.mediaDevices.getUserMedia({audio: true})"
      ".then(s => { s.getTracks().forEach(t => t.stop()); return 'izin'; }, e => e.name)");
  EXPECT_EQ(evaluate(*main.page(), ask_microphone), Json({{"ok", "NotAllowedError"}}));

  if (remote_view_label().isEmpty()) {
    ASSERT_EQ(call_in(main, "uzak_ac", "{o: 'ABCDEFGHJKLMNPQR', baslik: 'z'}"),
              Json({{"ok", nullptr}}));
  }
  ASSERT_TRUE(wait_until([] { return !remote_view_label().isEmpty(); }));
  ShellWindow& remote = *shell_->window(remote_view_label());
  ASSERT_TRUE(wait_until([&] { return bz::testing::page_ready(*remote.page()); }));
  EXPECT_EQ(evaluate(*remote.page(), ask_microphone), Json({{"ok", "izin"}}));

  // Full screen needs the user's gesture: a real click on the page asks for it.
  ASSERT_TRUE(bz::testing::run_script(
      *remote.page(),
      QStringLiteral("document.addEventListener('click', () => document.documentElement"
                     ".requestFullscreen().then(() => { window.__tam = 'tam'; },"
                     " e => { window.__tam = e.name; }), {once: true}), 0")));
  remote.bring_forward();
  QWidget* surface = remote.view()->focusProxy();
  ASSERT_NE(surface, nullptr);
  const QPointF at(200, 200);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(type, at, surface->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &click);
  }
  EXPECT_TRUE(wait_until([&] { return remote.isFullScreen(); }));
  EXPECT_EQ(evaluate(*remote.page(), QStringLiteral(
                                         "new Promise(r => { const f = () => window.__tam ? "
                                         "r(window.__tam) : setTimeout(f, 50); f(); })")),
            Json({{"ok", "tam"}}));
  ASSERT_TRUE(bz::testing::run_script(*remote.page(),
                                      QStringLiteral("document.exitFullscreen(), 0")));
  EXPECT_TRUE(wait_until([&] { return !remote.isFullScreen(); }));
  remote.close();
  EXPECT_TRUE(wait_until([] { return remote_view_label().isEmpty(); }));
}

TEST_F(ShellWindowTest, SecondStartHandsOverItsArgumentsAndEnds) {
  ShellWindow& main = main_window();
  main.hide();
  mod::pending_invite_code().take_if_equal("ABCDEFGHJKLMNPQR");
  // Element 0 as the second start was called: a copy whose name carries an invitation code.
  const auto copy = std::filesystem::path(bz::testing::test_work_folder()) /
                    "BrisundalZuza_Davet_ABCDEFGHJKLMNPQR";
  std::filesystem::create_symlink(BZ_PROGRAM, copy);
  QProcess second;
  second.start(QString::fromStdString(copy.string()),
               {QStringLiteral("--baska"), QStringLiteral("iki kelime")});
  ASSERT_TRUE(second.waitForStarted(10000));
  ASSERT_TRUE(
      wait_until([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  // The code arrived: it waits in the slot, or the main page's waiting session has already
  // tried it (this server does not know it) and the page says so.
  EXPECT_TRUE(wait_until(
      [&] {
        if (mod::pending_invite_code().get() == std::optional<std::string>("ABCDEFGHJKLMNPQR"))
          return true;
        auto note = bz::testing::run_script(
            *main.page(), QStringLiteral("document.getElementById('davetHata').textContent"));
        return note && note->toString() == QStringLiteral(
                                               "Davet kullanılamadı: Davet bulunamadı ya "
                                               "da süresi doldu.");
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(wait_until([&] { return main.isVisible(); }));
}

TEST_F(ShellWindowTest, EnrolledWithAccessOnClosingHidesTheMainWindowAndAnyThreadBringsItBack) {
  ShellWindow& main = main_window();
  ASSERT_TRUE(wait_until([&] { return main.isVisible(); }));
  bz::testing::ScratchFolder scratch;
  set_folder_roots({scratch / "config", scratch / "lib", scratch / "opt"});
  std::filesystem::create_directories(scratch / "config");
  ASSERT_TRUE(cihaz::save_device_record({"123456789", "Ofis", "cihaz-anahtari-0123456789abcdef"}));

  main.close();
  EXPECT_EQ(shell_->main_window(), &main);  // hidden, not gone
  EXPECT_FALSE(main.isVisible());
  // The device long-poll shows it from its own thread when a connection request is accepted.
  std::thread([] { shell_->show_main_window(); }).join();
  EXPECT_TRUE(wait_until([&] { return main.isVisible(); }));
  set_folder_roots(default_folder_roots());
}

}  // namespace
}  // namespace bz::app

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  static bz::app::AppConfig config =
      bz::app::build_app_context(bz::app::shell_test_assets(), bz::app::product_icon());
  // The test pages may frame the support server, to show that such a frame cannot call.
  const std::string frames = "frame-src 'self'";
  config.security_policy.replace(config.security_policy.find(frames), frames.size(),
                                 frames + " " + config.support_server_origin);
  bz::app::test_config = &config;
  // A microphone for the permission test, without a sound device.
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--use-fake-device-for-media-stream", 1);
  bz::app::set_browser_arguments();
  bz::app::register_app_scheme(config);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
