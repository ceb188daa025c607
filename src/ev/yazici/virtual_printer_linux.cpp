#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "ev/yazici/pdf_driver.h"
#include "ev/yazici/print_backend_job.h"
#include "ev/yazici/printer_backend_program.h"
#include "ev/yazici/virtual_printer.h"
#include "ortak/command_runner.h"
#include "ortak/fd_io.h"
#include "ortak/program_folders.h"
#include "ortak/secure_folder.h"
#include "ortak/unique_fd.h"

namespace bz::yazici {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view LPADMIN = "/usr/sbin/lpadmin";
constexpr std::string_view LPSTAT = "/usr/bin/lpstat";
constexpr std::chrono::milliseconds TOOL_LIMIT = 2min;
// Written into the print folder for lpadmin to read and deleted right after.
constexpr std::string_view DRIVER_FILE = "yazici-surucu.ppd";

std::mutex server_mutex;
std::string cups_server;
std::filesystem::path backend_folder = "/usr/lib/cups/backend";

// The tools run by absolute path with an environment of our own: nothing this process inherited
// (LD_*, a stray CUPS_SERVER) reaches them.
std::vector<std::string> tool_environment() {
  std::vector<std::string> env{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
  const std::lock_guard lock(server_mutex);
  if (!cups_server.empty()) env.push_back("CUPS_SERVER=" + cups_server);
  return env;
}

struct ToolRun {
  bool ok = false;
  std::string errors;  // standard error, for telling the scheduler's refusals apart
};

ToolRun run_cups_tool(std::string_view program, std::vector<std::string> args) {
  CommandSpec spec;
  spec.argv.emplace_back(program);
  spec.argv.insert(spec.argv.end(), std::make_move_iterator(args.begin()),
                   std::make_move_iterator(args.end()));
  spec.environment = tool_environment();
  spec.working_folder = "/";
  spec.time_limit = TOOL_LIMIT;
  spec.separate_error_output = true;
  const auto ran = run_command(spec);
  if (!ran) return {};
  return {ran->exit_code == 0, ran->error_output};
}

// The backend serves only a device naming a print folder of plain characters.
bool usable_in_device_uri(const std::filesystem::path& folder) {
  return folder_of_device_uri(device_uri_of(folder.string())).has_value();
}

// Writes the driver description into the (secured) print folder; the path, or nothing.
std::optional<std::filesystem::path> write_driver_file(const std::filesystem::path& folder) {
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return std::nullopt;
  const std::string name(DRIVER_FILE);
  ::unlinkat(dir.get(), name.c_str(), 0);  // a leftover of an interrupted set-up
  const UniqueFd file(::openat(dir.get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return std::nullopt;
  if (!write_all(file.get(), PDF_DRIVER_DESCRIPTION)) return std::nullopt;
  return folder / name;
}

}  // namespace

std::filesystem::path print_job_file() { return print_folder() / std::string(JOB_FILE_NAME); }

void set_cups_server(std::string server) {
  const std::lock_guard lock(server_mutex);
  cups_server = std::move(server);
}

void set_cups_backend_folder(std::filesystem::path folder) {
  const std::lock_guard lock(server_mutex);
  backend_folder = std::move(folder);
}

std::filesystem::path cups_backend_folder() {
  const std::lock_guard lock(server_mutex);
  return backend_folder;
}

std::filesystem::path printer_backend_path() {
  return cups_backend_folder() / std::string(BACKEND_SCHEME);
}

Result<void> install_printer_backend() {
  const std::filesystem::path folder = cups_backend_folder();
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) {
    return fail(std::string(errno == ENOENT || errno == ENOTDIR ? TEXT_NO_CUPS
                                                                : TEXT_BACKEND_NOT_WRITTEN));
  }
  const std::string name(BACKEND_SCHEME);
  const std::string aside = "." + name + ".yeni";
  ::unlinkat(dir.get(), aside.c_str(), 0);
  UniqueFd file(::openat(dir.get(), aside.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  const auto program = printer_backend_program();
  // cupsd runs a backend as root only when its file gives no rights to group or others.
  const bool written = file.valid() && write_all(file.get(), program) &&
                       ::fchown(file.get(), 0, 0) == 0 && ::fchmod(file.get(), 0700) == 0 &&
                       ::fsync(file.get()) == 0;
  file.reset();
  if (!written || ::renameat(dir.get(), aside.c_str(), dir.get(), name.c_str()) != 0) {
    ::unlinkat(dir.get(), aside.c_str(), 0);
    return fail(std::string(TEXT_BACKEND_NOT_WRITTEN));
  }
  return {};
}

Result<bool> renew_printer_backend() {
  const UniqueFd installed(
      ::open(printer_backend_path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!installed.valid()) return false;
  const auto program = printer_backend_program();
  struct stat info {};
  bool same = ::fstat(installed.get(), &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::uint64_t>(info.st_size) == program.size();
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (std::size_t at = 0; same && at < program.size();) {
    const ssize_t n = ::read(installed.get(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) > program.size() - at ||
        !std::equal(buffer.begin(), buffer.begin() + n, program.begin() + at)) {
      same = false;
    } else {
      at += static_cast<std::size_t>(n);
    }
  }
  if (same) return false;
  if (auto put = install_printer_backend(); !put) return fail(put.error());
  return true;
}

void remove_printer_backend() {
  const std::filesystem::path folder = cups_backend_folder();
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.valid()) ::unlinkat(dir.get(), std::string(BACKEND_SCHEME).c_str(), 0);
}

bool printer_exists() { return run_cups_tool(LPSTAT, {"-p", std::string(QUEUE_NAME)}).ok; }

Result<void> set_up_virtual_printer() {
  if (printer_exists()) return {};
  const std::filesystem::path folder = print_folder();
  if (!usable_in_device_uri(folder)) return fail(std::string(TEXT_PATH_UNUSABLE));
  struct stat backend {};
  if (::lstat(printer_backend_path().c_str(), &backend) != 0 || !S_ISREG(backend.st_mode))
    return fail(std::string(TEXT_BACKEND_MISSING));
  if (auto secured = secure_folder(folder, false); !secured) return secured;
  if (printer_exists()) return {};

  const auto driver = write_driver_file(folder);
  if (!driver) return fail(std::string(TEXT_NOT_ADDED));
  // "-E" after "-p" enables the queue and lets it accept jobs. A job whose file cannot be
  // written is dropped rather than stopping the queue, so one bad moment does not end printing
  // until someone restarts the queue by hand.
  const ToolRun added =
      run_cups_tool(LPADMIN, {"-p", std::string(QUEUE_NAME), "-E", "-v", device_uri_of(folder.string()),
                              "-P", driver->string(), "-D", std::string(PRINTER_NAME), "-o",
                              "printer-is-shared=false", "-o", "printer-error-policy=abort-job"});
  std::error_code ignored;
  std::filesystem::remove(*driver, ignored);
  if (added.ok && printer_exists()) return {};
  return fail(std::string(TEXT_NOT_ADDED));
}

void install_virtual_printer() {
  if (auto renewed = renew_printer_backend(); !renewed) {
    std::cerr << "yaz\u0131c\u0131: " << renewed.error() << "\n";
  }
  if (auto done = set_up_virtual_printer(); !done) {
    std::cerr << "yaz\u0131c\u0131: " << done.error() << "\n";
  }
}

Result<void> remove_virtual_printer() {
  if (run_cups_tool(LPADMIN, {"-x", std::string(QUEUE_NAME)}).ok) return {};
  // A queue that is already gone is what the caller wants.
  if (!printer_exists()) return {};
  return fail(std::string(TEXT_NOT_REMOVED));
}

}  // namespace bz::yazici
