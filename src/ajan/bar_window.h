#pragma once
// The connection bar's window on this platform: a strip always on top of the other windows at the
// top centre of the screen, with the title, the "Bağlantıyı kes" button, the chat hint, an edit
// field and the "Gönder" button. Made, used and destroyed on the bar thread alone; its texts are
// shown as plain text.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ortak/result.h"

namespace bz::ajan {

inline constexpr std::string_view BAR_WINDOW_NAME = "Brisundal Duzu";
inline constexpr std::string_view BAR_CLASS_NAME = "BrisundalCubuk";
inline constexpr std::string_view BAR_DEFAULT_HINT =
    "Sohbet: bağlanan kişiye buradan yazabilirsiniz.";

// Set by the window when the user presses "Bağlantıyı kes" / "Gönder"; read and cleared by the
// bar thread. Process-wide, since at most one bar is shown at a time.
std::atomic<bool>& bar_disconnect_requested();
std::atomic<bool>& bar_send_requested();

class BarWindow {
 public:
  virtual ~BarWindow() = default;

  // Handles everything the window system has sent the window; presses of the two buttons set the
  // flags above. Never blocks.
  virtual void dispatch_events() = 0;
  // False once the window has gone (destroyed by someone else, or its display connection broke).
  virtual bool alive() = 0;
  // Puts the window back on top of every other window without activating, moving or resizing it.
  virtual void raise() = 0;
  // Replaces the chat hint's text.
  virtual void set_hint(std::string_view text) = 0;
  // The edit field's whole text (UTF-8).
  virtual std::string edit_text() = 0;
  virtual void clear_edit() = 0;
};

// Makes and shows the bar with `title` in its title line and the default chat hint. Fails with a
// line for the agent's log saying why when the window system refuses (no display, the display
// refused the connection, no font, an unsupported pixel format); never with a null window.
using BarWindowResult = Result<std::unique_ptr<BarWindow>>;
using BarWindowFactory = std::function<BarWindowResult(std::string_view title)>;

// The backend of this platform.
BarWindowResult create_bar_window(std::string_view title);

}  // namespace bz::ajan
