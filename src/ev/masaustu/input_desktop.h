#pragma once
// The desktop that receives the user's input, for the threads that must sit on it (capture,
// input, the host's own windows). An X display has a single desktop, so on Linux the name is a
// constant and switching changes nothing; whether the session is locked comes from logind
// instead (session_lock.h).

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
