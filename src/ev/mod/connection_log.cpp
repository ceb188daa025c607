#include "ev/mod/connection_log.h"

#include <chrono>

namespace bz::mod {

void connection_log_append(SupportSession& session, Instant connect_start, std::string text) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(program_clock().now() - connect_start)
          .count();
  std::string line = std::to_string(seconds) + "s " + std::move(text);
  auto status = session.status.lock();
  auto& log = status->baglanti_gunlugu;
  if (log.size() >= MAX_CONNECTION_LOG_LINES) log.erase(log.begin());
  log.push_back(std::move(line));
}

}  // namespace bz::mod
