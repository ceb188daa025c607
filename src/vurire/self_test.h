#pragma once
// The blanking self-test ("--karart-sinama"): measures the captured screen's brightness, switches
// blanking on, looks for the blanking window, measures again, switches blanking off and writes a
// small JSON report. It passes when the window is there and the captured picture neither turned
// black nor changed much, which is what a window kept out of the capture looks like.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ortak/result.h"

namespace bz::vurire {

struct BlankingTestReport {
  std::string acildi;  // "tamam", or why blanking did not start
  bool gecti = false;
  std::optional<double> once;   // brightness before blanking (0 to 255)
  bool pencere = false;  // blanking was in effect while on (on X: the monitors read back dark)
  std::optional<double> sonra;  // brightness while blanking was on
};

struct BlankingTestParts {
  std::function<std::optional<double>()> probe_brightness;
  // Starts blanking, which lasts while the flag is true.
  std::function<Result<void>(std::shared_ptr<std::atomic<bool>>)> start_blanking;
  // Whether blanking shows while it is on: the blanking window exists, or on X the monitors are
  // dark.
  std::function<bool()> blanking_window_exists;
  std::function<void(std::chrono::milliseconds)> sleep;
};

BlankingTestReport run_blanking_test(const BlankingTestParts& parts);
// {"acildi","gecti","once","pencere","sonra"}, compact; a missing or non-finite brightness is null.
std::string blanking_report_json(const BlankingTestReport& report);

// The mean of (B + G + R) / 3 over every 7th pixel of a tightly packed BGRA picture; nothing for
// an empty one.
std::optional<double> picture_brightness(std::span<const std::uint8_t> bgra);

// Whether the X server on $DISPLAY has a top-level window whose WM_CLASS class name is
// `class_name`; false without a display.
bool top_level_window_of_class_exists(std::string_view class_name);

// "--karart-sinama": runs the test on this computer's screen, writes the report to `report_path`
// (a write failure is ignored). Returns 0 when the test passed, 1 when it failed.
int blanking_self_test(std::string_view report_path);

}  // namespace bz::vurire
