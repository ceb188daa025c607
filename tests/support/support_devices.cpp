#include "support/support_devices.h"

#include <algorithm>
#include <chrono>

#include "ortak/utf8.h"
#include "support/support_secrets.h"

namespace bz::testing {

void DeviceBook::remember_token(std::string_view jeton, std::string_view eposta,
                                Clock::time_point now) {
  std::erase_if(tokens_, [&](const auto& entry) { return entry.second.expires <= now; });
  tokens_[secret_digest(jeton)] = Token{std::string(eposta), now + TOKEN_LIFETIME};
}

// POST "/cihaz/kaydol" {"ad", "jeton"} -> {"ad", "cihaz_anahtari", "kimlik"}; the token is used
// up. An unknown, used or expired token: 403 with "hata".
SupportReply DeviceBook::enrol(const Json& body, Clock::time_point now) {
  const auto jeton = text_member(body, "jeton");
  const auto ad = text_member(body, "ad");
  if (!jeton || !ad) return bad_request();
  const auto token = tokens_.find(secret_digest(*jeton));
  if (token == tokens_.end() || token->second.expires <= now)
    return error_reply(403, "Kurulum anahtar\u0131 ge\u00e7ersiz ya da s\u00fcresi dolmu\u015f.");
  const std::string eposta = token->second.eposta;
  tokens_.erase(token);

  std::string kimlik;
  const auto taken = [&](const std::string& id) {
    for (const auto& [digest, device] : devices_)
      if (device.kimlik == id) return true;
    return false;
  };
  do kimlik = random_session_id();
  while (taken(kimlik));
  const std::string key = random_key();
  const std::string name(utf8::cut_chars(utf8::sanitize(*ad), MAX_NAME_CHARS));
  Device device;
  device.kimlik = kimlik;
  device.ad = name;
  device.eposta = eposta;
  device.sira = ++next_order_;
  device.eklenme = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  devices_[secret_digest(key)] = std::move(device);
  return SupportReply{200, Json{{"ad", name}, {"cihaz_anahtari", key}, {"kimlik", kimlik}}};
}

// POST "/cihaz/birak" {"anahtar"} -> {}: the computer leaves its account's list. An unknown key:
// 401 with "hata".
SupportReply DeviceBook::release(const Json& body) {
  const auto key = text_member(body, "anahtar");
  if (!key) return bad_request();
  if (devices_.erase(secret_digest(*key)) == 0)
    return error_reply(401, "Bu bilgisayar bir hesaba kay\u0131tl\u0131 de\u011fil.");
  return SupportReply{};
}

DeviceBook::Device* DeviceBook::by_help_key(const Json& body) {
  const auto key = text_member(body, "anahtar");
  if (!key) return nullptr;
  const std::string digest = secret_digest(*key);
  for (auto& [key_digest, device] : devices_)
    if (!device.help_key_digest.empty() && equal_secrets(device.help_key_digest, digest))
      return &device;
  return nullptr;
}

Json DeviceBook::help_json(const HelpRequest& help) {
  Json state = {{"acik", help.acik}};
  if (help.acik) {
    state["ad"] = help.ad;
    state["metin"] = help.metin;
    state["zaman"] = help.zaman;
  } else if (!help.durum.empty()) {
    state["durum"] = help.durum;
  }
  return state;
}

// POST "/cihaz/yardim" {"ad", "anahtar" (help key), "metin"} -> the request's state.
SupportReply DeviceBook::ask_help(const Json& body, std::int64_t now_s) {
  Device* device = by_help_key(body);
  if (!device) return error_reply(401, "Yard\u0131m anahtar\u0131 ge\u00e7ersiz.");
  const auto metin = text_member(body, "metin");
  const auto ad = text_member(body, "ad");
  if (!metin || !ad) return bad_request();
  if (utf8::trim_white_space(*metin).empty())
    return error_reply(400, "Ne i\u00e7in yard\u0131m istedi\u011finizi k\u0131saca yaz\u0131n.");
  device->help = HelpRequest{true, next_help_no_++, std::string(utf8::cut_chars(*ad, 40)),
                             std::string(utf8::cut_chars(*metin, 300)), now_s, ""};
  return SupportReply{200, help_json(device->help)};
}

// POST "/cihaz/yardim/durum" {"anahtar"} -> {"acik", ...}.
SupportReply DeviceBook::help_state(const Json& body) {
  Device* device = by_help_key(body);
  if (!device) return error_reply(401, "Yard\u0131m anahtar\u0131 ge\u00e7ersiz.");
  return SupportReply{200, help_json(device->help)};
}

// POST "/cihaz/yardim/iptal" {"anahtar"} -> {"acik": false}: the user withdrew the request.
SupportReply DeviceBook::cancel_help(const Json& body) {
  Device* device = by_help_key(body);
  if (!device) return error_reply(401, "Yard\u0131m anahtar\u0131 ge\u00e7ersiz.");
  device->help = HelpRequest{};
  return SupportReply{200, help_json(device->help)};
}

std::optional<std::string> DeviceBook::issue_help_key(std::string_view kimlik) {
  for (auto& [digest, device] : devices_) {
    if (device.kimlik != kimlik) continue;
    const std::string key = random_key();
    device.help_key_digest = secret_digest(key);
    return key;
  }
  return std::nullopt;
}

bool DeviceBook::answer_help(std::string_view kimlik) {
  for (auto& [digest, device] : devices_) {
    if (device.kimlik != kimlik || !device.help.acik) continue;
    device.help = HelpRequest{false, 0, "", "", 0, "baglanildi"};
    return true;
  }
  return false;
}

// POST "/cihaz/bekle" {"ag", "anahtar", "donanim", "sistem", "surum", "vurire", "yardim_yeni"}.
// A program that has no help key yet gets one, and its start is recorded as "baslangic".
DeviceBook::PollStart DeviceBook::begin_poll(const Json& body, std::int64_t now_s,
                                             Clock::time_point now) {
  PollStart start;
  const auto key = text_member(body, "anahtar");
  if (!key) {
    start.refusal = bad_request();
    return start;
  }
  const auto it = devices_.find(secret_digest(*key));
  if (it == devices_.end()) {
    start.refusal = error_reply(401, "Bu bilgisayar bir hesaba kayıtlı değil.");
    return start;
  }
  Device& device = it->second;
  Json kept = Json::object();
  for (const char* member : {"ag", "donanim", "sistem", "surum", "vurire"})
    if (const auto m = body.find(member); m != body.end()) kept[member] = *m;
  device.son_bekleme = std::move(kept);
  const auto yeni = body.find("yardim_yeni");
  if (yeni != body.end() && yeni->is_boolean() && yeni->get<bool>()) {
    const std::string help_key = random_key();
    device.help_key_digest = secret_digest(help_key);
    device.baslangic = now_s;
    start.reply["yardim_anahtari"] = help_key;
  }
  ++device.held_polls;
  device.last_poll = now;
  device.son_gorulme = now_s;
  start.kimlik = device.kimlik;
  return start;
}

void DeviceBook::end_poll(std::string_view kimlik, Clock::time_point now) {
  for (auto& [digest, device] : devices_) {
    if (device.kimlik != kimlik) continue;
    if (device.held_polls > 0) --device.held_polls;
    device.last_poll = now;
  }
}

bool DeviceBook::enrolled(std::string_view kimlik) const {
  for (const auto& [digest, device] : devices_)
    if (device.kimlik == kimlik) return true;
  return false;
}

std::optional<EnrolledDevice> DeviceBook::device_of(std::string_view kimlik,
                                                    std::string_view eposta,
                                                    Clock::time_point now) const {
  for (const auto& [digest, device] : devices_)
    if (device.kimlik == kimlik && device.eposta == eposta) return view(device, now);
  return std::nullopt;
}

EnrolledDevice DeviceBook::view(const Device& device, Clock::time_point now) const {
  const bool polled = device.son_gorulme != 0;
  return EnrolledDevice{
      .kimlik = device.kimlik,
      .ad = device.ad,
      .eposta = device.eposta,
      .cevrimici = device.held_polls > 0 || (polled && now - device.last_poll < ONLINE_GRACE),
      .son_gorulme = device.son_gorulme,
      .baslangic = device.baslangic,
      .son_bekleme = device.son_bekleme,
  };
}

std::vector<EnrolledDevice> DeviceBook::devices(Clock::time_point now) const {
  std::vector<EnrolledDevice> out;
  for (const auto& [digest, device] : devices_) out.push_back(view(device, now));
  return out;
}

DeviceBook::Device* DeviceBook::find(std::string_view kimlik) {
  for (auto& [digest, device] : devices_)
    if (device.kimlik == kimlik) return &device;
  return nullptr;
}

std::vector<DeviceBook::Device*> DeviceBook::of_account(std::string_view eposta) {
  std::vector<Device*> out;
  for (auto& [digest, device] : devices_)
    if (device.eposta == eposta) out.push_back(&device);
  std::sort(out.begin(), out.end(), [](const Device* a, const Device* b) { return a->sira < b->sira; });
  return out;
}

std::vector<const DeviceBook::Device*> DeviceBook::all() const {
  std::vector<const Device*> out;
  for (const auto& [digest, device] : devices_) out.push_back(&device);
  return out;
}

bool DeviceBook::remove(std::string_view kimlik) {
  return std::erase_if(devices_, [&](const auto& entry) { return entry.second.kimlik == kimlik; }) > 0;
}

bool DeviceBook::close_help(std::string_view kimlik) {
  Device* device = find(kimlik);
  if (!device || !device->help.acik) return false;
  device->help = HelpRequest{false, 0, "", "", 0, "kapatildi"};
  return true;
}

}  // namespace bz::testing
