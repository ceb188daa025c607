#include <chrono>
#include <optional>
#include <string>

#include "ajan/agent_x_display.h"
#include "ajan/x_server_answer.h"
#include "ortak/x_display_discovery.h"

namespace bz::ajan {
namespace {

// How long a display's server has to answer the connection setup.
constexpr std::chrono::milliseconds X_SERVER_ANSWER_LIMIT{2000};

// Why no X connection opens at `display` with `cookie`, or nothing when one does.
std::optional<std::string> x_display_refusal(const std::string& display,
                                             const std::optional<std::string>& cookie) {
  switch (ask_x_server(display, cookie, X_SERVER_ANSWER_LIMIT)) {
    case XServerAnswer::ACCEPTED:
      return std::nullopt;
    case XServerAnswer::REFUSED:
      return "sunucu bağlantıyı kabul etmedi (çerez tutmadı ya da izin yok)";
    case XServerAnswer::NO_SERVER:
      return "bu ekranda bağlantı bekleyen bir X sunucusu yok";
    case XServerAnswer::SILENT:
      return "sunucu bağlantıyı aldı ama 2 sn içinde yanıt vermedi";
  }
  return "bilinmeyen yanıt";
}

}  // namespace

std::string take_agent_x_display() { return take_console_x_display(x_display_refusal); }

}  // namespace bz::ajan
