#pragma once
// Stand-ins for the explorer front's tests: tools that record what they were asked (the channel
// is the tests' one FakeDataChannel; the clock is the tests' ManualClock).

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ev/gezgin/explorer_tools.h"
#include "ev/mod/support_session.h"
#include "ortak/clock.h"

namespace bz::gezgin::testing {

// What the fake tools were asked.
struct ToolLog {
  std::mutex mutex;
  std::vector<std::uint32_t> killed;
  std::vector<std::string> sent_names;
  std::vector<std::string> sent_contents;
  std::vector<Json> commands;
  std::vector<std::string> clipboard;  // what the clipboard holds
  bool clipboard_fails = false;
  bool identity_refused = false;
  std::atomic<bool> processes_throw{false};
  // A command waits for this before it answers (to order its reply after later ones).
  std::mutex command_gate;
  // Commands "bekle" now waiting for their connection's end, and those it ended.
  std::atomic<int> waiting{0};
  std::atomic<int> cancelled{0};
  Json command_result = Json{{"cikti", "tamam\n"}, {"kod", 0}, {"t", "x"}, {"id", "y"}};
};

ExplorerTools fake_tools(std::shared_ptr<ToolLog> log, UserPlace user);

}  // namespace bz::gezgin::testing
