#pragma once
// Fakes of the input thread's collaborators: a sink that records, a scripted input desktop and a
// clock that moves only when told.

#include <optional>
#include <string>
#include <vector>

#include "ev/cekirdek/input_desktop.h"
#include "ev/giris/input_sink.h"
#include "ortak/clock.h"

namespace bz::giris::testing {

class RecordingSink final : public InputSink {
 public:
  void inject(const InputEvent& event) override { events.push_back(event); }
  std::vector<InputEvent> events;
};

// Answers with `input_name`; a switch succeeds (and answers the same name) unless `switch_fails`.
class ScriptedDesktop final : public cekirdek::InputDesktop {
 public:
  std::optional<std::string> switch_to_input_desktop() override {
    ++switches;
    if (switch_fails) return std::nullopt;
    return input_name;
  }
  std::optional<std::string> input_desktop_name() override {
    ++name_reads;
    return input_name;
  }

  std::optional<std::string> input_name = "Default";
  bool switch_fails = false;
  int switches = 0;
  int name_reads = 0;
};

class ManualClock final : public Clock {
 public:
  Instant now() const override { return now_; }
  Duration real_span(Duration) const override { return Duration::zero(); }
  void advance(Duration d) { now_ += d; }

 private:
  Instant now_{std::chrono::hours(1)};
};

}  // namespace bz::giris::testing
