#pragma once
// Fakes of the input thread's collaborators: a sink that records (the input desktop and the clock
// are the shared ones of tests/support).

#include <vector>

#include "ev/giris/input_sink.h"

namespace bz::giris::testing {

class RecordingSink final : public InputSink {
 public:
  void inject(const InputEvent& event) override { events.push_back(event); }
  std::vector<InputEvent> events;
};

}  // namespace bz::giris::testing
