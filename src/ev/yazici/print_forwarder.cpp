#include "ev/yazici/print_forwarder.h"

#include <ctime>
#include <optional>

#include "ev/yazici/print_job_files.h"
#include "ev/yazici/virtual_printer.h"
#include "ortak/program_folders.h"
#include "ortak/runtime.h"

namespace bz::yazici {
namespace {

bool session_over(kanal::ChannelSession& session) { return session.over(); }

// A job that could not be opened again; built outside the coroutine.
dosya::SendOutcome not_opened() {
  return dosya::SendOutcome{fail(std::string(TEXT_OPEN_FAILED)), dosya::SendEnd::FAILED};
}

timespec system_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// The job as it was when it was found complete (`folder` null when there is none); the folder is
// opened afresh each round so a folder made again after the forwarder started is still found.
struct FoundJob {
  std::shared_ptr<UniqueFd> folder;
  JobFile job;
};

FoundJob find_complete_job(const std::filesystem::path& folder_path, const Clock* clock) {
  auto folder = std::make_shared<UniqueFd>(open_print_folder(folder_path.string()));
  if (!folder->valid()) return {};
  const std::string name(JOB_FILE_NAME);
  if (!read_job_entry(folder->get(), name)) return {};
  auto job = wait_print_file_complete(folder->get(), name, *clock);
  if (!job) return {};
  return FoundJob{std::move(folder), *job};
}

}  // namespace

std::string sent_file_name(int n) { return "gonder-" + std::to_string(n) + ".pdf"; }
std::string shown_name(int n) { return "Yazd\u0131rma " + std::to_string(n) + ".pdf"; }

asio::awaitable<void> forward_print_jobs(std::shared_ptr<kanal::ChannelSession> session,
                                         ForwarderDeps deps) {
  auto probe = deps.printer_exists;
  if (!co_await run_blocking(std::move(probe))) co_return;
  const timespec start = system_now();
  int n = 0;
  const std::string job_name(JOB_FILE_NAME);

  while (!session_over(*session)) {
    auto look = [folder = deps.folder, clock = deps.clock] {
      return find_complete_job(folder, clock);
    };
    const FoundJob found = co_await run_blocking(std::move(look));
    if (found.folder) {
      const int folder = found.folder->get();
      if (changed_before(found.job, start)) {
        // Printed before this session connected: not the technician's to see.
        delete_job(folder, job_name);
      } else {
        ++n;
        const std::string moved = sent_file_name(n);
        if (move_job(folder, job_name, moved)) {
          const std::string name = shown_name(n);
          for (int tries = 1;; ++tries) {
            UniqueFd file = open_job(folder, moved, found.job);
            // Another file still on its way, or the technician reconnecting, may pass.
            dosya::SendOutcome outcome = not_opened();
            if (file.valid()) {
              outcome = co_await deps.send(session, name, std::move(file), true);
            }
            if (!outcome.retryable() || session_over(*session) || tries >= MAX_SEND_TRIES) {
              break;
            }
            co_await async_sleep(RETRY_INTERVAL, *deps.clock);
          }
          // Sent, refused or given up: a job is never kept or reported.
          delete_job(folder, moved);
        }
      }
    }
    co_await async_sleep(POLL_INTERVAL, *deps.clock);
  }
}

asio::awaitable<void> print_job_forwarder(std::shared_ptr<kanal::ChannelSession> session) {
  // A plain function, not a coroutine: the deps are built outside any co_await expression.
  return forward_print_jobs(std::move(session), ForwarderDeps{
                                                    .printer_exists = printer_exists,
                                                    .send = dosya::send_file,
                                                    .folder = print_folder(),
                                                    .clock = &program_clock(),
                                                });
}

}  // namespace bz::yazici
