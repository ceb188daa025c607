#include "ev/masaustu/input_desktop.h"

#include <string_view>

namespace bz::masaustu {
namespace {

// The name Windows gives the ordinary desktop; an X display has only this one.
constexpr std::string_view DEFAULT_DESKTOP = "Default";

}  // namespace

std::optional<std::string> switch_to_input_desktop() { return std::string(DEFAULT_DESKTOP); }

std::optional<std::string> input_desktop_name() { return std::string(DEFAULT_DESKTOP); }

}  // namespace bz::masaustu
