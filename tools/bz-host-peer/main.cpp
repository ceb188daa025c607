// bz-host-peer: a host for the end-to-end tests of the peer connection. It opens one support
// session on the compiled-in server (no approval asked) with the real WebRTC answerer and the
// real capture thread on $DISPLAY, and every 100 ms writes DIR/durum.json: the session's status
// record, the process's open file descriptors and threads, what the test routes saw, the
// clipboard watchers that have taken their starting point ("pano_izleyici": a copy made after it
// moved is a change the host sends) and the results of the commands it was given.
//
//   bz-host-peer --state-dir DIR [--routes echo|program] [--device-request]
//                [--connection-bar PERSON]
//                [--printer CUPS_SOCKET DATA_DIR]
//
// With "--device-request" the session starts as an enrolled computer's unattended connection
// would (the device long-poll's connection request): the host opens its session on the server
// itself and hands the reply to the session as the request, so the session is unattended
// ("katilimsiz"), asks no approval and has file access granted from the start.
//
// With "--connection-bar PERSON" the agent's connection bar runs beside the session, as the
// agent shows it for an accepted connection request, PERSON being the connecting person's text
// ("Name (e-mail)").
//
// With "--printer" the host runs as the agent would, with its virtual printer: the machine-wide
// data folder (and so the print folder) moves to DATA_DIR, the CUPS tools talk to the scheduler
// on CUPS_SOCKET, the printer's backend is put into that scheduler's BACKEND_DIR as the
// installation puts it into CUPS's own, the printer is set up as a service start sets it up, and
// the process is in agent mode, so each session forwards its print jobs (with "--routes
// program").
//
// With "--routes echo" (the default) the channels the technician opens are served by test routes
// that answer every message with "<label>:<message>", so the test sees which route each label
// reached. With "--routes program" the session runs with the program's own peer phase and
// services, as the windowed application runs it.
//
// Commands, as the user would give them in the main window: the test writes one JSON object per
// file into DIR/komut/ (written elsewhere and renamed in); files are taken in name order, deleted,
// and their results appear in durum.json under "komutlar", keyed by file name:
//   {"sohbet":"text"}                       a chat line typed here (destek_sohbet) -> true/false
//   {"izinler":{"giris":bool,"pano":bool}}  the user's switches (destek_izinler; either may be
//                                           left out) -> true
//   {"gonder":"PATH"}                       sends the file to the technician over "dosya"
//                                           (send_file_to_technician, as destek_dosya_gonder
//                                           does) -> "gönderiliyor", then its success or
//                                           failure text; needs "--routes program"
//   {"gezgin_izin":bool}                    the answer to the file-access question
//                                           (destek_gezgin_izin) -> true
// It exits 0 once the session has ended ("bitti"), 1 when its state folder can no longer be
// written (the session is then left behind).

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "ajan/connection_bar.h"
#include "ev/dosya/file_send.h"
#include "ev/host/host_program.h"
#include "ev/host/webrtc_peer_phase.h"
#include "ev/mod/host_services.h"
#include "ev/mod/host_session.h"
#include "ev/mod/peer_events.h"
#include "ev/mod/session_api.h"
#include "ev/mod/session_commands.h"
#include "ev/mod/support_session.h"
#include "ev/yazici/virtual_printer.h"
#include "ortak/json.h"
#include "ortak/locked.h"
#include "ortak/memory.h"
#include "ortak/process_mode.h"
#include "ortak/program_folders.h"
#include "ortak/runtime.h"
#include "ortak/unique_fd.h"
#include "proc_entries.h"

namespace {

using namespace std::chrono_literals;
using bz::mod::ChannelEvent;
using bz::mod::DataChannel;
using bz::mod::PeerLinkState;

std::atomic<std::uint32_t> mic_packets{0};
std::atomic<std::uint32_t> routed_messages{0};

asio::awaitable<void> echo(std::string label, std::shared_ptr<DataChannel> channel) {
  for (;;) {
    ChannelEvent event = co_await channel->next_event();
    if (event.kind == ChannelEvent::Kind::CLOSED) co_return;
    if (event.kind != ChannelEvent::Kind::TEXT) continue;
    ++routed_messages;
    auto sent = channel->send_text(label + ":" + event.data);
    [[maybe_unused]] auto result = co_await std::move(sent);
  }
}

asio::awaitable<void> serve_giris(std::shared_ptr<DataChannel> c, std::shared_ptr<PeerLinkState>) {
  co_await echo("giris", std::move(c));
}
asio::awaitable<void> serve_dosya(std::shared_ptr<DataChannel> c, std::shared_ptr<PeerLinkState>) {
  co_await echo("dosya", std::move(c));
}
asio::awaitable<void> serve_gezgin(std::shared_ptr<DataChannel> c, std::shared_ptr<PeerLinkState>) {
  co_await echo("gezgin", std::move(c));
}
asio::awaitable<void> count_microphone(std::shared_ptr<bz::mod::RemoteTrack> track,
                                       std::shared_ptr<bz::mod::SupportSession>) {
  for (;;) {
    auto packet = co_await track->next_packet();
    if (!packet) co_return;
    ++mic_packets;
  }
}

bz::mod::ChannelRoutes echo_routes() {
  return bz::mod::ChannelRoutes{
      .control = serve_giris,
      .file = serve_dosya,
      .explorer = serve_gezgin,
      .microphone = count_microphone,
  };
}

// Results of commands that finish later, by command file name.
using LateResults = std::shared_ptr<bz::Locked<bz::Json>>;

asio::awaitable<void> send_file(std::shared_ptr<bz::mod::SupportSession> session,
                                std::filesystem::path path, std::string key, LateResults late) {
  bz::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  bz::Json result = "Dosya açılamadı.";
  if (file.valid()) {
    auto sent = co_await bz::dosya::send_file_to_technician(session, path.filename().string(),
                                                            std::move(file), false);
    result = sent ? *sent : sent.error();
  }
  (*late->lock())[key] = std::move(result);
}

// Carries out one command file's object; its result, or an error text for the test to show.
bz::Json run_command(const bz::Json& command, bz::mod::SessionSlot& slot, const std::string& key,
                     const LateResults& late) {
  if (!command.is_object()) return "not an object";
  if (const auto it = command.find("gonder"); it != command.end() && it->is_string()) {
    asio::co_spawn(bz::runtime().executor(),
                   send_file(slot.get(), it->get<std::string>(), key, late), asio::detached);
    return "gönderiliyor";
  }
  if (const auto it = command.find("sohbet"); it != command.end() && it->is_string()) {
    return bz::mod::destek_sohbet(it->get<std::string>(), slot);
  }
  if (const auto it = command.find("izinler"); it != command.end() && it->is_object()) {
    const auto flag = [&](const char* key) -> std::optional<bool> {
      const auto v = it->find(key);
      return v != it->end() && v->is_boolean() ? std::optional(v->get<bool>()) : std::nullopt;
    };
    bz::mod::destek_izinler(flag("giris"), flag("pano"), slot);
    return true;
  }
  if (const auto it = command.find("gezgin_izin"); it != command.end() && it->is_boolean()) {
    bz::mod::destek_gezgin_izin(it->get<bool>(), slot);
    return true;
  }
  return "unknown command";
}

// Takes the command files waiting in DIR/komut/, in name order, and records their results.
void run_waiting_commands(const std::filesystem::path& dir, bz::mod::SessionSlot& slot,
                          bz::Json& results, const LateResults& late) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(file, ec);
    auto parsed = bz::parse_json(text);
    const std::string key = file.stem().string();
    results[key] = parsed ? run_command(*parsed, slot, key, late) : bz::Json("not JSON");
  }
}

// Writes durum.json by renaming a fresh file over it. False with the error when the folder cannot
// be written (e.g. the test that owns it has removed it).
bool write_state(const std::filesystem::path& dir, const bz::mod::SupportSession& session,
                 const bz::mod::SupportStatus& status, const bz::Json& command_results,
                 std::error_code& error) {
  bz::Json state = {
      {"durum", bz::parse_json(bz::mod::status_json(status)).value()},
      {"fd", bz::testing::open_fd_count()},
      {"is_parcacigi", bz::testing::thread_count()},
      {"mikrofon_paket", mic_packets.load()},
      {"pano_izleyici", session.clipboard_watchers_started.load()},
      {"yonlendirilen", routed_messages.load()},
      {"komutlar", command_results},
  };
  const auto fresh = dir / "durum.yeni";
  {
    std::ofstream out(fresh, std::ios::trunc);
    out << bz::dump_json(state) << '\n';
    if (!out.flush()) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
  }
  std::filesystem::rename(fresh, dir / "durum.json", error);
  return !error;
}

// The session a device request would bring: opened on the server by this host itself. The reply,
// or false with the error text.
asio::awaitable<std::pair<bool, bz::Json>> open_device_session() {
  bz::Json body = {{"uzun", false}};
  auto call = bz::mod::session_api_call("/oturum/ac", std::move(body));
  bz::Result<bz::Json> opened = co_await std::move(call);
  if (!opened) co_return std::pair{false, bz::Json(opened.error())};
  co_return std::pair{true, std::move(*opened)};
}

}  // namespace

int main(int argc, char** argv) {
  bz::start_without_thread_caches(argv);
  bz::tune_allocator();
  const auto usage = [] {
    std::cerr << "usage: bz-host-peer --state-dir DIR [--routes echo|program] [--device-request]"
                 " [--connection-bar PERSON] [--printer CUPS_SOCKET DATA_DIR BACKEND_DIR]\n";
    return 2;
  };
  std::optional<std::filesystem::path> dir;
  std::string_view routes_name = "echo";
  bool device_request = false;
  std::optional<std::string> bar_person;
  struct Printer {
    std::string socket;
    std::filesystem::path data;
    std::filesystem::path backends;
  };
  std::optional<Printer> printer;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--device-request") {
      device_request = true;
    } else if (option == "--state-dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (option == "--connection-bar" && i + 1 < argc) {
      bar_person = argv[++i];
    } else if (option == "--routes" && i + 1 < argc) {
      routes_name = argv[++i];
    } else if (option == "--printer" && i + 3 < argc) {
      printer = Printer{argv[i + 1], argv[i + 2], argv[i + 3]};
      i += 3;
    } else {
      return usage();
    }
  }
  if (!dir || (routes_name != "echo" && routes_name != "program")) return usage();
  const std::filesystem::path commands = *dir / "komut";
  std::filesystem::create_directories(commands);
  if (printer) {
    auto roots = bz::folder_roots();
    roots.program_data = printer->data;
    bz::set_folder_roots(roots);
    bz::yazici::set_cups_server(printer->socket);
    bz::yazici::set_cups_backend_folder(printer->backends);
    if (auto put = bz::yazici::install_printer_backend(); !put) std::cerr << put.error() << "\n";
    bz::yazici::install_virtual_printer();
    bz::set_agent_mode();
  }

  bz::mod::HostSessionDeps deps;
  if (routes_name == "program") {
    deps = bz::host::program_host_session_deps();
  } else {
    deps.peer_phase = bz::host::make_webrtc_peer_phase(echo_routes());
    deps.services = bz::mod::system_host_services();
  }

  auto session = std::make_shared<bz::mod::SupportSession>(
      bz::mod::SessionOptions{.ask_approval = false, .long_lived_id = false});
  // The commands reach the session through a slot, as the main window's bridge reaches its own.
  bz::mod::SessionSlot slot;
  slot.replace(session);
  std::optional<bz::Json> request;
  if (device_request) {
    auto open = asio::co_spawn(bz::runtime().executor(), open_device_session(), asio::use_future);
    auto [opened, reply] = open.get();
    if (!opened) {
      std::cerr << "bz-host-peer: " << reply.get<std::string>() << "\n";
      return 1;
    }
    request = std::move(reply);
  }
  bz::mod::spawn_host_session(std::move(request), session, std::move(deps));
  // Ends by itself once the session has ended; joined before the process ends after a session.
  std::jthread bar;
  if (bar_person) bar = std::jthread(bz::ajan::connection_bar_thread, session, *bar_person);

  bz::Json command_results = bz::Json::object();
  auto late = std::make_shared<bz::Locked<bz::Json>>(bz::Json::object());
  int code = 0;
  for (;;) {
    run_waiting_commands(commands, slot, command_results, late);
    const bz::Json finished = *late->lock();
    for (const auto& [key, value] : finished.items()) command_results[key] = value;
    const auto status = bz::mod::clone_status(*session->status.lock());
    std::error_code error;
    if (!write_state(*dir, *session, status, command_results, error)) {
      std::cerr << "bz-host-peer: the state cannot be written in " << dir->string() << ": "
                << error.message() << "\n";
      code = 1;
      break;
    }
    if (status.asama == bz::mod::Stage::ended) break;
    std::this_thread::sleep_for(100ms);
  }
  if (bar.joinable() && code == 0) bar.join();
  // The session's task has ended (or is left behind: no state folder), but work it started may
  // still be running on the run time's threads: the signalling long poll's last server call (the
  // server answers it as the session closes), a pipeline teardown past its wait, the capture and
  // sound workers. Static destructors and the libraries' exit clean-up (OpenSSL's among them) must
  // not run under them, so the process ends here, as the program itself does.
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}
