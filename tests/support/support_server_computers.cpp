// The computer list of the local support server ("Bilgisayarlarım"): the account's enrolled
// computers and those its teams share, their group, note and name, removal, and closing a help
// request.

#include <algorithm>
#include <chrono>

#include "ortak/utf8.h"
#include "support/support_server.h"

namespace bz::testing {
namespace {

constexpr std::string_view CURRENT_VERSION = "0.8.21";
constexpr std::size_t MAX_NOTE_CHARS = 200;

SupportReply unknown_computer() { return error_reply(404, "Bilgisayar bulunamadı."); }

// The text member trimmed, with invalid UTF-8 replaced; nothing when absent, not a string or
// longer than `max_chars`.
std::optional<std::string> clean_text(const Json& body, std::string_view key,
                                      std::size_t max_chars) {
  const auto raw = text_member(body, key);
  if (!raw) return std::nullopt;
  std::string text(utf8::trim_white_space(utf8::sanitize(*raw)));
  std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; });
  if (utf8::count_chars(text) > max_chars) return std::nullopt;
  return text;
}

}  // namespace

std::optional<Person> SupportServer::account_of(const Call& call) const {
  if (call.token.empty()) return std::nullopt;
  return accounts_.person(call.token);
}

std::vector<SupportServer::Visible> SupportServer::visible_computers(std::string_view eposta) {
  std::vector<Visible> out;
  for (DeviceBook::Device* d : devices_.of_account(eposta)) out.push_back(Visible{d, true, ""});
  for (const std::string& owner : teams_.teams_of(eposta)) {
    const auto person = accounts_.summary_of(owner);
    const std::string ekip = person && !person->ad.empty() ? person->ad : owner;
    for (DeviceBook::Device* d : devices_.of_account(owner)) {
      if (teams_.may_see(eposta, owner, d->grup)) out.push_back(Visible{d, false, ekip});
    }
  }
  // Grouped by group within own computers and within each team, named in order inside a group.
  std::stable_sort(out.begin(), out.end(), [](const Visible& a, const Visible& b) {
    if (a.sahip != b.sahip) return a.sahip;
    if (a.ekip != b.ekip) return a.ekip < b.ekip;
    if (a.device->grup != b.device->grup) return a.device->grup < b.device->grup;
    return a.device->ad < b.device->ad;
  });
  return out;
}

std::optional<SupportServer::Visible> SupportServer::visible_computer(std::string_view eposta,
                                                                      const Json& body) {
  const auto kimlik = text_member(body, "kimlik");
  if (!kimlik) return std::nullopt;
  for (const Visible& v : visible_computers(eposta))
    if (v.device->kimlik == *kimlik) return v;
  return std::nullopt;
}

SupportServer::DeviceLive SupportServer::live_state(const DeviceBook::Device& device) const {
  const EnrolledDevice view = devices_.view(device, Clock::now());
  return DeviceLive{view.cevrimici, view.son_gorulme, view.baslangic, view.son_bekleme};
}

// GET "/bilgisayarlarim" -> {"bilgisayarlar": [...], "sinir"}.
SupportReply SupportServer::list_computers(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  Json list = Json::array();
  const std::vector<EnrolledDevice> enrolled = devices_.devices();
  for (const Visible& v : visible_computers(person->eposta)) {
    const DeviceBook::Device& d = *v.device;
    const DeviceLive live = live_state(d);
    Json entry{{"ad", d.ad},
               {"cevrimici", live.cevrimici},
               {"eklenme", d.eklenme},
               {"grup", d.grup},
               {"kimlik", d.kimlik},
               {"not", d.not_},
               {"sahip", v.sahip},
               {"uyandirilabilir", wake_.can_be_woken(d.kimlik, enrolled, call.now)}};
    if (!v.sahip) entry["ekip"] = v.ekip;
    if (live.baslangic != 0) entry["baslangic"] = live.baslangic;
    if (live.son_gorulme != 0) {
      const Json& poll = live.son_bekleme;
      const std::string surum = text_member(poll, "surum").value_or("");
      entry["son_gorulme"] = live.son_gorulme;
      entry["sistem"] = text_member(poll, "sistem").value_or("");
      entry["surum"] = surum;
      entry["guncel"] = surum.empty() || surum == CURRENT_VERSION;
      const auto vurire = poll.find("vurire");
      entry["kilit_ekrani"] = vurire != poll.end() && vurire->is_boolean() && vurire->get<bool>();
      const auto donanim = poll.find("donanim");
      entry["donanim"] = donanim != poll.end() && donanim->is_object() ? *donanim : Json::object();
    }
    if (d.son_baglanti != 0) entry["son_baglanti"] = d.son_baglanti;
    if (d.help.acik) {
      entry["yardim"] = Json{
          {"ad", d.help.ad}, {"metin", d.help.metin}, {"no", d.help.no}, {"zaman", d.help.zaman}};
    }
    list.push_back(std::move(entry));
  }
  return SupportReply{200, Json{{"bilgisayarlar", std::move(list)},
                                {"sinir", options_.computer_limit}}};
}

// POST "/bilgisayarlarim/bilgi" {"kimlik", "grup", "not"} -> {}; own computers only.
SupportReply SupportServer::set_computer_info(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  const auto visible = visible_computer(person->eposta, call.body);
  if (!visible || !visible->sahip) return unknown_computer();
  const auto grup = clean_text(call.body, "grup", MAX_GROUP_CHARS);
  const auto note = clean_text(call.body, "not", MAX_NOTE_CHARS);
  if (!grup) return error_reply(400, "Grup adı en çok 40 karakter olabilir.");
  if (!note) return error_reply(400, "Not en çok 200 karakter olabilir.");
  visible->device->grup = *grup;
  visible->device->not_ = *note;
  return SupportReply{};
}

// POST "/bilgisayarlarim/ad" {"kimlik", "ad"} -> {}; own computers only. The computer learns its
// new name from its next poll reply.
SupportReply SupportServer::rename_computer(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  const auto visible = visible_computer(person->eposta, call.body);
  if (!visible || !visible->sahip) return unknown_computer();
  const auto ad = clean_text(call.body, "ad", DeviceBook::MAX_NAME_CHARS);
  if (!ad || ad->empty()) return error_reply(400, "Bilgisayarın adını yazın (en çok 60 karakter).");
  visible->device->ad = *ad;
  return SupportReply{};
}

// POST "/bilgisayarlarim/kaldir" {"kimlik"} -> {}; own computers only. Its key stops working and
// a connection to it ends.
SupportReply SupportServer::remove_computer(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  const auto visible = visible_computer(person->eposta, call.body);
  if (!visible || !visible->sahip) return unknown_computer();
  const std::string kimlik = visible->device->kimlik;
  devices_.remove(kimlik);
  end_sessions_where([&](const SessionFacts& s) { return s.kimlik == kimlik && !s.owner.empty(); },
                     "cihaz-kaldirildi", call.now);
  devices_changed_.notify_all();  // its held "/cihaz/bekle" ends with 401
  return SupportReply{};
}

// POST "/bilgisayarlarim/yardim-kapat" {"kimlik"} -> {}.
SupportReply SupportServer::close_help_request(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  const auto visible = visible_computer(person->eposta, call.body);
  if (!visible) return unknown_computer();
  devices_.close_help(visible->device->kimlik);
  return SupportReply{};
}

}  // namespace bz::testing
