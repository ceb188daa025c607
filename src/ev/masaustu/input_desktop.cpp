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

}  // namespace

std::unique_ptr<InputDesktop> system_input_desktop() {
  return std::make_unique<SystemInputDesktop>();
}

}  // namespace bz::masaustu
