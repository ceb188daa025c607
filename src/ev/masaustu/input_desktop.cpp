#include "ev/masaustu/input_desktop.h"

namespace bz::masaustu {
namespace {

class SystemInputDesktop final : public InputDesktop {
 public:
  std::optional<std::string> switch_to_input_desktop() override {
    return masaustu::switch_to_input_desktop();
  }
  std::optional<std::string> input_desktop_name() override {
    return masaustu::input_desktop_name();
  }
};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_secure_desktop_name(std::string_view name) {
  if (name.size() != SECURE_DESKTOP_NAME.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (ascii_lower(name[i]) != SECURE_DESKTOP_NAME[i]) return false;
  }
  return true;
}

std::unique_ptr<InputDesktop> system_input_desktop() {
  return std::make_unique<SystemInputDesktop>();
}

}  // namespace bz::masaustu
