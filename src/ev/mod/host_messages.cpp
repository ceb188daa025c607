#include "ev/mod/host_messages.h"

#include "bz_build_config.h"
#include "ortak/json.h"
#include "ortak/utf8.h"

namespace bz::mod {
namespace {

// The system the technician's pages speak of (its paths, shell and lock screen); a host that
// leaves the key out is taken for Windows.
constexpr std::string_view HOST_SYSTEM = "linux";

}  // namespace

// nlohmann::json writes a double as its shortest round-trip form with ".0" on whole numbers and a
// non-finite one as null: exactly the cursor's number form, once the float is widened.
std::string cursor_message(const cekirdek::CursorState& cursor) {
  const Json message = {
      {"g", cursor.visible},
      {"s", cursor.shape},
      {"t", "imlec"},
      {"x", static_cast<double>(cursor.x)},
      {"y", static_cast<double>(cursor.y)},
  };
  return dump_json(message);
}

std::string capabilities_message(const Capabilities& c) {
  const bool unattended = c.device_request_mode;
  // A tool is offered only once something here answers its messages: the technician's page
  // waits for those answers.
  Json message = {
      {"t", "bilgi"},
      {"vurire", c.agent},
      {"surum", build::VERSION},
      {"gezgin", true},
      {"gezgin_islem", true},
      {"isletim", HOST_SYSTEM},
      {"yazici", c.agent && c.printer},
      {"karart", unattended},
      {"kip", true},
      {"kayit", true},
      {"mikrofon", true},
      {"ciz", true},
      {"surec", true},
      {"sistem", true},
      {"komut", unattended},
      {"kilit", true},
      {"bitince_kilit", unattended},
  };
  if (unattended && c.blanking_unavailable) message["karart_yok"] = *c.blanking_unavailable;
  return dump_json(message);
}

std::string chat_line_message(std::string_view line) {
  return dump_json(Json{{"m", std::string(line)}, {"t", "sohbet"}});
}

std::string end_message(std::string_view reason) {
  return dump_json(Json{{"ileti", std::string(reason)}, {"t", "bitti"}});
}

std::string permissions_message(bool input_disabled, bool clipboard_disabled) {
  return dump_json(
      Json{{"giris", !input_disabled}, {"pano", !clipboard_disabled}, {"t", "izinler"}});
}

std::string clipboard_text_message(std::string_view text) {
  const auto message = [](std::string_view m) {
    return dump_json(Json{{"m", std::string(m)}, {"t", "pano"}});
  };
  std::string whole = message(text);
  if (whole.size() <= MAX_CHANNEL_MESSAGE) return whole;
  // The most characters whose message still fits.
  std::size_t fits = 0;
  std::size_t too_many = utf8::count_chars(text);
  while (too_many - fits > 1) {
    const std::size_t middle = fits + (too_many - fits) / 2;
    if (message(utf8::cut_chars(text, middle)).size() <= MAX_CHANNEL_MESSAGE) {
      fits = middle;
    } else {
      too_many = middle;
    }
  }
  return message(utf8::cut_chars(text, fits));
}

}  // namespace bz::mod
