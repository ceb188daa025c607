#pragma once
// The connection bar of an unattended connection: while the technician is connected through the
// agent, the person at the computer sees who is connected, can end the connection and can chat.
// A connection whose bar cannot be shown for more than 5 s is ended.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ajan/bar_window.h"
#include "ev/masaustu/input_desktop.h"
#include "ev/mod/support_session.h"
#include "ortak/clock.h"

namespace bz::ajan {

// The waits of the bar thread.
inline constexpr auto BAR_ARRIVAL_STEP = std::chrono::milliseconds(100);
inline constexpr int BAR_ARRIVAL_STEPS = 600;  // 60 s for the technician, then shown anyway
inline constexpr auto BAR_PASS = std::chrono::milliseconds(200);
inline constexpr auto BAR_UNSEEN_LIMIT = std::chrono::seconds(5);
// While no bar can be made, the display's sources are asked again this often: the first time at
// once, and at least four times more before the 5 s rule ends the connection.
inline constexpr auto BAR_REDISCOVERY_STEP = std::chrono::seconds(1);
inline constexpr std::size_t BAR_HINT_CHARS = 90;

// The person's name: the person text up to the first " (" (the whole text when it has none).
std::string_view person_name(std::string_view person);

// "Brisundal Duzu · NAME bilgisayarınıza bağlı".
std::string bar_title(std::string_view name);

// "NAME: MESSAGE", the message without any character below U+0020 or from U+007F to U+009F and
// cut to its first 90 characters.
std::string chat_hint(std::string_view name, std::string_view message);

// What the bar has already looked at of the chat history. The history keeps its newest lines
// only, so once it is full its length stays the same while lines still arrive: a change is a new
// length or a new last line.
struct ChatSeen {
  std::size_t count = 0;
  std::optional<mod::ChatMessage> last;
};

// When the history differs from `seen`: remembers it and returns the newest line written by the
// technician, if there is one. Otherwise nothing.
std::optional<std::string> newest_technician_line(const std::vector<mod::ChatMessage>& history,
                                                  ChatSeen& seen);

struct ConnectionBarDeps {
  BarWindowFactory make_window;
  masaustu::InputDesktop* desktop;  // must outlive the run
  const Clock* clock;               // must outlive the run
  // The agent's log: why no bar can be shown (once per reason), when one is shown again, and
  // when the missing bar ends the connection. Nothing is logged when empty.
  std::function<void(std::string_view line)> log = {};
  // While no bar can be made: asks the console session's display sources again and makes what
  // they name the display of this process's X connections (the desktop may publish its display
  // only after the session started, or the display named first may not answer); returns the
  // line for the log. Never asked when empty.
  std::function<std::string()> rediscover = {};
};

// The bar thread's body: waits (at most 60 s) for the technician, then shows the bar until the
// session has ended; the bar follows the input desktop and is made again when its window went,
// the display's sources asked again (`rediscover`) while none can be made.
// "Bağlantıyı kes" sets the session's stop flag; "Gönder" sends the edit field's text as this
// computer's chat line (a text that was not sent stays in the field). A request on `stop` (the
// agent is ending) takes the bar away at the next step and returns; the session is left as it is.
void run_connection_bar(std::shared_ptr<mod::SupportSession> session, std::string person,
                        const ConnectionBarDeps& deps, std::stop_token stop = {});

// `run_connection_bar` with this platform's window, input desktop and the program's clock. The
// agent runs it on the threads of its ConnectionBars (connection_bar_start.h).
void connection_bar_thread(std::stop_token stop, std::shared_ptr<mod::SupportSession> session,
                           std::string person);

}  // namespace bz::ajan
