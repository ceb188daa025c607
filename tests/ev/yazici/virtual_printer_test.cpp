// The virtual printer against a real CUPS scheduler of the test's own (tests/support/
// private-cupsd.sh, CUPS's default refusal of file devices kept): the backend installed into the
// scheduler's own backend folder, set-up, a printed PDF arriving unchanged in the job file, a
// text document arriving as PDF, a queue pointed elsewhere writing nothing, removal, and the
// set-up's failures. Needs root, as the print folder is made root's own.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ev/yazici/printer_backend_program.h"
#include "ev/yazici/virtual_printer.h"
#include "ortak/command_runner.h"
#include "ortak/program_folders.h"
#include "eventually.h"
#include "scratch_folder.h"
#include "whole_file.h"

extern char** environ;

namespace bz::yazici {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A tiny but complete PDF (one empty page); cupsd recognises it by its first bytes.
constexpr std::string_view SMALL_PDF =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
    "trailer << /Root 1 0 R >>\n"
    "%%EOF\n";

using testing::eventually;
using testing::read_file;

// A private cupsd, ended (and awaited) when the object goes.
class PrivateCupsd final {
 public:
  explicit PrivateCupsd(const fs::path& dir)
      : socket_(dir / "sock" / "cups.sock"), backends_(dir / "bin" / "backend") {
    std::vector<std::string> args{BZ_PRIVATE_CUPSD, dir.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~PrivateCupsd() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 15s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  const fs::path& socket() const { return socket_; }
  const fs::path& backends() const { return backends_; }
  // Runs a CUPS client tool against this scheduler: exit code 0 and standard output.
  std::pair<bool, std::string> tool(std::vector<std::string> argv) const {
    CommandSpec spec;
    spec.argv = std::move(argv);
    spec.environment = std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/bin", "LC_ALL=C",
                                                "CUPS_SERVER=" + socket_.string()};
    spec.time_limit = 60s;
    spec.separate_error_output = true;
    const auto ran = run_command(spec);
    if (!ran) return {false, ran.error()};
    return {ran->exit_code == 0, ran->output};
  }
  bool running() const {
    return pid_ > 0 && eventually(
                           [&] {
                             return tool({"lpstat", "-r"}).second == "scheduler is running\n";
                           },
                           20s);
  }

 private:
  fs::path socket_;
  fs::path backends_;
  pid_t pid_ = -1;
};

class VirtualPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the print folder is made root's own: run as root";
    // CUPS's filters run as lp and must pass through to the spool below.
    fs::permissions(scratch_.path(), fs::perms(0711));
    fs::create_directory(data_);
    original_roots_ = folder_roots();
    FolderRoots roots = original_roots_;
    roots.program_data = data_;
    set_folder_roots(roots);
  }
  void TearDown() override {
    set_folder_roots(original_roots_);
    set_cups_server("");
    set_cups_backend_folder("/usr/lib/cups/backend");
  }

  testing::ScratchFolder scratch_;
  fs::path data_ = scratch_ / "data";
  FolderRoots original_roots_;
};

TEST_F(VirtualPrinterTest, SetUpPrintsIntoTheJobFileAndRemovalLeavesNoQueue) {
  PrivateCupsd cupsd(scratch_ / "cups");
  ASSERT_TRUE(cupsd.running());
  set_cups_server(cupsd.socket().string());
  set_cups_backend_folder(cupsd.backends());
  const std::string queue(QUEUE_NAME);

  // The installation's part: the backend, root's own with no rights for anyone else, so that
  // cupsd runs it as root.
  ASSERT_TRUE(install_printer_backend().ok());
  struct stat backend {};
  ASSERT_EQ(::lstat(printer_backend_path().c_str(), &backend), 0);
  EXPECT_TRUE(S_ISREG(backend.st_mode));
  EXPECT_EQ(backend.st_mode & 07777, 0700u);
  EXPECT_EQ(backend.st_uid, 0u);
  EXPECT_TRUE(install_printer_backend().ok()) << "a second installation replaces it";
  EXPECT_EQ(std::distance(fs::directory_iterator(cupsd.backends()), fs::directory_iterator()), 1)
      << "nothing is left beside it";

  EXPECT_FALSE(printer_exists());
  ASSERT_TRUE(set_up_virtual_printer().ok());
  EXPECT_TRUE(printer_exists());
  const fs::path folder = print_folder();
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "only root may write or read print jobs";
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_TRUE(fs::is_empty(folder)) << "the driver file is not left behind";
  const auto device = cupsd.tool({"lpstat", "-v", queue});
  EXPECT_EQ(device.second, "device for " + queue + ": brisundal:" + folder.string() + "\n");
  const auto described = cupsd.tool({"lpstat", "-l", "-p", queue});
  EXPECT_NE(described.second.find("Description: " + std::string(PRINTER_NAME)), std::string::npos)
      << described.second;
  EXPECT_TRUE(set_up_virtual_printer().ok()) << "a second start changes nothing";

  // A PDF arrives byte for byte; a text document is turned into a PDF.
  const fs::path pdf = scratch_ / "belge.pdf";
  std::ofstream(pdf, std::ios::binary) << SMALL_PDF;
  ASSERT_TRUE(cupsd.tool({"lp", "-d", queue, pdf.string()}).first);
  EXPECT_TRUE(eventually([&] { return read_file(print_job_file()) == SMALL_PDF; }, 30s));
  fs::remove(print_job_file());
  const fs::path text = scratch_ / "not.txt";
  std::ofstream(text) << "Merhaba, yaz\u0131c\u0131!\n";
  ASSERT_TRUE(cupsd.tool({"lp", "-d", queue, text.string()}).first);
  EXPECT_TRUE(eventually([&] { return read_file(print_job_file()).starts_with("%PDF-"); }, 30s))
      << read_file(print_job_file()).substr(0, 40);

  fs::remove(print_job_file());

  // A queue pointed at another folder of that name, one anybody may write, gets nothing written.
  const fs::path elsewhere = scratch_ / "baska" / "Brisundal-Duzu-Yazdir";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms(0777));
  ASSERT_TRUE(cupsd.tool({"lpadmin", "-p", "Baska", "-E", "-v", "brisundal:" + elsewhere.string(),
                          "-o", "printer-error-policy=abort-job"})
                  .first);
  ASSERT_TRUE(cupsd.tool({"lp", "-d", "Baska", pdf.string()}).first);
  EXPECT_TRUE(eventually([&] { return cupsd.tool({"lpstat", "-o", "Baska"}).second.empty(); }, 30s))
      << "the job ends";
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(print_job_file()));

  ASSERT_TRUE(remove_virtual_printer().ok());
  EXPECT_FALSE(printer_exists());
  EXPECT_EQ(cupsd.tool({"lpstat", "-v", queue}).first, false) << "the queue is gone";
  EXPECT_TRUE(remove_virtual_printer().ok()) << "removing what is gone is no failure";
  remove_printer_backend();
  EXPECT_FALSE(fs::exists(fs::symlink_status(printer_backend_path())));
}

TEST_F(VirtualPrinterTest, SetUpFailuresAreReportedAndLeaveNoPrinter) {
  {
    // A scheduler whose backend folder lacks the program's backend (no installation ran).
    PrivateCupsd cupsd(scratch_ / "cups");
    ASSERT_TRUE(cupsd.running());
    set_cups_server(cupsd.socket().string());
    set_cups_backend_folder(cupsd.backends());
    const auto refused = set_up_virtual_printer();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), TEXT_BACKEND_MISSING);
    EXPECT_FALSE(printer_exists());
    ASSERT_TRUE(install_printer_backend().ok());
  }
  // Without CUPS's backend folder (CUPS not installed) the backend cannot be put in place.
  set_cups_backend_folder(scratch_ / "yok");
  EXPECT_EQ(install_printer_backend().error(), TEXT_NO_CUPS);
  set_cups_backend_folder(scratch_ / "cups" / "bin" / "backend");

  // No scheduler at all: the service start reports it on standard error.
  set_cups_server((scratch_ / "nobody-listens.sock").string());
  ::testing::internal::CaptureStderr();
  install_virtual_printer();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "yaz\u0131c\u0131: " + std::string(TEXT_NOT_ADDED) + "\n");

  // A print folder whose path a file device cannot hold.
  FolderRoots roots = folder_roots();
  roots.program_data = scratch_ / "with blank";
  set_folder_roots(roots);
  const auto unusable = set_up_virtual_printer();
  ASSERT_FALSE(unusable.ok());
  EXPECT_EQ(unusable.error(), TEXT_PATH_UNUSABLE);
  EXPECT_FALSE(fs::exists(scratch_ / "with blank"));
}

// Each service start, the one after a self-update included, puts this build's backend in place
// of an installed one that differs, and leaves an equal one (the same file) or a missing one.
TEST_F(VirtualPrinterTest, AServiceStartRenewsABackendThatDiffers) {
  const fs::path backends = scratch_ / "backend";
  fs::create_directories(backends);
  set_cups_backend_folder(backends);
  // No scheduler: the set-up after the renewal fails, which the service start reports.
  set_cups_server((scratch_ / "nobody-listens.sock").string());
  const auto program = printer_backend_program();
  const std::string ours(reinterpret_cast<const char*>(program.data()), program.size());
  const auto identity = [&] {
    struct stat info {};
    EXPECT_EQ(::lstat(printer_backend_path().c_str(), &info), 0);
    return std::pair(info.st_ino, info.st_mtim.tv_nsec + info.st_mtim.tv_sec * 1'000'000'000L);
  };

  // Missing: stays missing.
  EXPECT_EQ(renew_printer_backend().value(), false);
  EXPECT_FALSE(fs::exists(fs::symlink_status(printer_backend_path())));

  // An older build's backend, and one cut short: replaced, root's own with mode 0700.
  for (const std::string& older :
       {std::string("#!/bin/sh\nexit 1\n"), ours.substr(0, ours.size() - 1)}) {
    std::ofstream(printer_backend_path(), std::ios::binary) << older;
    fs::permissions(printer_backend_path(), fs::perms(0700));
    ::testing::internal::CaptureStderr();
    install_virtual_printer();
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(read_file(printer_backend_path()) == ours) << "not this build's backend";
    struct stat info {};
    ASSERT_EQ(::lstat(printer_backend_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, 0u);
  }

  // Equal: the same file stays.
  const auto before = identity();
  EXPECT_EQ(renew_printer_backend().value(), false);
  EXPECT_EQ(identity(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(backends), fs::directory_iterator()), 1)
      << "nothing is left beside it";
}

}  // namespace
}  // namespace bz::yazici
