// bz-host: runs one host support session through destek_al against the compiled-in support
// server, for development and the demo.
//
//   bz-host [--onay evet|hayir] [--onaysiz] [--uzun]
//
// Prints the session ID and password once the server has given them, and the status record
// (destek_durum) as one JSON line whenever it changes. --onay answers the approval question as
// the user would; --onaysiz starts a session that lets the technician in without asking; --uzun
// asks for a long-lived ID. Ends with code 0 when the session reaches "bitti". SIGINT or SIGTERM
// ends the session as the user's "end" button does and waits for "bitti" (at most 60 s).

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ev/host/host_program.h"
#include "ev/mod/session_commands.h"
#include "ortak/json.h"
#include "ortak/memory.h"
#include "stop_signals.h"

namespace {

constexpr std::string_view USAGE = "kullanım: bz-host [--onay evet|hayir] [--onaysiz] [--uzun]\n";
constexpr auto STOP_LIMIT = std::chrono::seconds(60);
constexpr long POLL_NS = 100'000'000;  // the status is looked at every 100 ms

struct Arguments {
  std::optional<bool> answer;  // --onay
  bool ask_approval = true;
  bool long_lived_id = false;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--onay" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      if (value == "evet") {
        args.answer = true;
      } else if (value == "hayir") {
        args.answer = false;
      } else {
        return std::nullopt;
      }
    } else if (option == "--onaysiz") {
      args.ask_approval = false;
    } else if (option == "--uzun") {
      args.long_lived_id = true;
    } else {
      return std::nullopt;
    }
  }
  return args;
}

// Ends the process without waiting for the session's run time: an abandoned server call may
// still be out on the blocking pool.
[[noreturn]] void finish(int code) {
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  bz::start_without_thread_caches(argv);
  bz::tune_allocator();
  const auto args = parse_arguments(argc, argv);
  if (!args) {
    std::cerr << USAGE;
    return 2;
  }

  // Blocked before the run time starts its threads, so only the loop below receives them.
  const sigset_t stop_signals = bz::tools::block_stop_signals();

  bz::mod::destek_al(args->ask_approval, args->long_lived_id, bz::mod::session_slot(),
                     bz::host::program_host_session_deps());

  std::string shown;
  bool identity_shown = false;
  bool answered = false;
  std::optional<std::chrono::steady_clock::time_point> stop_deadline;
  for (;;) {
    // Read only when it changed: a host nobody is connected to spent half its time parsing the
    // same record ten times a second.
    if (std::string durum = bz::mod::destek_durum(); durum != shown) {
      std::cout << durum << std::endl;
      shown = std::move(durum);
      const auto parsed = bz::parse_json(shown);
      const bz::Json status = parsed ? parsed.value() : bz::Json();
      const std::string asama = bz::json_text(status, "asama");
      const std::string kimlik = bz::json_text(status, "kimlik");
      if (!identity_shown && !kimlik.empty()) {
        std::cout << "Oturum kimliği: " << kimlik << "  Parola: " << bz::json_text(status, "parola")
                  << std::endl;
        identity_shown = true;
      }
      if (asama == "onay" && args->answer && !answered) {
        bz::mod::destek_onay(*args->answer);
        std::cout << "Bağlantı isteği " << (*args->answer ? "kabul edildi." : "reddedildi.")
                  << std::endl;
        answered = true;
      }
      if (asama == "bitti") finish(0);
    }

    const timespec wait{0, POLL_NS};
    if (sigtimedwait(&stop_signals, nullptr, &wait) > 0 && !stop_deadline) {
      std::cout << "Oturum sonlandırılıyor…" << std::endl;
      bz::mod::destek_bitir(false);
      stop_deadline = std::chrono::steady_clock::now() + STOP_LIMIT;
    }
    if (stop_deadline && std::chrono::steady_clock::now() > *stop_deadline) {
      std::cerr << "bz-host: oturum " << STOP_LIMIT.count() << " sn içinde bitmedi\n";
      finish(1);
    }
  }
}
