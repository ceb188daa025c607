// bz-host-peer: a host for the end-to-end tests of the peer connection. It opens one support
// session on the compiled-in server (no approval asked) with the real WebRTC answerer and the
// real capture thread on $DISPLAY, and every 200 ms writes DIR/durum.json: the session's status
// record, the process's open file descriptors and threads, and what the test routes saw.
//
//   bz-host-peer --state-dir DIR
//
// The channels the technician opens are served by test routes that answer every message with
// "<label>:<message>", so the test sees which route each label reached. It exits 0 once the
// session has ended ("bitti").

#include <dirent.h>

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ev/mod/host_services.h"
#include "ev/mod/host_session.h"
#include "ev/mod/peer_events.h"
#include "ev/mod/support_session.h"
#include "ev/webrtc/webrtc_peer_phase.h"
#include "ortak/json.h"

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

std::size_t count_entries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] == '.' ? 0 : 1;
    closedir(d);
  }
  return n;
}

void write_state(const std::filesystem::path& dir, const bz::mod::SupportStatus& status) {
  bz::Json state = {
      {"durum", bz::parse_json(bz::mod::status_json(status)).value()},
      {"fd", count_entries("/proc/self/fd")},
      {"is_parcacigi", count_entries("/proc/self/task")},
      {"mikrofon_paket", mic_packets.load()},
      {"yonlendirilen", routed_messages.load()},
  };
  const auto fresh = dir / "durum.yeni";
  {
    std::ofstream out(fresh, std::ios::trunc);
    out << bz::dump_json(state) << '\n';
  }
  std::filesystem::rename(fresh, dir / "durum.json");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "--state-dir") {
    std::cerr << "usage: bz-host-peer --state-dir DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  std::filesystem::create_directories(dir);

  bz::mod::ChannelRoutes routes{
      .control = serve_giris,
      .file = serve_dosya,
      .explorer = serve_gezgin,
      .microphone = count_microphone,
  };
  bz::mod::HostSessionDeps deps;
  deps.peer_phase = bz::webrtc::make_webrtc_peer_phase(std::move(routes));
  deps.services = bz::mod::system_host_services();

  auto session = std::make_shared<bz::mod::SupportSession>(
      bz::mod::SessionOptions{.ask_approval = false, .long_lived_id = false});
  bz::mod::spawn_host_session(std::nullopt, session, std::move(deps));

  for (;;) {
    const auto status = bz::mod::clone_status(*session->status.lock());
    write_state(dir, status);
    if (status.asama == bz::mod::STAGE_BITTI) break;
    std::this_thread::sleep_for(200ms);
  }
  return 0;
}
