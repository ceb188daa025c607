#pragma once
// An input desktop for tests: it answers with `name`; a switch succeeds (and answers the same
// name) unless `switch_fails`; it counts switches and name reads.

#include <optional>
#include <string>

#include "ev/masaustu/input_desktop.h"

namespace bz::testing {

class ScriptedInputDesktop final : public masaustu::InputDesktop {
 public:
  std::optional<std::string> switch_to_input_desktop() override {
    ++switches;
    if (switch_fails) return std::nullopt;
    return name;
  }
  std::optional<std::string> input_desktop_name() override {
    ++name_reads;
    return name;
  }

  std::optional<std::string> name = "Default";
  bool switch_fails = false;
  int switches = 0;
  int name_reads = 0;
};

}  // namespace bz::testing
