#include "ev/mod/connected_phase.h"

#include <thread>
#include <utility>

#include "ev/cekirdek/capture_loop.h"
#include "ortak/fatal.h"

namespace bz::mod {

CaptureStarter default_capture_starter() {
  return [](cekirdek::CaptureHandles handles) {
    try {
      std::thread(cekirdek::capture_thread_entry, std::move(handles)).detach();
    } catch (const std::system_error& e) {
      fatal(std::string("Ekran yakalama iş parçacığı başlatılamadı: ") + e.what());
    }
  };
}

asio::awaitable<ConnectedEnd> run_connected_phase(ConnectedPhaseArgs args) {
  const auto parameters = args.video->sender_parameters();
  if (!parameters.ok()) co_return ConnectedEnd{parameters.error(), false, true};
  if (!parameters->payload_type) co_return ConnectedEnd{"kodek yok", false, true};
  if (!parameters->ssrc) co_return ConnectedEnd{"ssrc yok", false, true};

  PeerLinkState& link = *args.link;
  auto [sender, frames] = cekirdek::make_video_frame_queue();
  cekirdek::CaptureHandles handles =
      cekirdek::make_capture_handles(std::move(sender), link.session);
  handles.area = link.capture_area;
  handles.selected_screen = link.selected_screen;
  handles.target_bitrate = link.target_bitrate;
  handles.picture_mode = link.picture_mode;
  const auto stop = handles.stop;
  args.video->set_key_frame_request(handles.key_frame_request);
  args.start_capture(std::move(handles));

  SupportSession& session = *link.session;
  ConnectedEnd end;
  for (;;) {
    if (session.stop_requested.load()) {
      end.text =
          session.unknown_person.load() ? "Bağlantı kesildi ve bildirildi." : "Bağlantı kesildi.";
      break;
    }
    if (auto reason = *args.end_reason->lock()) {
      end.text = std::move(*reason);
      break;
    }
    if (link.closed.load()) {
      end = {"Bağlantı koptu.", true};
      break;
    }
    auto frame = co_await frames.take();
    if (!frame) {
      end.text = "Ekran yakalanamadı.";
      break;
    }
    if (!args.video->write_sample(*frame, VIDEO_SAMPLE_DURATION).ok()) {
      end = {"Bağlantı koptu.", true};
      break;
    }
  }
  stop->store(true);
  co_return end;
}

}  // namespace bz::mod
