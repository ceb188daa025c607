#include "ev/denetim/control_fields.h"

#include "ev/baglanti/capture_area.h"
#include "ev/cekirdek/bitrate_band.h"
#include "ev/kanal/control_session.h"

namespace bz::denetim {
namespace {

// The member, or null when the message is no object or lacks it.
const Json* member(const Json& message, std::string_view key) {
  if (!message.is_object()) return nullptr;
  const auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

// Screens the technician may choose by index.
constexpr std::uint64_t SCREEN_INDEX_LIMIT = 16;

}  // namespace

double loss_field(const Json& message) {
  const Json* kayip = member(message, "kayip");
  return kayip && kayip->is_number() ? kayip->get<double>() : 0.0;
}

std::uint8_t picture_mode_field(const Json& message) {
  const Json* k = member(message, "k");
  if (!k || !k->is_string()) return cekirdek::PICTURE_BALANCED;
  const auto& word = k->get_ref<const std::string&>();
  if (word == "kalite") return cekirdek::PICTURE_QUALITY;
  if (word == "hiz") return cekirdek::PICTURE_SPEED;
  return cekirdek::PICTURE_BALANCED;
}

std::optional<std::uint64_t> screen_field(const Json& message) {
  const Json* i = member(message, "i");
  // nlohmann keeps a non-negative integer written without fraction or exponent as unsigned.
  if (!i || !i->is_number_unsigned()) return std::nullopt;
  const std::uint64_t index = i->get<std::uint64_t>();
  if (index < SCREEN_INDEX_LIMIT || index == baglanti::ALL_SCREENS) return index;
  return std::nullopt;
}

bool audio_field(const Json& message) {
  const Json* acik = member(message, "acik");
  return acik && acik->is_boolean() ? acik->get<bool>() : true;
}

bool switched_on_field(const Json& message) {
  const Json* acik = member(message, "acik");
  return acik && acik->is_boolean() && acik->get<bool>();
}

std::optional<std::string> text_field(const Json& message) {
  const Json* m = member(message, "m");
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::vector<std::string> file_names_field(const Json& message) {
  std::vector<std::string> names;
  const Json* adlar = member(message, "adlar");
  if (!adlar || !adlar->is_array()) return names;
  for (const Json& element : *adlar) {
    if (!element.is_string()) continue;
    names.push_back(element.get<std::string>());
    if (names.size() == MAX_CLIPBOARD_FILE_NAMES) break;
  }
  return names;
}

std::optional<std::uint8_t> parse_lock_mode(std::optional<std::string_view> mode) {
  if (!mode) return std::nullopt;
  if (*mode == "otomatik") return kanal::LOCK_AUTOMATIC;
  if (*mode == "her") return kanal::LOCK_ALWAYS;
  if (*mode == "yok") return kanal::LOCK_NEVER;
  return std::nullopt;
}

std::optional<std::uint8_t> lock_mode_field(const Json& message) {
  const Json* mod = member(message, "mod");
  if (!mod || !mod->is_string()) return parse_lock_mode(std::nullopt);
  return parse_lock_mode(mod->get_ref<const std::string&>());
}

}  // namespace bz::denetim
