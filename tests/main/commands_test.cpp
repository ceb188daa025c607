// The road of a page's call (grant, shell calls, dispatcher) and the commands' argument rules and
// bodies, against a recording stand-in of the shell.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <fcntl.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ev/mod/peer_connection.h"
#include "ev/mod/session_commands.h"
#include "ev/mod/support_session.h"
#include "ev/webrtc/preparation.h"
#include "main/shell_core/komutlar/command_access.h"
#include "main/shell_core/komutlar/command_dispatcher.h"
#include "main/shell_core/dosyalar/received_files.h"
#include "main/shell_core/komutlar/tab_tables.h"
#include "ortak/incoming_folder.h"
#include "ortak/program_folders.h"
#include "ortak/tool_process.h"
#include "ev/cihaz/device_record.h"
#include "support/fake_data_channel.h"
#include "support/read_only_mount.h"
#include "support/scratch_folder.h"
#include "support/shell_command_fixture.h"

namespace bz::app {
namespace {

// The folder commands create the user's folders: this test's user lives in a private home.
class PrivateHome final : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/bz-komut-XXXXXX";
    home_ = ::mkdtemp(pattern);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

 private:
  std::filesystem::path home_;
};
const auto* const private_home = ::testing::AddGlobalTestEnvironment(new PrivateHome);

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class CommandsTest : public testing::ShellCommandTest {
 protected:
  CommandsTest() : ShellCommandTest("main") {
    context_.version = "0.8.21";
    context_.support_server_host = "127.0.0.1";
    context_.computer_name = [this] { return computer_name_; };
  }

  ~CommandsTest() override {
    // "destek_al" starts a real session task on the program's run time. It has to be over before
    // the process ends: it would otherwise be running under the libraries' exit clean-up.
    const auto started = mod::session_slot().get();
    if (!started || started == slot_at_start_) return;
    started->stop_requested.store(1);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Held here and by the slot only once the task's frame is gone.
    while (started.use_count() > 2 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LE(started.use_count(), 2) << "the session task started by destek_al is still running";
    mod::session_slot().replace(slot_at_start_);
    // The session also set GStreamer's preparation off, whose plugins read the environment that
    // later tests change (a change under a reading thread crashed it).
    webrtc::finish_preparation();
  }

  const std::shared_ptr<mod::SupportSession> slot_at_start_ = mod::session_slot().get();
  std::optional<std::string> computer_name_;
};

TEST_F(CommandsTest, EveryRefusedCallHasTheBridgeTextAndNeverReachesTheDispatcher) {
  struct Caller {
    std::string label;
    bool own_origin;
  };
  const std::vector<Caller> callers = {
      {"main", true}, {"uzak-3", true}, {"pencere-1", true}, {"main", false}, {"uzak-3", false}};
  for (const auto& grant : command_access_table()) {
    for (const auto& caller : callers) {
      const bool allowed =
          !check_grant(command_access_table(), grant.name, caller.label, caller.own_origin);
      const int before = dispatched_;
      const CommandAnswer answer =
          call(std::string(grant.name), Json::object(), caller.label, caller.own_origin);
      if (!allowed) {
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(text(answer), "Command " + std::string(grant.name) + " not allowed by ACL");
        EXPECT_EQ(dispatched_, before) << grant.name << " from " << caller.label;
      } else if (!grant.name.starts_with("plugin:")) {
        EXPECT_EQ(dispatched_, before + 1) << grant.name << " from " << caller.label;
      }
    }
  }
  for (const std::string name : {"yok_boyle", "Bildir", "destek_durum ", "DESTEK_DURUM", ""}) {
    const CommandAnswer answer = call(name, Json::object());
    EXPECT_EQ(text(answer), "Command " + name + " not allowed by ACL");
  }
  // Granted own-origin calls: 25 from "main" and 15 from "uzak-3".
  EXPECT_EQ(dispatched_, 40);
}

TEST_F(CommandsTest, ShellCallsAnswerForMainOnly) {
  EXPECT_EQ(call("plugin:app|version", Json::object()).value, "0.8.21");
  EXPECT_TRUE(call("plugin:window|show", {{"label", "main"}}).ok);
  EXPECT_EQ(text(call("plugin:window|set_focus", {{"label", "uzak-9"}})), "window not found");
  EXPECT_EQ(text(call("plugin:window|unminimize", Json::object())),
            "invalid args `label` for command `plugin:window|unminimize`: command "
            "plugin:window|unminimize missing required key label");
  EXPECT_EQ(shell_.window_calls, (std::vector<std::string>{"plugin:window|show main",
                                                           "plugin:window|set_focus uzak-9"}));
  EXPECT_EQ(dispatched_, 0);
}

TEST_F(CommandsTest, ArgumentRulesGiveTheBridgeTexts) {
  struct Case {
    std::string name;
    Json args;
    std::string label, rejection;
  };
  const std::vector<Case> cases = {
      {"bildir",
       {{"baslik", "x"}},
       "main",
       "invalid args `metin` for command `bildir`: command bildir missing required key metin"},
      {"bildir", Json::array(), "main",
       "invalid args `baslik` for command `bildir`: command bildir missing required key baslik"},
      {"cihaz_erisim",
       {{"acik", "true"}},
       "main",
       "invalid args `acik` for command `cihaz_erisim`: invalid type: string \"true\", expected a "
       "boolean"},
      {"destek_onay",
       {{"izin", nullptr}},
       "main",
       "invalid args `izin` for command `destek_onay`: invalid type: null, expected a boolean"},
      {"destek_al",
       {{"onay", 1}},
       "main",
       "invalid args `onay` for command `destek_al`: invalid type: integer `1`, expected a "
       "boolean"},
      {"destek_sohbet",
       {{"m", 5}},
       "main",
       "invalid args `m` for command `destek_sohbet`: invalid type: integer `5`, expected a "
       "string"},
      {"pano_dosya_parca",
       {{"no", 1}, {"konum", -1}, {"uzunluk", 3}},
       "uzak-1",
       "invalid args `konum` for command `pano_dosya_parca`: invalid type: integer `-1`, expected "
       "u64"},
      {"pano_dosya_parca",
       {{"no", 1.5}, {"konum", 0}, {"uzunluk", 3}},
       "uzak-1",
       "invalid args `no` for command `pano_dosya_parca`: invalid type: floating point `1.5`, "
       "expected u64"},
      {"pano_dosya_yaz",
       {{"adlar", {"a", 2}}},
       "uzak-1",
       "invalid args `adlar` for command `pano_dosya_yaz`: invalid type: integer `2`, expected a "
       "string"},
      {"alinan_metin",
       {{"sekme", 3}, {"v", Json::object()}},
       "uzak-1",
       "invalid args `sekme` for command `alinan_metin`: invalid type: integer `3`, expected a "
       "string"},
      {"uzak_ac",
       {{"o", "ABCDEFGHJKLMNPQR"}},
       "main",
       "invalid args `baslik` for command `uzak_ac`: command uzak_ac missing required key baslik"},
  };
  for (const auto& c : cases) {
    const CommandAnswer answer = call(c.name, c.args, c.label);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(text(answer), c.rejection);
  }
}

TEST_F(CommandsTest, EnrolmentAndHelpTextsAreCheckedBeforeAnyWork) {
  EXPECT_EQ(text(call("cihaz_kaydol", {{"jeton", std::string(101, 'j')}, {"ad", ""}})),
            "Ge\u00e7ersiz.");
  EXPECT_EQ(text(call("cihaz_kaydol", {{"jeton", "j"}, {"ad", std::string(61, 'a')}})),
            "Ge\u00e7ersiz.");
  EXPECT_EQ(text(call("yardim_iste", {{"metin", std::string(301, 'm')}, {"ad", ""}})),
            "Not \u00e7ok uzun.");
  EXPECT_EQ(text(call("yardim_iste", {{"metin", ""}, {"ad", std::string(41, 'a')}})),
            "Not \u00e7ok uzun.");
}

// The service commands through a stand-in pkexec that records its arguments and the handed-over
// record, and ends with the code written in a file; folders in a private root.
TEST_F(CommandsTest, ServiceCommandsRunTheInstallerElevatedAndSayItsOutcome) {
  bz::testing::ScratchFolder scratch;
  set_folder_roots({scratch / "config", scratch / "lib", scratch / "opt"});
  std::filesystem::create_directories(scratch / "tmp");
  ::setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
  const auto pkexec = scratch / "pkexec";
  std::ofstream(pkexec) << "#!/bin/sh\n"
                        << "d='" << scratch.path().string() << "'\n"
                        << "shift; printf '%s\\n' \"$@\" > \"$d/called\"\n"
                        << "if [ \"$1\" = --vurire-kur ]; then cat \"$2\" > \"$d/handed\"; fi\n"
                        << "exit $(cat \"$d/code\")\n";
  std::filesystem::permissions(pkexec, std::filesystem::perms(0755));
  set_elevation_tool(pkexec.string());
  const auto code = [&](int c) { std::ofstream(scratch / "code") << c; };
  const auto called = [&] {
    std::ifstream in(scratch / "called");
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(scratch / "called");
    return text.str();
  };

  // Never added: no elevation is asked for.
  code(0);
  EXPECT_EQ(text(call("vurire_kur", Json::object())),
            "\u00d6nce \"Bu bilgisayar\u0131 ekle\"ye bas\u0131n.");
  EXPECT_EQ(called(), "");

  const cihaz::DeviceRecord record{"123456789", "Masa", "anahtar-anahtar-anahtar-1"};
  ASSERT_TRUE(cihaz::save_device_record(record));
  struct Case {
    int code;
    std::string rejection;
  };
  const std::vector<Case> refusals = {
      {126, "Y\u00f6netici izni verilmedi."},
      {2, "Bilgisayar kayd\u0131 okunamad\u0131."},
      {3, "Program, /opt klas\u00f6r\u00fcne ya da yaz\u0131c\u0131 arka ucunun klas\u00f6r\u00fcne "
          "kopyalanamad\u0131."},
      {4, "Bilgisayar kayd\u0131 g\u00fcvenli klas\u00f6re yaz\u0131lamad\u0131."},
      {5, "systemd vuriresi olu\u015fturulamad\u0131."},
      {6, "systemd vuriresi ba\u015flat\u0131lamad\u0131."},
      {7, "Toplu kurulum anahtar\u0131 reddedildi ya da sunucuya ula\u015f\u0131lamad\u0131."},
      {1, "Vurire kurulamad\u0131."},
      {9, "Vurire kurulamad\u0131."},
  };
  for (const auto& c : refusals) {
    code(c.code);
    const CommandAnswer answer = call("vurire_kur", Json::object());
    EXPECT_FALSE(answer.ok) << c.code;
    EXPECT_EQ(text(answer), c.rejection) << c.code;
    EXPECT_TRUE(cihaz::load_device_record()) << "the user's record stays";
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "tmp")) << "the hand-over file is gone";
  }
  called();

  code(0);
  const CommandAnswer installed = call("vurire_kur", Json::object());
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(installed.value, Json({{"tamam", true}}));
  const std::string args = called();
  EXPECT_TRUE(std::regex_match(args, std::regex("--vurire-kur\n" + (scratch / "tmp").string() +
                                                "/brisundal-kayit-[0-9a-f]{16}\\.json\n")))
      << args;
  std::ifstream handed(scratch / "handed");
  std::stringstream handed_text;
  handed_text << handed.rdbuf();
  EXPECT_EQ(handed_text.str(), cihaz::device_record_to_json(record));
  EXPECT_FALSE(cihaz::load_device_record()) << "the agent keeps the computer reachable now";
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "tmp"));

  for (const auto& [c, rejection] : std::vector<std::pair<int, std::string>>{
           {126, "Y\u00f6netici izni verilmedi."}, {1, "Vurire kald\u0131r\u0131lamad\u0131."}}) {
    code(c);
    EXPECT_EQ(text(call("vurire_kaldir", Json::object())), rejection);
  }
  code(0);
  const CommandAnswer removed = call("vurire_kaldir", Json::object());
  EXPECT_TRUE(removed.ok);
  EXPECT_EQ(removed.value, nullptr);
  EXPECT_EQ(called(), "--vurire-kaldir\n");

  // The state: no service here (the machine's service manager answers), the status file as it is.
  const Json none = {{"calisiyor", false}, {"durum", nullptr}, {"kurulu", false}};
  EXPECT_EQ(call("vurire_durum", Json::object()).value, none);
  std::filesystem::create_directories(status_folder());
  std::ofstream(status_folder() / "vurire-durum.json") << R"({"bagli":true,"surum":"0.8.21"})";
  EXPECT_EQ(call("vurire_durum", Json::object()).value.dump(),
            R"({"calisiyor":false,"durum":{"bagli":true,"surum":"0.8.21"},"kurulu":false})");
  std::ofstream(status_folder() / "vurire-durum.json") << "{yarim";
  EXPECT_EQ(call("vurire_durum", Json::object()).value, none);

  set_elevation_tool("/usr/bin/pkexec");
  ::unsetenv("TMPDIR");
}

// The device commands on real files in a private folder root; no record, so no server is asked.
TEST_F(CommandsTest, DeviceCommandsAnswerTheStatusAndSayWhenAccessStaysOpen) {
  bz::testing::ScratchFolder scratch;
  set_folder_roots({scratch / "config", scratch / "lib", scratch / "opt"});
  const Json initial = {{"ad", ""},     {"cevrimici", false}, {"erisim", true},
                        {"hata", ""},   {"kayitli", false},   {"kimlik", ""}};
  EXPECT_EQ(call("cihaz_durum", Json::object()).value, initial);
  EXPECT_EQ(call("cihaz_durum", Json::object()).value.dump(),
            R"({"ad":"","cevrimici":false,"erisim":true,"hata":"","kayitli":false,"kimlik":""})");
  const CommandAnswer off = call("cihaz_erisim", {{"acik", false}});
  EXPECT_TRUE(off.ok) << off.value;
  EXPECT_EQ(off.value, nullptr);
  EXPECT_EQ(call("cihaz_durum", Json::object()).value.at("erisim"), false);
  EXPECT_TRUE(call("cihaz_erisim", {{"acik", true}}).ok);
  EXPECT_EQ(call("cihaz_durum", Json::object()).value.at("erisim"), true);
  const CommandAnswer released = call("cihaz_birak", Json::object());
  EXPECT_TRUE(released.ok) << released.value;
  EXPECT_EQ(released.value, nullptr);

  // A release that cannot reach the server (nothing listens on this machine's 443) still
  // forgets the computer here, and answers null like every release.
  ASSERT_TRUE(cihaz::save_device_record({"123456789", "Masa", "anahtar-anahtar-anahtar-1"}));
  EXPECT_EQ(call("cihaz_durum", Json::object()).value.at("kayitli"), true);
  const CommandAnswer unreached = call("cihaz_birak", Json::object());
  EXPECT_TRUE(unreached.ok) << unreached.value;
  EXPECT_EQ(unreached.value, nullptr);
  EXPECT_EQ(call("cihaz_durum", Json::object()).value.at("kayitli"), false);

  // A data folder that cannot be written (a read-only mount, in a child process with a mount
  // namespace of its own): switching off does not take and access stays open, which the page
  // is told.
  const std::filesystem::path data = scratch / "config" / "Brisundal Duzu";
  const std::filesystem::path outcome = scratch / "sonuc";
  ASSERT_EQ(call("cihaz_durum", Json::object()).value.at("erisim"), true);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!bz::test::make_read_only_here(data)) ::_exit(100);
    const CommandAnswer refused = call("cihaz_erisim", {{"acik", false}});
    std::ofstream(outcome) << (refused.ok ? std::string("ok") : text(refused)) << "|"
                           << call("cihaz_durum", Json::object()).value.at("erisim").dump();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 100) << "no read-only bind mount here";
  std::string told;
  std::getline(std::ifstream(outcome), told);
  EXPECT_EQ(told, "Uzaktan eri\u015fim kapat\u0131lamad\u0131.|true");

  // A data folder that is a link: switching off cannot be kept, but access is off all the same
  // (a folder that cannot be trusted keeps it off), so the answer is null.
  std::filesystem::create_directories(scratch / "elsewhere");
  std::filesystem::create_directory_symlink(scratch / "elsewhere",
                                            scratch / "config" / "Brisundal Duzu.x");
  std::filesystem::remove_all(data);
  std::filesystem::rename(scratch / "config" / "Brisundal Duzu.x", data);
  const CommandAnswer kept_off = call("cihaz_erisim", {{"acik", false}});
  EXPECT_TRUE(kept_off.ok) << kept_off.value;
  EXPECT_EQ(kept_off.value, nullptr);
  EXPECT_EQ(call("cihaz_durum", Json::object()).value.at("erisim"), false);
  // Opening that does not take: null, the state says it stayed off.
  EXPECT_EQ(call("cihaz_erisim", {{"acik", true}}).value, nullptr);
  EXPECT_EQ(call("cihaz_durum", Json::object()).value.at("erisim"), false);
  EXPECT_FALSE(call("cihaz_erisim", {{"acik", "true"}}).ok);
  set_folder_roots(default_folder_roots());
}

TEST_F(CommandsTest, KindsMatchTheTable) {
  int asynchronous = 0;
  for (const auto& grant : command_access_table())
    if (is_command(grant.name) && is_asynchronous_command(grant.name)) ++asynchronous;
  EXPECT_EQ(asynchronous, 19);
  EXPECT_TRUE(is_asynchronous_command("uzak_ac"));
  EXPECT_FALSE(is_asynchronous_command("uzak_kapat"));
}

TEST_F(CommandsTest, BildirCihazAdiAndTarayicidaBaglan) {
  EXPECT_TRUE(call("bildir", {{"baslik", "B\u015f"}, {"metin", "m"}, {"fazla", 1}}).ok);
  EXPECT_EQ(shell_.notifications, std::vector<std::string>{"B\u015f|m"});

  computer_name_ = std::string("PC\x07-1");
  EXPECT_EQ(call("cihaz_adi", Json::object()).value, "PC-1");
  computer_name_ = std::string(70, 'A');
  EXPECT_EQ(call("cihaz_adi", Json::object()).value, std::string(60, 'A'));
  computer_name_ = std::string("bad\xff");
  EXPECT_EQ(call("cihaz_adi", Json::object()).value, "");
  computer_name_.reset();
  EXPECT_EQ(call("cihaz_adi", Json::object()).value, "");

  EXPECT_TRUE(call("tarayicida_baglan", Json::object()).ok);
  shell_.opener_works = false;
  EXPECT_EQ(text(call("tarayicida_baglan", Json::object())),
            "Taray\u0131c\u0131 a\u00e7\u0131lamad\u0131.");
  EXPECT_EQ(shell_.opened,
            (std::vector<std::string>{"https://127.0.0.1/baglan", "https://127.0.0.1/baglan"}));
}

TEST_F(CommandsTest, SessionCommandsActOnTheSessionInTheSlot) {
  auto previous = mod::session_slot().replace(nullptr);
  EXPECT_TRUE(call("destek_durum", Json::object()).value.is_null());
  EXPECT_TRUE(call("destek_onay", {{"izin", true}}).value.is_null());
  EXPECT_EQ(call("destek_sohbet", {{"m", "merhaba"}}).value, false);
  EXPECT_TRUE(call("destek_bitir", Json::object()).ok);

  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  session->status.lock()->asama = mod::Stage::connected;
  mod::session_slot().replace(session);
  EXPECT_TRUE(call("destek_onay", {{"izin", false}}).ok);
  EXPECT_EQ(session->approval_answer.load(), mod::APPROVAL_NO);
  EXPECT_TRUE(call("destek_izinler", {{"giris", false}, {"pano", nullptr}}).ok);
  EXPECT_EQ(session->input_disabled.load(), 1);
  EXPECT_EQ(session->clipboard_disabled.load(), 0);
  EXPECT_TRUE(call("destek_gezgin_izin", {{"izin", true}}).ok);
  EXPECT_EQ(session->explorer_permission.load(), mod::EXPLORER_GRANTED);
  EXPECT_EQ(call("destek_sohbet", {{"m", " selam "}}).value, true);

  const Json status = call("destek_durum", Json::object()).value;
  EXPECT_EQ(status["asama"], "bagli");
  EXPECT_EQ(status["giris_kapali"], true);
  EXPECT_EQ(status["pano_kapali"], false);
  EXPECT_EQ(status["gezgin_izinli"], true);

  EXPECT_TRUE(call("destek_bitir", {{"tanimiyorum", true}}).ok);
  EXPECT_EQ(session->unknown_person.load(), 1);
  EXPECT_EQ(session->stop_requested.load(), 1);
  // Sending a file: the dialog's cancel sends nothing; a chosen file needs the file channel.
  EXPECT_EQ(call("destek_dosya_gonder", Json::object()).value, "");
  EXPECT_EQ(shell_.picked.back(), "Karşıya gönderilecek dosyayı seçin");
  shell_.pick_answer = "/proc/self/status";
  EXPECT_EQ(text(call("destek_dosya_gonder", Json::object())), "Bağlantı yok.");
  EXPECT_EQ(session->status.lock()->gonderim, "Bağlantı yok.");
  shell_.pick_answer = "/yok/boyle/bir/dosya";
  EXPECT_EQ(text(call("destek_dosya_gonder", Json::object())), "Dosya açılamadı.");
  // A named pipe chosen by mistake neither holds the command nor is sent.
  const auto fifo = std::filesystem::temp_directory_path() / ("bz-fifo-" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  session->file_line().channel_opened(std::make_shared<bz::testing::FakeDataChannel>("dosya"));
  shell_.pick_answer = fifo;
  EXPECT_EQ(text(call("destek_dosya_gonder", Json::object())), "Yalnız dosya gönderilebilir.");
  // The test hook's file is taken without a dialog.
  const auto picks = shell_.picked.size();
  ::setenv("BRISUNDAL_SINAMA_DOSYA", fifo.c_str(), 1);  // not a plain file: the dialog is shown
  EXPECT_EQ(text(call("destek_dosya_gonder", Json::object())), "Yalnız dosya gönderilebilir.");
  EXPECT_EQ(shell_.picked.size(), picks + 1);
  ::setenv("BRISUNDAL_SINAMA_DOSYA", "/proc/self/status", 1);
  session->status.lock()->asama = mod::Stage::connecting;
  EXPECT_EQ(text(call("destek_dosya_gonder", Json::object())), "Bağlantı yok.");
  EXPECT_EQ(shell_.picked.size(), picks + 1);
  ::unsetenv("BRISUNDAL_SINAMA_DOSYA");
  std::filesystem::remove(fifo);
  shell_.pick_answer.reset();
  mod::session_slot().replace(nullptr);
  EXPECT_EQ(text(call("destek_dosya_gonder", Json::object())), "Destek oturumu yok.");
  mod::session_slot().replace(previous);
}

TEST_F(CommandsTest, UzakAcChecksTheHandleAndBuildsTheTabItem) {
  for (const std::string& bad :
       {std::string(15, 'a'), std::string(65, 'a'), std::string("ABCDEFGH-JKLMNPQR"),
        std::string("ABCDEFGHJKLMNPQ\u00e7")}) {
    const CommandAnswer answer = call("uzak_ac", {{"o", bad}, {"baslik", "x"}});
    EXPECT_EQ(text(answer), "ge\u00e7ersiz") << bad;
  }
  EXPECT_TRUE(shell_.remote_views.empty());

  ASSERT_TRUE(call("uzak_ac", {{"o", std::string(64, 'Z')}, {"baslik", repeat("\u00e7", 100)}}).ok);
  ASSERT_EQ(shell_.remote_views.size(), 1u);
  EXPECT_EQ(shell_.remote_views[0].window_title, repeat("\u00e7", 60) + " \u2014 Brisundal Duzu");

  ASSERT_TRUE(call("uzak_ac", {{"o", "ABCDEFGHJKLMNPQR"}, {"baslik", "PC \"bir\"\\\x07"}}).ok);
  const RemoteViewRequest& request = shell_.remote_views[1];
  EXPECT_EQ(request.tab_item, "['ABCDEFGHJKLMNPQR', \"PC \\\"bir\\\"\\\\\"]");
  EXPECT_EQ(request.init_script, "window.__bzSekmeKuyruk = [" + request.tab_item + "];");
  EXPECT_EQ(request.queue_script,
            "(window.__bzSekmeKuyruk = window.__bzSekmeKuyruk || []).push(" + request.tab_item +
                "); !!window.__bzSekmeEkle && window.__bzSekmeKuyruk.splice(0).map((x) => "
                "window.__bzSekmeEkle(x[0], x[1])).pop() === true;");
  EXPECT_EQ(request.window_title, "PC \"bir\"\\ \u2014 Brisundal Duzu");
}

// Per-tab state of the three tables, with real files.
class UzakKapatTest : public CommandsTest {
 protected:
  UzakKapatTest() {
    folder_ =
        std::filesystem::temp_directory_path() / ("bz-uzak-kapat-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  ~UzakKapatTest() override {
    close_tab_state("uzak-2", "uzak-2");
    close_tab_state("uzak-20", "uzak-20");
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path file(const std::string& name) {
    const auto path = folder_ / name;
    std::ofstream(path) << "veri";
    return path;
  }
  UniqueFd open_fd(const std::filesystem::path& path) {
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  }
  void add(const std::string& key) {
    // A file the host is giving to the tab, half received.
    const Json ver{{"t", "ver"}, {"id", "1"}, {"ad", key + ".bin"}, {"boyut", 10}};
    ASSERT_EQ(receive_transfer_text(key, ver).value_or(Json())["t"], "ver_hazir");
    ASSERT_TRUE(std::filesystem::exists(partial(key)));
    const auto recording = file(key + ".webm");
    recording_table().with_lock([&](auto& entries) {
      entries[key] = TabRecording{open_fd(recording), recording};
    });
    clipboard_file_table().with_lock(
        [&](auto& entries) { entries[key] = TabClipboardFiles{{recording}}; });
  }
  static std::filesystem::path partial(const std::string& key) {
    return incoming_folder_or_temp() / (key + ".bin.brisundal-indiriliyor");
  }
  std::vector<std::string> keys() {
    return incoming_transfer_table().with_lock([](auto& entries) {
      std::vector<std::string> out;
      for (auto& [key, entry] : entries) out.push_back(key);
      return out;
    });
  }
  std::size_t recordings() {
    return recording_table().with_lock([](auto& entries) { return entries.size(); });
  }
  std::size_t prepared_lists() {
    return clipboard_file_table().with_lock([](auto& entries) { return entries.size(); });
  }

  std::filesystem::path folder_;
};

TEST_F(UzakKapatTest, OneTabGoesAndTheWindowStays) {
  for (const char* key : {"uzak-2", "uzak-2#s1", "uzak-2#s3", "uzak-20#s1"}) add(key);
  EXPECT_TRUE(call("uzak_kapat", {{"sekme", "s3"}}, "uzak-2").value.is_null());
  EXPECT_EQ(keys(), (std::vector<std::string>{"uzak-2", "uzak-2#s1", "uzak-20#s1"}));
  EXPECT_FALSE(std::filesystem::exists(partial("uzak-2#s3")));
  EXPECT_TRUE(std::filesystem::exists(partial("uzak-2#s1")));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "uzak-2#s3.webm"));  // recordings stay on disk
  EXPECT_EQ(recordings(), 3u);
  EXPECT_EQ(prepared_lists(), 3u);
  EXPECT_TRUE(shell_.closed.empty());
}

TEST_F(UzakKapatTest, WithoutAValidTabTheWholeWindowGoes) {
  for (const Json& args : {Json::object(), Json{{"sekme", "x1"}}, Json{{"sekme", "s12345678"}}}) {
    for (const char* key : {"uzak-2", "uzak-2#s1", "uzak-2#s3", "uzak-20#s1"}) add(key);
    EXPECT_TRUE(call("uzak_kapat", args, "uzak-2").value.is_null());
    EXPECT_EQ(keys(), std::vector<std::string>{"uzak-20#s1"}) << dump_json(args);
    EXPECT_EQ(recordings(), 1u);
    EXPECT_EQ(prepared_lists(), 1u);
    EXPECT_FALSE(std::filesystem::exists(partial("uzak-2#s1")));
    EXPECT_TRUE(std::filesystem::exists(partial("uzak-20#s1")));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "uzak-2#s1.webm"));
  }
  EXPECT_EQ(shell_.closed, (std::vector<std::string>{"uzak-2", "uzak-2", "uzak-2"}));
}

TEST_F(UzakKapatTest, OtherCallersChangeNothing) {
  add("uzak-2#s1");
  // A label that only looks like a remote view's: the grant lets it through, the handler not.
  const CommandCall call_from_main{"uzak_kapat", Json::object(), "uzak"};
  std::optional<CommandAnswer> answer;
  ASSERT_TRUE(command_dispatcher(context_, call_from_main, [&](CommandAnswer a) { answer = a; }));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->value.is_null());
  EXPECT_EQ(keys(), std::vector<std::string>{"uzak-2#s1"});
  EXPECT_TRUE(shell_.closed.empty());
}

TEST(ReceivedFolder, NamesTheFolderTheFileIsIn) {
  const struct {
    const char* file;
    const char* home;
    const char* shown;
  } cases[] = {
      {"/home/ayse/Brisundal Duzu/a.bin", "/home/ayse", "~/Brisundal Duzu"},
      {"/home/ayse/İndirilenler/Brisundal Duzu/a.bin", "/home/ayse/",
       "~/İndirilenler/Brisundal Duzu"},
      {"/home/ayse/a.bin", "/home/ayse", "~"},
      {"/tmp/Brisundal Duzu-1000/a.bin", "/home/ayse", "/tmp/Brisundal Duzu-1000"},
      {"/home/ayseler/Brisundal Duzu/a.bin", "/home/ayse", "/home/ayseler/Brisundal Duzu"},
      {"/tmp/Brisundal Duzu/a.bin", "", "/tmp/Brisundal Duzu"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder_for_people(c.file, c.home), c.shown) << c.file;
  }
}

}  // namespace
}  // namespace bz::app
