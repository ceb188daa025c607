#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "ev/yazici/pdf_driver.h"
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

// cupsd takes a file device's path from the URI as it is, without decoding it, and refuses
// blanks: only these characters make a path it will write to.
bool usable_in_device_uri(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (text.empty() || text.front() != '/') return false;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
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

std::filesystem::path print_job_file() { return print_folder() / "is.pdf"; }

void set_cups_server(std::string server) {
  const std::lock_guard lock(server_mutex);
  cups_server = std::move(server);
}

bool printer_exists() { return run_cups_tool(LPSTAT, {"-p", std::string(QUEUE_NAME)}).ok; }

Result<void> set_up_virtual_printer() {
  if (printer_exists()) return {};
  const std::filesystem::path folder = print_folder();
  const std::filesystem::path job = print_job_file();
  if (!usable_in_device_uri(job)) return fail(std::string(TEXT_PATH_UNUSABLE));
  if (auto secured = secure_folder(folder, false); !secured) return secured;
  if (printer_exists()) return {};

  const auto driver = write_driver_file(folder);
  if (!driver) return fail(std::string(TEXT_NOT_ADDED));
  // "-E" after "-p" enables the queue and lets it accept jobs. A job whose file cannot be
  // written is dropped rather than stopping the queue, so one bad moment does not end printing
  // until someone restarts the queue by hand.
  const ToolRun added =
      run_cups_tool(LPADMIN, {"-p", std::string(QUEUE_NAME), "-E", "-v", "file://" + job.string(),
                              "-P", driver->string(), "-D", std::string(PRINTER_NAME), "-o",
                              "printer-is-shared=false", "-o", "printer-error-policy=abort-job"});
  std::error_code ignored;
  std::filesystem::remove(*driver, ignored);
  if (added.ok && printer_exists()) return {};
  // lpadmin names the directive when the scheduler refuses file devices (LC_ALL=C above).
  if (added.errors.find("FileDevice") != std::string::npos) {
    return fail(std::string(TEXT_FILE_DEVICE_OFF));
  }
  return fail(std::string(TEXT_NOT_ADDED));
}

void install_virtual_printer() {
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
