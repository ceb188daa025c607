// The installation and removal modes into a private root: the program, machine data and print
// folders under a scratch folder, the unit file in its own "etc/systemd/system", and a stand-in
// systemctl script that keeps the service's state in files and logs each call. The server's
// replies are scripted per call. Runs as root (the folders are secured as root's).

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ev/cihaz/device_record.h"
#include "ev/yazici/printer_backend_program.h"
#include "ev/yazici/virtual_printer.h"
#include "ortak/child_process.h"
#include "ortak/process_mode.h"
#include "ortak/program_folders.h"
#include "read_only_mount.h"
#include "scratch_folder.h"
#include "vurire/installation_steps.h"
#include "vurire/machine_files.h"
#include "vurire/service_unit.h"
#include "whole_file.h"

namespace bz::vurire {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

const cihaz::DeviceRecord RECORD{"123456789", "Masa", "anahtar-anahtar-anahtar-1"};
const std::string NEW_KEY = "yeni-anahtar-yeni-anahtar";

struct Posted {
  std::string path;
  Json body;
  int timeout_s;
};

class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "the machine folders are secured as root's";
    set_folder_roots({root_ / "config", root_ / "lib", root_ / "opt"});
    fs::create_directories(units_);
    fs::create_directories(state_);
    fs::create_directories(root_ / "kaynak");
    // A real executable, so that a running copy of it shows its path as its program.
    fs::copy_file("/bin/sleep", program_);
    // systemctl's stand-in: the service's state as files, every call logged.
    std::ofstream(systemctl_) << "#!/bin/sh\n"
                              << "s='" << state_.string() << "'\n"
                              << "echo \"$*\" >> \"$s/log\"\n"
                              << "case \"$1\" in\n"
                              << "  is-active) test -e \"$s/running\" ;;\n"
                              << "  start) if test -e \"$s/start-fails\"; then echo 'Job failed "
                                 "(1056)' >&2; exit 1; fi; touch \"$s/running\" ;;\n"
                              << "  stop) rm -f \"$s/running\" ;;\n"
                              << "  enable) if test -e \"$s/enable-fails\"; then echo 'Failed "
                                 "to enable unit' >&2; exit 1; fi ;;\n"
                              << "esac\n";
    fs::permissions(systemctl_, fs::perms(0755));

    system_.service = &control_;
    system_.end_copies = end_running_copies;
    system_.own_executable = [this]() -> Result<fs::path> { return program_; };
    system_.post = [this](std::string_view path, const Json& body, int timeout_s) {
      posted_.push_back({std::string(path), body, timeout_s});
      if (replies_.empty()) return cihaz::ApiReply{};
      cihaz::ApiReply reply = replies_.front();
      replies_.erase(replies_.begin());
      return reply;
    };
    system_.sleep = [this](std::chrono::milliseconds d) { slept_.push_back(d.count()); };
    system_.install_printer = [this]() -> Result<void> {
      printer_installed_while_running_.push_back(fs::exists(state_ / "running"));
      return {};
    };
    system_.remove_printer = [this] { printer_removed_ = true; };
    system_.computer_name = [this] { return computer_name_; };
    system_.errors = &errors_;
  }

  std::string calls() { return read_file(state_ / "log"); }
  void mark(const std::string& name) { std::ofstream(state_ / name) << ""; }
  fs::path unit_file() const { return units_ / SERVICE_UNIT_FILE; }
  std::optional<cihaz::DeviceRecord> machine_record() {
    set_machine_mode();
    return cihaz::load_device_record();
  }
  // The installed state an earlier installation left: unit, executable, running service.
  void installed_and_running() {
    ASSERT_FALSE(install_machine_service(RECORD, system_));
    ASSERT_TRUE(fs::exists(state_ / "running"));
    fs::remove(state_ / "log");
  }

  testing::ScratchFolder root_;
  fs::path units_ = root_ / "etc" / "systemd" / "system";
  fs::path state_ = root_ / "durum";
  fs::path systemctl_ = root_ / "systemctl";
  fs::path program_ = root_ / "kaynak" / "BrisundalZuza";
  SystemdServiceControl control_{units_, systemctl_};
  InstallSystem system_;
  std::vector<Posted> posted_;
  std::vector<cihaz::ApiReply> replies_;
  std::vector<long> slept_;
  bool printer_removed_ = false;
  std::vector<bool> printer_installed_while_running_;
  std::optional<std::string> computer_name_;
  std::ostringstream errors_;
};

TEST_F(Installation, AFreshInstallationPutsEverythingInPlaceAndStartsTheService) {
  replies_ = {{200, {{"cihaz_anahtari", NEW_KEY}}}};
  ASSERT_FALSE(install_machine_service(RECORD, system_));

  struct stat info {};
  ASSERT_EQ(::lstat(service_exe_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(read_file(service_exe_path()), read_file(program_));
  EXPECT_EQ(read_file(unit_file()), service_unit_text(service_exe_path()));
  ASSERT_EQ(::lstat(program_folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u) << "the program folder is root's alone";

  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].path, "/cihaz/anahtar-yenile");
  EXPECT_EQ(posted_[0].body, Json({{"anahtar", RECORD.anahtar}}));
  EXPECT_EQ(posted_[0].timeout_s, 20);
  EXPECT_EQ(machine_record(), (cihaz::DeviceRecord{RECORD.kimlik, RECORD.ad, NEW_KEY}));
  EXPECT_EQ(calls(), "daemon-reload\nenable BrisundalZuza.service\nstart BrisundalZuza.service\n");
  EXPECT_EQ(slept_, std::vector<long>{500}) << "no stop wait without an installed service";
  EXPECT_EQ(printer_installed_while_running_, std::vector<bool>{false})
      << "the printer's backend is in place once, before the service starts and sets up its queue";
}

TEST_F(Installation, KeyRenewalOutcomes) {
  struct Case {
    std::uint16_t status;
    const char* body;           // the reply's JSON text
    std::string installed_key;  // "" = the installation ends with code 2
  };
  const std::vector<Case> cases = {
      {0, "null", RECORD.anahtar},                         // unreachable: the old key
      {500, R"({"hata":"x"})", RECORD.anahtar},               // other status
      {200, R"({"cihaz_anahtari":"kisa"})", RECORD.anahtar},  // no usable key
      {200, R"({"cihaz_anahtari":7})", RECORD.anahtar},
      {401, "null", ""},  // removed from the account
  };
  for (const auto& c : cases) {
    replies_ = {cihaz::ApiReply{c.status, Json::parse(c.body)}};
    const auto failed = install_machine_service(RECORD, system_);
    if (c.installed_key.empty()) {
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->code, 2);
      EXPECT_EQ(failed->text, "Bu bilgisayar hesaptan kald\u0131r\u0131lm\u0131\u015f.");
    } else {
      EXPECT_FALSE(failed) << c.status;
      EXPECT_EQ(machine_record()->anahtar, c.installed_key) << c.status;
    }
  }
}

TEST_F(Installation, AReinstallationStopsEndsOldCopiesAndReconfigures) {
  installed_and_running();
  // A copy of the installed executable still running as root is ended; this process is not.
  ChildStart start;
  start.argv = {service_exe_path().string(), "60"};
  start.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  start.output_fd = 2;
  start.error_fd = 2;
  auto copy = start_child(start);
  ASSERT_TRUE(copy.ok()) << copy.error();
  slept_.clear();

  ASSERT_FALSE(install_machine_service(RECORD, system_));
  EXPECT_TRUE(wait_child(*copy, 10'000).has_value()) << "the old copy was ended";
  EXPECT_EQ(calls(),
            "is-active --quiet BrisundalZuza.service\nstop BrisundalZuza.service\n"
            "daemon-reload\nstart BrisundalZuza.service\n");
  EXPECT_EQ(slept_, (std::vector<long>{2000, 500}));
}

// A reinstallation that fails after it stopped the running service starts it again.
TEST_F(Installation, AFailedReinstallationLeavesTheServiceRunning) {
  installed_and_running();
  replies_ = {{401, nullptr}};
  const auto refused = install_machine_service(RECORD, system_);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, 2);
  EXPECT_TRUE(fs::exists(state_ / "running"));
  EXPECT_EQ(calls(),
            "is-active --quiet BrisundalZuza.service\nstop BrisundalZuza.service\n"
            "start BrisundalZuza.service\n");

  // The executable cannot be copied: the old one stays whole and runs again.
  const std::string old_program = read_file(service_exe_path());
  system_.own_executable = [this]() -> Result<fs::path> { return root_ / "yok"; };
  const auto not_copied = install_machine_service(RECORD, system_);
  ASSERT_TRUE(not_copied);
  EXPECT_EQ(not_copied->code, 3);
  EXPECT_EQ(not_copied->text.rfind("program kopyalanamad\u0131: ", 0), 0u) << not_copied->text;
  EXPECT_EQ(read_file(service_exe_path()), old_program);
  EXPECT_TRUE(fs::exists(state_ / "running"));
}

TEST_F(Installation, CreationAndStartFailuresCarryTheToolsOutput) {
  mark("enable-fails");
  auto failed = install_machine_service(RECORD, system_);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, 5);
  EXPECT_EQ(failed->text, "vurire kurulamad\u0131: Failed to enable unit\n");
  fs::remove(state_ / "enable-fails");
  fs::remove(unit_file());

  mark("start-fails");
  failed = install_machine_service(RECORD, system_);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, 6);
  EXPECT_EQ(failed->text, "vurire ba\u015flat\u0131lamad\u0131: Job failed (1056)\n");
}

TEST_F(Installation, TheProgramFolderIsAPlantedLink) {
  fs::create_directories(root_ / "opt");
  fs::create_directories(root_ / "baska");
  std::ofstream(root_ / "baska" / "dosya") << "kalir";
  fs::create_directory_symlink(root_ / "baska", program_folder());
  ASSERT_FALSE(install_machine_service(RECORD, system_));
  EXPECT_FALSE(fs::is_symlink(program_folder()));
  EXPECT_TRUE(fs::exists(service_exe_path()));
  EXPECT_FALSE(fs::exists(root_ / "baska" / "BrisundalZuza"));
  EXPECT_EQ(read_file(root_ / "baska" / "dosya"), "kalir");
}

TEST_F(Installation, RecordFileLimitsAndContent) {
  const fs::path file = root_ / "kayit.json";
  const std::string json = cihaz::device_record_to_json(RECORD);
  // Exactly 4096 bytes (the record padded with blanks) installs; one byte more does not.
  std::ofstream(file) << json << std::string(4096 - json.size(), ' ');
  EXPECT_EQ(install_from_record_file(file.string(), system_), 0);
  std::ofstream(file) << json << std::string(4097 - json.size(), ' ');
  EXPECT_EQ(install_from_record_file(file.string(), system_), 2);
  std::ofstream(file) << "{\"kimlik\":\"1\"}";
  EXPECT_EQ(install_from_record_file(file.string(), system_), 2);
  EXPECT_EQ(install_from_record_file("", system_), 2);
  EXPECT_EQ(install_from_record_file((root_ / "yok.json").string(), system_), 2);
  // A link is not followed to whatever it names.
  std::ofstream(root_ / "gercek.json") << json;
  fs::create_symlink(root_ / "gercek.json", root_ / "bag.json");
  EXPECT_EQ(install_from_record_file((root_ / "bag.json").string(), system_), 2);
  EXPECT_EQ(posted_.size(), 1u) << "only the accepted file reached the server";
}

TEST_F(Installation, MassInstallEnrolsAndInstalls) {
  replies_ = {{200, {{"kimlik", "987654321"}, {"ad", "Sunucu Adi"}, {"cihaz_anahtari", NEW_KEY}}},
              {0, nullptr}};
  EXPECT_EQ(mass_install_with_token("jeton-1", "  <Ön>\"Büro\" 'Masa'\x01  ", system_), 0);
  ASSERT_GE(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].path, "/cihaz/kaydol");
  EXPECT_EQ(posted_[0].body, Json({{"ad", "ÖnBüro Masa"}, {"jeton", "jeton-1"}}));
  EXPECT_EQ(posted_[0].timeout_s, 30);
  EXPECT_EQ(machine_record(), (cihaz::DeviceRecord{"987654321", "Sunucu Adi", NEW_KEY}));
  EXPECT_TRUE(fs::exists(state_ / "running"));
  EXPECT_EQ(errors_.str(), "");

  // Installed with a record: the service is started and the server is not asked.
  fs::remove(state_ / "running");
  posted_.clear();
  EXPECT_EQ(mass_install_with_token("gecersiz", "", system_), 0);
  EXPECT_TRUE(posted_.empty());
  EXPECT_TRUE(fs::exists(state_ / "running"));
}

TEST_F(Installation, MassInstallFailuresGoToStandardError) {
  struct Case {
    std::uint16_t status;
    std::string body;  // the reply's JSON text
    std::string line;
  };
  const std::vector<Case> cases = {
      {0, "null", "Sunucuya ula\u015f\u0131lamad\u0131 (0)."},
      {403, R"({"hata":"Anahtar ge\u00e7ersiz."})", "Anahtar ge\u00e7ersiz."},
      {500, R"({"hata":5})", "Sunucuya ula\u015f\u0131lamad\u0131 (500)."},
      {200, R"({"kimlik":"12345678","cihaz_anahtari":")" + std::string(NEW_KEY) + R"("})",
       "Sunucu yan\u0131t\u0131 ge\u00e7ersiz."},
      {200, R"({"kimlik":"123456789","cihaz_anahtari":"kisa"})",
       "Sunucu yan\u0131t\u0131 ge\u00e7ersiz."},
  };
  for (const auto& c : cases) {
    replies_ = {cihaz::ApiReply{c.status, Json::parse(c.body)}};
    errors_.str("");
    EXPECT_EQ(mass_install_with_token("j", "", system_), 7);
    EXPECT_EQ(errors_.str(), "Brisundal toplu kurulum: " + c.line + "\n");
  }
  EXPECT_FALSE(fs::exists(unit_file()));
}

TEST(MassInstallName, FallsBackToTheComputerThenBilgisayar) {
  EXPECT_EQ(mass_install_name(" \t ", std::string("ofis-pc")), "ofis-pc");
  EXPECT_EQ(mass_install_name("", std::nullopt), "Bilgisayar");
  EXPECT_EQ(mass_install_name("", std::string("")), "Bilgisayar");
  EXPECT_EQ(mass_install_name(std::string(70, 'a'), std::nullopt), std::string(60, 'a'));
}

TEST_F(Installation, RemovalDeletesWithoutFollowingLinks) {
  installed_and_running();
  fs::create_directories(root_ / "korunan");
  std::ofstream(root_ / "korunan" / "dosya") << "kalir";
  fs::create_directories(print_folder() / "alt");
  std::ofstream(print_folder() / "is.pdf") << "%PDF";
  fs::create_directory_symlink(root_ / "korunan", print_folder() / "alt" / "bag");
  fs::create_symlink(root_ / "korunan" / "dosya", machine_data_folder() / "bag");

  EXPECT_EQ(remove_machine_service(system_), 0);
  EXPECT_FALSE(fs::exists(unit_file()));
  EXPECT_FALSE(fs::exists(state_ / "running"));
  EXPECT_TRUE(printer_removed_);
  EXPECT_FALSE(fs::exists(print_folder()));
  EXPECT_FALSE(fs::exists(machine_data_folder()));
  EXPECT_EQ(read_file(root_ / "korunan" / "dosya"), "kalir");
  EXPECT_TRUE(fs::exists(service_exe_path())) << "the program folder stays";

  // Nothing left to delete: every step still runs, and the code says the service was not there.
  printer_removed_ = false;
  EXPECT_EQ(remove_machine_service(system_), 1);
  EXPECT_TRUE(printer_removed_);
}

TEST_F(Installation, ARemovedFolderThatIsALinkLeavesItsTarget) {
  fs::create_directories(root_ / "lib");
  fs::create_directories(root_ / "korunan");
  std::ofstream(root_ / "korunan" / "dosya") << "kalir";
  fs::create_directory_symlink(root_ / "korunan", print_folder());
  remove_tree(print_folder());
  EXPECT_FALSE(fs::exists(fs::symlink_status(print_folder())));
  EXPECT_EQ(read_file(root_ / "korunan" / "dosya"), "kalir");
}

TEST(EnrollmentMessage, OutcomeTexts) {
  EXPECT_EQ(enrollment_message(0).error, false);
  EXPECT_EQ(enrollment_message(0).text.rfind("Bu bilgisayar hesab\u0131n\u0131za eklendi.\n\n", 0),
            0u);
  EXPECT_EQ(enrollment_message(7).error, true);
  EXPECT_EQ(enrollment_message(3),
            (EnrollmentMessage{true,
                               "Kurulum tamamlanamad\u0131 (kod 3). Bilgisayar\u0131 yeniden "
                               "ba\u015flat\u0131p dosyay\u0131 tekrar "
                               "\u00e7al\u0131\u015ft\u0131r\u0131n."}));
  EXPECT_EQ(enrollment_message(fail("Y\u00f6netici izni verilmedi.")),
            (EnrollmentMessage{true,
                               "Y\u00f6netici izni verilmedi.\n\nKurulum i\u00e7in "
                               "y\u00f6netici (root) izni gerekir."}));
}

// The real printer step: CUPS's backend folder, when it exists, must take the backend, or the
// installation fails before the service is set up (printing would fail later); a computer
// without CUPS is installed without it. The read-only folder is a read-only bind mount in a
// mount namespace of a child process of its own, as root may write anywhere else.
TEST_F(Installation, ABackendThatCannotBePutInPlaceFailsTheInstallation) {
  system_.install_printer = machine_install_system(control_).install_printer;
  const fs::path backends = root_ / "cups" / "backend";
  fs::create_directories(backends);
  yazici::set_cups_backend_folder(backends);

  const fs::path outcome = root_ / "sonuc";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!bz::test::make_read_only_here(backends)) ::_exit(100);
    const auto failed = install_machine_service(RECORD, system_);
    std::ofstream(outcome) << (failed ? failed->text : std::string("basarili"));
    ::_exit(failed ? failed->code : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 100) << "no read-only bind mount here";
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(read_file(outcome), yazici::TEXT_BACKEND_NOT_WRITTEN);
  EXPECT_TRUE(fs::is_empty(backends)) << "nothing is left behind";
  EXPECT_FALSE(fs::exists(unit_file())) << "no service is set up";
  EXPECT_FALSE(fs::exists(state_ / "running"));

  // The same folder writable: the backend is in place, root's own and nobody else's.
  ASSERT_FALSE(install_machine_service(RECORD, system_));
  const auto program = yazici::printer_backend_program();
  EXPECT_TRUE(read_file(yazici::printer_backend_path()) ==
              std::string(reinterpret_cast<const char*>(program.data()), program.size()))
      << "not this build's backend";
  struct stat info {};
  ASSERT_EQ(::lstat(yazici::printer_backend_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // No CUPS at all: installed without a printer.
  fs::remove(state_ / "running");
  yazici::set_cups_backend_folder(root_ / "cups-yok" / "backend");
  EXPECT_FALSE(install_machine_service(RECORD, system_));
  EXPECT_TRUE(fs::exists(state_ / "running"));
  yazici::set_cups_backend_folder("/usr/lib/cups/backend");
}

}  // namespace
}  // namespace bz::vurire
