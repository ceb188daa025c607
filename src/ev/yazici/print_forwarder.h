#pragma once
// The print-job forwarder of one unattended session in the agent: every document printed to the
// virtual printer while the session lasts goes to the technician as "Yazdırma <n>.pdf", marked
// as a print job so the technician's side offers to print it.
//
// One task per session on the run time, started when the session first connects; it lives
// across reconnections and ends at the first round after the session stops or ends. Its file
// checks run on the blocking pool.

#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ev/dosya/file_send.h"
#include "ev/kanal/channel_session.h"
#include "ev/yazici/print_backend_job.h"  // the job file the backend writes
#include "ortak/clock.h"
#include "ortak/result.h"
#include "ortak/unique_fd.h"

namespace bz::yazici {

using namespace std::chrono_literals;

inline constexpr Duration POLL_INTERVAL = 700ms;
inline constexpr Duration RETRY_INTERVAL = 1s;
inline constexpr int MAX_SEND_TRIES = 120;
inline constexpr std::string_view TEXT_OPEN_FAILED = "Dosya a\u00e7\u0131lamad\u0131.";

struct ForwarderDeps {
  // Whether the printer is installed; blocking.
  std::function<bool()> printer_exists;
  // Sends one open file to the technician (dosya::send_file).
  std::function<asio::awaitable<dosya::SendOutcome>(
      std::shared_ptr<kanal::ChannelSession>, std::string name, UniqueFd file, bool print_job)>
      send;
  std::filesystem::path folder;  // the print folder
  // Every wait; must outlive the forwarder.
  const Clock* clock = nullptr;
};

// "gonder-<n>.pdf", the job moved aside, and "Yazdırma <n>.pdf", the name the technician sees.
std::string sent_file_name(int n);
std::string shown_name(int n);

asio::awaitable<void> forward_print_jobs(std::shared_ptr<kanal::ChannelSession> session,
                                         ForwarderDeps deps);

// forward_print_jobs with the program's printer, file sender, print folder and clock.
asio::awaitable<void> print_job_forwarder(std::shared_ptr<kanal::ChannelSession> session);

}  // namespace bz::yazici
