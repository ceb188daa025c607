#include "ev/cihaz/enrolment.h"

#include "ev/cihaz/api_client.h"
#include "ev/cihaz/device_record.h"
#include "ev/cihaz/device_state.h"
#include "ortak/json.h"
#include "ortak/json_writer.h"
#include "ortak/utf8.h"

namespace bz::cihaz {
namespace {

constexpr std::size_t MAX_NAME_CHARS = 60;
constexpr std::string_view FALLBACK_NAME = "Bilgisayar\u0131m";

// The byte length of the UTF-8 sequence that starts with `lead` (the text is valid UTF-8).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t code_point(std::string_view sequence) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
  switch (sequence.size()) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool kept_in_name(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  switch (c) {
    case U'<':
    case U'>':
    case U'"':
    case U'\'':
    case U'`':
    case U'\\':
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string enrolment_name(std::string_view ad, const std::optional<std::string>& computer_name) {
  const std::string valid = utf8::sanitize(ad);
  std::string source(utf8::trim_white_space(valid));
  if (source.empty()) {
    source = computer_name && !computer_name->empty() ? utf8::sanitize(*computer_name)
                                                      : std::string(FALLBACK_NAME);
  }
  std::string name;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < source.size() && kept < MAX_NAME_CHARS;) {
    const std::size_t length = std::min(sequence_length(static_cast<unsigned char>(source[i])),
                                        source.size() - i);
    const std::string_view sequence(source.data() + i, length);
    if (kept_in_name(code_point(sequence))) {
      name += sequence;
      ++kept;
    }
    i += length;
  }
  return name;
}

Result<DeviceStatus> register_device(std::string_view jeton, std::string_view ad,
                                     const std::optional<std::string>& computer_name) {
  Json request = Json::object();
  request["ad"] = enrolment_name(ad, computer_name);
  request["jeton"] = std::string(jeton);
  const ApiReply reply = api_post("/cihaz/kaydol", request, ENROL_TIMEOUT_S);
  if (reply.status != 200) {
    if (reply.body.is_object() && reply.body.contains("hata") && reply.body["hata"].is_string())
      return fail(reply.body["hata"].get<std::string>());
    return fail(std::string(TEXT_ENROL_UNREACHABLE));
  }
  DeviceRecord record{json_text(reply.body, "kimlik"), json_text(reply.body, "ad"),
               json_text(reply.body, "cihaz_anahtari")};
  if (record.kimlik.size() != 9 || record.anahtar.size() < 20)
    return fail(std::string(TEXT_ENROL_INVALID_REPLY));
  if (auto saved = save_device_record(record); !saved) return fail(saved.error());
  // The record is saved: an access switch that fails now is seen in the status ("erisim").
  (void)set_device_access(true);
  set_device_hata({});
  return device_status();
}

Result<void> release_device() {
  bool told = true;
  if (const auto record = load_device_record()) {
    Json request = Json::object();
    request["anahtar"] = record->anahtar;
    const ApiReply reply = api_post("/cihaz/birak", request, RELEASE_TIMEOUT_S);
    // 401: the server no longer knows this computer, which is what release asks for.
    told = reply.status == 200 || reply.status == 401;
  }
  set_help_key(std::nullopt);
  const Result<void> removed = remove_user_device_record();
  reset_device_state();
  if (!removed) {
    // A record that stays must at least not keep the computer reachable.
    (void)set_device_access(false);
    return removed;
  }
  if (!told) return fail(std::string(TEXT_RELEASE_NOT_TOLD));
  return {};
}

DeviceStatus device_status() {
  const auto record = load_device_record();
  const DeviceState state = device_state();
  DeviceStatus status;
  status.erisim = device_access_open();
  status.hata = state.hata;
  if (record) {
    status.kayitli = true;
    status.kimlik = record->kimlik;
    status.ad = record->ad;
    status.cevrimici = state.cevrimici;
  }
  return status;
}

std::string device_status_json(const DeviceStatus& status) {
  return JsonObjectWriter()
      .boolean("kayitli", status.kayitli)
      .text("kimlik", status.kimlik)
      .text("ad", status.ad)
      .boolean("erisim", status.erisim)
      .boolean("cevrimici", status.cevrimici)
      .text("hata", status.hata)
      .finish();
}

}  // namespace bz::cihaz
