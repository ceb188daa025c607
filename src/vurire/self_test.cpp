#include "vurire/self_test.h"

#include <cmath>

#include "ortak/json.h"

namespace bz::vurire {

using namespace std::chrono_literals;

BlankingTestReport run_blanking_test(const BlankingTestParts& parts) {
  BlankingTestReport report;
  report.once = parts.probe_brightness();
  auto running = std::make_shared<std::atomic<bool>>(true);
  const Result<void> started = parts.start_blanking(running);
  report.acildi = started ? "tamam" : started.error();
  parts.sleep(1500ms);
  report.pencere = parts.blanking_window_exists();
  report.sonra = parts.probe_brightness();
  *running = false;
  parts.sleep(500ms);
  report.gecti = started.ok() && report.pencere && report.once && report.sonra &&
                 *report.sonra > 8.0 && std::abs(*report.once - *report.sonra) < 40.0;
  return report;
}

std::string blanking_report_json(const BlankingTestReport& report) {
  const auto number = [](const std::optional<double>& value) -> Json {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
  };
  Json json = Json::object();
  json["acildi"] = report.acildi;
  json["gecti"] = report.gecti;
  json["once"] = number(report.once);
  json["pencere"] = report.pencere;
  json["sonra"] = number(report.sonra);
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<double> picture_brightness(std::span<const std::uint8_t> bgra) {
  const std::size_t pixels = bgra.size() / 4;
  if (pixels == 0) return std::nullopt;
  double sum = 0;
  std::size_t sampled = 0;
  for (std::size_t i = 0; i < pixels; i += 7) {
    const std::uint8_t* p = bgra.data() + i * 4;
    sum += (double(p[0]) + double(p[1]) + double(p[2])) / 3.0;
    ++sampled;
  }
  return sum / double(sampled);
}

}  // namespace bz::vurire
