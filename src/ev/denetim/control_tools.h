#pragma once
// What the control channel reaches on this computer besides the session and the connection's
// shared values: the input and overlay threads it starts, the clipboard, the workstation lock,
// Ctrl+Alt+Del and the restart. Each is replaceable, so tests run the channel on fakes; the
// program's own are assembled by its composition root (ev/host).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ev/cekirdek/capture_handles.h"
#include "ev/cizim/drawing_channel.h"
#include "ev/giris/input_injector.h"
#include "ev/pano/clipboard_report.h"
#include "ortak/locked.h"
#include "ortak/result.h"

namespace bz::denetim {

inline constexpr std::string_view RESTART_MESSAGE =
    "Brisundal Duzu: bağlı kişi bilgisayarı yeniden başlatıyor.";

struct ControlTools {
  // Starts the input thread of one "giris" channel, once, before its first message is read.
  std::function<void(giris::InputReceiver, std::shared_ptr<baglanti::SharedCaptureArea>)>
      start_input;
  // Starts the drawing overlay thread on the first accepted stroke of a closed overlay.
  std::function<void(cizim::DrawingReceiver, std::shared_ptr<baglanti::SharedCaptureArea>)>
      start_drawing_overlay;
  // Blocking: `set_clipboard_from_remote` (the connection's received text, the text). The caller
  // does not use its outcome.
  std::function<void(std::shared_ptr<Locked<std::optional<std::string>>>, std::string)>
      set_clipboard_from_remote;
  // Blocking: `put_files_on_clipboard` (at most 100 names, the session's clipboard report); true
  // when every name was put on the clipboard.
  std::function<bool(std::vector<std::string>, std::shared_ptr<pano::ClipboardReport>)>
      put_files_on_clipboard;
  // Blocking: locks the console user's session; success, or the Turkish text of the failure.
  std::function<Result<void>()> lock_workstation;
  // Blocking: asks for the secure attention sequence (Ctrl+Alt+Del); its outcome is not used.
  std::function<void()> request_secure_attention;
  // Starts a program (argument vector, no shell) and does not wait for it.
  std::function<void(std::vector<std::string>)> start_process;
};

// The restart of the computer: a reboot 5 s from now, announced with RESTART_MESSAGE. The timer
// belongs to systemd, so the restart does not depend on this process living on.
std::vector<std::string> restart_command();

}  // namespace bz::denetim
