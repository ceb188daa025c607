#include "ev/host/host_wiring.h"

#include <functional>
#include <utility>

#include "ev/cekirdek/capture_loop.h"
#include "ev/cizim/drawing_overlay.h"
#include "ev/denetim/control_channel.h"
#include "ev/denetim/detached_process.h"
#include "ev/gezgin/explorer_front.h"
#include "ev/gezgin/wire_path.h"
#include "ev/giris/input_injector.h"
#include "ev/host/desktop_backend.h"
#include "ev/host/explorer_wiring.h"
#include "ev/masaustu/local_blanking.h"
#include "ev/mikrofon/mic_playback.h"
#include "ev/mod/clipboard_report_session.h"
#include "ev/mod/host_services.h"
#include "ev/mod/peer_link_state.h"
#include "ev/mod/session_control.h"
#include "ev/mod/worker_reports.h"
#include "ev/pano/clipboard_actions.h"
#include "ev/pano/clipboard_watcher.h"
#include "ev/ses/audio_levels.h"
#include "ev/ses/echo_reference.h"
#include "ev/ses/system_audio_capture.h"
#include "ev/yazici/virtual_printer.h"
#include "ortak/as_console_user.h"
#include "ortak/detached_thread.h"
#include "ortak/incoming_folder.h"
#include "ortak/process_mode.h"

namespace bz::host {
namespace {

// The capture opens the display system of the desktop chosen as it starts.
void start_capture(cekirdek::CaptureHandles handles) {
  start_detached_thread("Ekran yakalama iş parçacığı", cekirdek::capture_thread_entry,
                        std::move(handles), desktop_capture_backend());
}

void start_input(giris::InputReceiver payloads, std::shared_ptr<baglanti::SharedCaptureArea> area) {
  giris::start_input_injector(std::move(payloads), std::move(area), desktop_input_sink());
}

// What the microphone playback plays, for the system sound capture to cancel: one for the
// process, since one connection at a time plays and captures on the same output.
std::shared_ptr<ses::EchoReference> played_sound() {
  static const auto reference = std::make_shared<ses::EchoReference>();
  return reference;
}

void start_system_audio(mod::SystemAudioHandles h) {
  start_detached_thread("Ses iş parçacığı", ses::system_audio_capture, std::move(h.packets),
                        std::move(h.stop), std::move(h.audio_enabled), std::move(h.report),
                        std::shared_ptr<const ses::EchoReference>(played_sound()));
}

// One watcher thread per connected phase, on the desktop's clipboard.
void start_clipboard_watcher(mod::ClipboardWatcherHandles h) {
  pano::WatcherSlots slots{std::move(h.text_outbox), std::move(h.received_text),
                           std::make_shared<mod::SessionClipboardReport>(std::move(h.session))};
  start_detached_thread(
      "Pano iş parçacığı",
      [](pano::WatcherSlots slots, std::shared_ptr<std::atomic<bool>> stop) {
        // The watcher runs as long as the connection: what the clipboard keeps open on the
        // desktop for it goes with it.
        pano::Clipboard& clipboard = desktop_clipboard();
        clipboard.session_starts();
        pano::clipboard_watcher(clipboard, std::move(slots), std::move(stop), program_clock());
        clipboard.session_ends();
      },
      std::move(slots), std::move(h.stop));
}

void set_clipboard_from_remote(std::shared_ptr<pano::TextSlot> received, std::string text) {
  pano::set_clipboard_from_remote(desktop_clipboard(), received, text);
}

// The technician's files are taken from the incoming folder (the console user's in the agent).
bool put_files_on_clipboard(std::vector<std::string> names,
                            std::shared_ptr<pano::ClipboardReport> report) {
  const Result<std::filesystem::path> folder = incoming_folder();
  const std::optional<std::filesystem::path> found =
      folder ? std::optional(*folder) : std::nullopt;
  return pano::put_files_on_clipboard(desktop_clipboard(), names, *report, found);
}

asio::awaitable<void> play_microphone(std::shared_ptr<mod::RemoteTrack> track,
                                      std::shared_ptr<mod::SupportSession> session) {
  auto next_packet = [track = std::move(track)] { return track->next_packet(); };
  co_await mikrofon::mic_playback_task(
      std::move(next_packet), std::make_shared<mod::SessionWorkerReports>(std::move(session)),
      played_sound());
}

// The agent is root: the files it takes for the user are created, renamed and deleted as the
// console user, so the user's own rights apply and a link planted in the user's folders cannot
// lead a write elsewhere. The windowed application already runs as its user.
dosya::FileIdentity host_file_identity() {
  if (!agent_mode()) return nullptr;
  return [](const std::function<void()>& work) -> Result<void> {
    return as_console_user([&work]() -> Result<void> {
      work();
      return {};
    });
  };
}

// A folder of an upload as the explorer names it ("C:\…"): checked as every explorer path is,
// shown as the explorer writes it and written to where it is on this computer.
std::optional<dosya::ChosenFolder> chosen_upload_folder(std::string_view text) {
  auto shown = gezgin::validate_drive_path(text);
  if (!shown) return std::nullopt;
  auto local = gezgin::to_local_path(*shown);
  if (!local) return std::nullopt;
  return dosya::ChosenFolder{std::move(*shown), std::move(*local)};
}

}  // namespace

mod::ConnectedWorkers program_connected_workers() {
  return mod::ConnectedWorkers{
      .start_capture = start_capture,
      .start_system_audio = start_system_audio,
      .audio_levels = {.take_peak = ses::take_audio_peak_level,
                       .self_excluded = [] { return ses::audio_self_excluded.load(); }},
      .start_clipboard_watcher = start_clipboard_watcher,
      .printer_exists = yazici::printer_exists,
      .blanking_unavailable = []() -> std::optional<std::string> {
        if (auto supported = masaustu::local_blanking_supported(); !supported)
          return supported.error();
        return std::nullopt;
      },
  };
}

denetim::ControlTools program_control_tools(std::shared_ptr<mod::HostServices> host) {
  return denetim::ControlTools{
      .start_input = start_input,
      .start_drawing_overlay = cizim::start_drawing_overlay,
      .set_clipboard_from_remote = set_clipboard_from_remote,
      .put_files_on_clipboard = put_files_on_clipboard,
      .lock_workstation = [host] { return host->lock_workstation(); },
      .request_secure_attention = [host] { (void)host->request_secure_attention(); },
      .start_process = [](std::vector<std::string> argv) { denetim::start_detached_process(argv); },
  };
}

mod::ChannelRoutes::ChannelTask control_channel_route(denetim::ControlTools tools,
                                                      std::shared_ptr<mod::HostServices> host) {
  return [tools = std::move(tools), host = std::move(host)](
             std::shared_ptr<mod::DataChannel> channel, std::shared_ptr<mod::PeerLinkState> link) {
    denetim::ConnectionValues connection{
        .settings = link->settings,
        .audio_enabled = link->audio_enabled,
        .drawing_slot = link->drawing_slot,
        .received_clipboard_text = link->received_clipboard_text,
        .held_input = link->held_input,
    };
    return denetim::control_channel_server(
        std::move(channel), std::make_shared<mod::SessionControl>(link->session, host),
        std::move(connection), tools);
  };
}

dosya::FileChannelTools program_file_channel_tools() {
  dosya::FileChannelTools tools;
  tools.receive.incoming_folder = [] { return incoming_folder(); };
  tools.receive.identity = host_file_identity();
  tools.validate_drive_path = chosen_upload_folder;
  return tools;
}

mod::ChannelRoutes program_channel_routes() {
  auto explorer_tools = std::make_shared<const gezgin::ExplorerTools>(program_explorer_tools());
  const std::shared_ptr<mod::HostServices> host = mod::system_host_services();
  // Not coroutines themselves: each server's frame holds its own copies of everything.
  return mod::ChannelRoutes{
      .control = control_channel_route(program_control_tools(host), host),
      .file = [tools = program_file_channel_tools()](std::shared_ptr<mod::DataChannel> channel,
                                                     std::shared_ptr<mod::PeerLinkState> link) {
        return dosya::file_channel_receiver(std::move(channel), link->session, tools,
                                            link->uploaded_bytes);
      },
      .explorer = [explorer_tools](std::shared_ptr<mod::DataChannel> channel,
                                   std::shared_ptr<mod::PeerLinkState> link) {
        return gezgin::explorer_request_front(std::move(channel), link->session, explorer_tools,
                                              program_clock(), link->running_commands);
      },
      .microphone = play_microphone,
  };
}

}  // namespace bz::host
