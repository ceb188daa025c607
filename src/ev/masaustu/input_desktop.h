#pragma once
// The desktop that receives the user's input, for the threads that must sit on it (capture,
// input, the host's own windows). On Linux an X display has a single desktop, and the name says
// what the console shows, from logind (session_lock.h): "winlogon" while seat0's active session
// is locked or is a login screen's, "Default" otherwise; nothing when logind cannot be asked.
// Switching attaches to nothing there: it gives the same name, and callers that follow a change
// set themselves up again.

#include <memory>
#include <optional>
#include <string>

namespace bz::masaustu {

// Attaches the calling thread to the input desktop; the name switched to, or nothing when the
// input desktop cannot be opened (the thread then stays where it was).
std::optional<std::string> switch_to_input_desktop();

// The current input desktop's name, or nothing when it cannot be opened.
std::optional<std::string> input_desktop_name();

// The two operations above as an object, so workers can be tested with a fake.
class InputDesktop {
 public:
  virtual ~InputDesktop() = default;
  virtual std::optional<std::string> switch_to_input_desktop() = 0;
  virtual std::optional<std::string> input_desktop_name() = 0;
};
std::unique_ptr<InputDesktop> system_input_desktop();

}  // namespace bz::masaustu
