// bz-capture: runs the host's capture thread on $DISPLAY for a while and writes what it encodes.
//   bz-capture --seconds N --output FILE [--screen I|all] [--mode 0|1|2]
// The access units go into FILE one after another (an Annex-B H.264 stream that players read);
// the status figures of the capture thread are printed once a second as JSON lines.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ev/cekirdek/capture_handles.h"
#include "ev/cekirdek/capture_loop.h"
#include "ev/host/desktop_backend.h"
#include "ev/mod/support_session.h"
#include "ev/mod/worker_reports.h"
#include "ortak/json_writer.h"

namespace {

using namespace std::chrono_literals;
using namespace bz::cekirdek;

struct Options {
  int seconds = 0;
  std::string output;
  std::uint64_t screen = 0;
  std::uint8_t mode = 0;
};

std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i], value = argv[i + 1];
    if (name == "--seconds") {
      const auto v = parse_number(value, 86400);
      if (!v || *v == 0) return std::nullopt;
      o.seconds = static_cast<int>(*v);
    } else if (name == "--output") {
      o.output = value;
    } else if (name == "--screen") {
      const auto v =
          value == "all" ? std::optional<std::uint64_t>(bz::baglanti::ALL_SCREENS) : parse_number(value, 15);
      if (!v) return std::nullopt;
      o.screen = *v;
    } else if (name == "--mode") {
      const auto v = parse_number(value, 2);
      if (!v) return std::nullopt;
      o.mode = static_cast<std::uint8_t>(*v);
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || o.seconds == 0 || o.output.empty()) return std::nullopt;
  return o;
}

// "bayt": the encoded bytes written so far, for the bitrate the encoder really delivered.
void print_figures(bz::mod::SupportSession& session, std::uint64_t written) {
  const auto s = bz::mod::clone_status(*session.status.lock());
  std::cout << bz::JsonObjectWriter()
                   .unsigned_integer("bayt", written)
                   .unsigned_integer("bit_kbps", s.bit_kbps)
                   .float32("cevirme_ms", s.cevirme_ms)
                   .unsigned_integer("kare", s.kare)
                   .float32("kodlama_ms", s.kodlama_ms)
                   .text("masaustu", s.masaustu)
                   .finish()
            << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << "usage: bz-capture --seconds N --output FILE [--screen I|all] [--mode 0|1|2]\n";
    return 2;
  }
  std::ofstream out(options->output, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "cannot write " << options->output << "\n";
    return 1;
  }

  auto session = std::make_shared<bz::mod::SupportSession>(bz::mod::SessionOptions{});
  auto [sender, receiver] = make_video_frame_queue();
  CaptureHandles handles = make_capture_handles(
      std::move(sender), std::make_shared<bz::mod::SessionWorkerReports>(session));
  handles.settings->selected_screen.store(options->screen);
  handles.settings->picture_mode.store(options->mode);
  const auto stop = handles.stop;
  std::thread capture(capture_thread_entry, std::move(handles),
                      bz::host::desktop_capture_backend());

  const auto start = std::chrono::steady_clock::now();
  auto next_print = start + 1s;
  bool ended_early = false;
  std::uint64_t written = 0;
  for (;;) {
    bool closed = false;
    while (auto frame = receiver.try_take(&closed)) {
      out.write(reinterpret_cast<const char*>(frame->data()),
                static_cast<std::streamsize>(frame->size()));
      written += frame->size();
    }
    if (closed) {
      ended_early = !stop->load();
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_print) {
      print_figures(*session, written);
      next_print += 1s;
    }
    if (now - start >= std::chrono::seconds(options->seconds)) stop->store(true);
    std::this_thread::sleep_for(5ms);
  }
  capture.join();
  print_figures(*session, written);
  out.flush();
  if (ended_early) {
    const std::string reason = session->status.lock()->ileti;
    std::cerr << "capture ended early" << (reason.empty() ? "" : ": " + reason) << "\n";
    return 1;
  }
  return out ? 0 : 1;
}
