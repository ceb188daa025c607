#include "ev/host/host_wiring.h"

#include <utility>

#include "ev/cekirdek/capture_loop.h"
#include "ev/cizim/drawing_overlay.h"
#include "ev/giris/input_injector.h"
#include "ev/mikrofon/mic_playback.h"
#include "ev/mod/detached_process.h"
#include "ev/mod/host_services.h"
#include "ev/ses/audio_levels.h"
#include "ev/ses/echo_reference.h"
#include "ev/ses/system_audio_capture.h"
#include "ortak/detached_thread.h"

namespace bz::host {
namespace {

void start_capture(cekirdek::CaptureHandles handles) {
  start_detached_thread("Ekran yakalama iş parçacığı", cekirdek::capture_thread_entry,
                        std::move(handles));
}

// What the microphone playback plays, for the system sound capture to cancel: one for the
// process, since one connection at a time plays and captures on the same output.
std::shared_ptr<ses::EchoReference> played_sound() {
  static const auto reference = std::make_shared<ses::EchoReference>();
  return reference;
}

void start_system_audio(mod::SystemAudioHandles h) {
  start_detached_thread("Ses iş parçacığı", ses::system_audio_capture, std::move(h.packets),
                        std::move(h.stop), std::move(h.audio_enabled), std::move(h.session),
                        std::shared_ptr<const ses::EchoReference>(played_sound()));
}

asio::awaitable<void> play_microphone(std::shared_ptr<mod::RemoteTrack> track,
                                      std::shared_ptr<mod::SupportSession> session) {
  co_await mikrofon::mic_playback_task(std::move(track), std::move(session), played_sound());
}

}  // namespace

mod::ConnectedWorkers program_connected_workers() {
  return mod::ConnectedWorkers{
      .start_capture = start_capture,
      .start_system_audio = start_system_audio,
      .audio_levels = {.take_peak = ses::take_audio_peak_level,
                       .self_excluded = [] { return ses::audio_self_excluded.load(); }},
      .start_clipboard_watcher = mod::default_clipboard_watcher_starter(),
      .printer_exists = mod::printer_exists,
  };
}

mod::ControlTools program_control_tools() {
  return mod::ControlTools{
      .start_input = giris::start_input_injector,
      .start_drawing_overlay = cizim::start_drawing_overlay,
      .set_clipboard_from_remote = mod::remember_clipboard_text,
      .put_files_on_clipboard = mod::no_files_on_clipboard,
      .host = mod::system_host_services(),
      .start_process = [](std::vector<std::string> argv) { mod::start_detached_process(argv); },
  };
}

mod::ChannelRoutes program_channel_routes() {
  mod::ChannelRoutes routes = mod::default_channel_routes(program_control_tools());
  routes.microphone = play_microphone;
  return routes;
}

}  // namespace bz::host
