#pragma once
// Help requests of the main window ("/cihaz/yardim", "/cihaz/yardim/durum",
// "/cihaz/yardim/iptal"), authorised by the help key: the one this process's device long-poll
// received, else the one the agent publishes in its status file. The device key is never sent
// here. Blocking (HTTPS): the command bridge runs these on the blocking pool.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ortak/json.h"
#include "ortak/result.h"

namespace bz::cihaz {

inline constexpr std::string_view TEXT_NOT_IN_ACCOUNT =
    "Bu bilgisayar bir Brisundal hesab\u0131na ekli de\u011fil.";
inline constexpr std::string_view TEXT_HELP_NOT_SENT = "Yard\u0131m iste\u011fi g\u00f6nderilemedi.";
inline constexpr int HELP_TIMEOUT_S = 20;

// The agent's status file: status_folder() / "vurire-durum.json".
std::filesystem::path agent_status_file();

struct HelpKey {
  std::string key;
  std::string computer_name;
};

// The own help key with the record's name; else the agent status file's "yardim" (text of 20 to
// 100 bytes) with its "ad"; else nothing (also for a file that cannot be read or parsed).
std::optional<HelpKey> read_help_key();

// 0: TEXT_UNREACHABLE; 200: the body (null as {}) with "var" true and "bilgisayar" = name; any
// other status: the body's textual "hata", else TEXT_HELP_NOT_SENT.
Result<Json> help_request_result(std::uint16_t status, const Json& body, std::string_view name);

Result<Json> request_help(std::string_view text, std::string_view name);
Json help_request_status();
Result<Json> cancel_help_request();

}  // namespace bz::cihaz
