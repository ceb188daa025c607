// The team, administration and health routes of the local support server.

#include <algorithm>
#include <cctype>
#include <chrono>

#include "support/support_server.h"

namespace bz::testing {
namespace {

constexpr std::size_t MEMBERS_PER_PAGE = 20;
constexpr std::size_t MAX_SEARCH_BYTES = 200;

std::int64_t wall_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}


std::string lower_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A non-negative integer member; nothing when absent or of another kind.
std::optional<std::uint64_t> count_member(const Json& body, std::string_view key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

// GET "/ekip" -> {"sinir", "uyeler": [{"ad", "eposta", "gruplar"}], "gruplar", "ekiplerim":
// [{"sahip_ad", "sahip_eposta", "gruplar"}]}.
SupportReply SupportServer::team(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  Json uyeler = Json::array();
  for (const TeamBook::Member& m : teams_.members(person->eposta)) {
    const auto account = accounts_.summary_of(m.eposta);
    uyeler.push_back(Json{{"ad", account ? account->ad : ""}, {"eposta", m.eposta}, {"gruplar", m.gruplar}});
  }
  std::vector<std::string> names;
  for (const DeviceBook::Device* d : devices_.of_account(person->eposta)) {
    if (std::find(names.begin(), names.end(), d->grup) == names.end()) names.push_back(d->grup);
  }
  std::sort(names.begin(), names.end());
  Json ekiplerim = Json::array();
  for (const std::string& owner : teams_.teams_of(person->eposta)) {
    const auto account = accounts_.summary_of(owner);
    ekiplerim.push_back(Json{{"gruplar", *teams_.groups_of(person->eposta, owner)},
                             {"sahip_ad", account ? account->ad : ""},
                             {"sahip_eposta", owner}});
  }
  return SupportReply{200, Json{{"ekiplerim", std::move(ekiplerim)},
                                {"gruplar", names},
                                {"sinir", TeamBook::MAX_MEMBERS},
                                {"uyeler", std::move(uyeler)}}};
}

SupportReply SupportServer::add_member(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  return teams_.put_member(person->eposta, call.body, true);
}

SupportReply SupportServer::update_member(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  return teams_.put_member(person->eposta, call.body, false);
}

// POST "/ekip/cikar" {"eposta"} -> {}: the member's running connections to the owner's computers
// end at once.
SupportReply SupportServer::remove_member(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  SupportReply reply = teams_.remove_member(person->eposta, call.body);
  if (reply.status == 200) {
    const auto member = normalised_mail(text_member(call.body, "eposta").value_or(""));
    end_sessions_where(
        [&](const SessionFacts& s) { return s.owner == person->eposta && s.baglanan == *member; },
        "yonetici-kesti", call.now);
  }
  return reply;
}

SupportReply SupportServer::leave_team(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  return teams_.leave(person->eposta, call.body);
}

SupportReply SupportServer::team_history(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  return SupportReply{200, teams_.history_for(person->eposta)};
}

// GET "/yonetim/ben" -> {"yonetici"}.
SupportReply SupportServer::admin_me(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  return SupportReply{200, Json{{"yonetici", admins_.is_admin(person->eposta)}}};
}

// POST "/yonetim/kod" {} -> {}: a one-time code is mailed to the administrator.
SupportReply SupportServer::admin_code(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  if (!admins_.is_admin(person->eposta))
    return error_reply(403, "Bu işlem için yönetici yetkisi gerekiyor.");
  admins_.remember_code(person->eposta, accounts_.mail_code_to(person->eposta, "yonetim"),
                        call.now);
  return SupportReply{};
}

// POST "/yonetim/giris" {"kod"} -> {"yonetim_anahtari", "gecerlilik_sn"}.
SupportReply SupportServer::admin_sign_in(Call& call) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  if (!admins_.is_admin(person->eposta))
    return error_reply(403, "Bu işlem için yönetici yetkisi gerekiyor.");
  const auto kod = text_member(call.body, "kod");
  if (!kod) return bad_request();
  const auto key = admins_.open_panel(person->eposta, *kod, call.now);
  if (!key) return error_reply(403, "Kod yanlış ya da süresi dolmuş.");
  const auto self = accounts_.summary_of(person->eposta);
  admins_.log_event(wall_seconds(), "Panele giriş", "", person->eposta, self ? self->id : 0);
  return SupportReply{200, Json{{"gecerlilik_sn", admins_.key_lifetime().count()},
                                {"yonetim_anahtari", *key}}};
}

std::optional<SupportReply> SupportServer::admin_refusal(const Call& call, std::string& eposta) {
  const auto person = account_of(call);
  if (!person) return session_closed();
  if (!admins_.is_admin(person->eposta))
    return error_reply(403, "Bu işlem için yönetici yetkisi gerekiyor.");
  switch (admins_.check_key(call.admin_key, person->eposta, call.now)) {
    case AdminBook::KeyState::unknown:
      return error_reply(403, "Yönetim anahtarı geçersiz; yeniden kod isteyin.");
    case AdminBook::KeyState::expired:
      return error_reply(419, "Yönetim panelinin süresi doldu; yeniden kod isteyin.");
    case AdminBook::KeyState::valid:
      break;
  }
  eposta = person->eposta;
  return std::nullopt;
}

// POST "/yonetim/ozet" {} -> the summary tiles.
SupportReply SupportServer::admin_summary(Call& call) {
  std::string admin;
  if (auto refused = admin_refusal(call, admin)) return *refused;
  const std::int64_t now_s = wall_seconds();
  std::size_t uye = 0, yeni = 0, askida = 0;
  for (const auto& a : accounts_.summaries()) {
    if (a.verified && !a.askida) ++uye;
    if (a.askida) ++askida;
    if (a.olusturma >= now_s - 7 * 86400) ++yeni;
  }
  const auto devices = devices_.all();
  const auto cevrimici = std::count_if(devices.begin(), devices.end(),
                                       [this](const DeviceBook::Device* d) { return live_state(*d).cevrimici; });
  while (!connection_starts_.empty() && call.now - connection_starts_.front() >= std::chrono::hours(24))
    connection_starts_.pop_front();
  return SupportReply{200, Json{{"acik_baglanti", live_connections()},
                                {"askida", askida},
                                {"baglanti_24_saat", connection_starts_.size()},
                                {"bilgisayar", devices.size()},
                                {"cevrimici_bilgisayar", cevrimici},
                                {"uye", uye},
                                {"yeni_7_gun", yeni}}};
}

// POST "/yonetim/uyeler" {"ara", "sayfa"} -> {"uyeler", "toplam", "sayfa", "sayfa_boyu"}, the
// newest accounts first.
SupportReply SupportServer::admin_members(Call& call) {
  std::string admin;
  if (auto refused = admin_refusal(call, admin)) return *refused;
  const std::string ara = lower_ascii(text_member(call.body, "ara").value_or(""));
  if (ara.size() > MAX_SEARCH_BYTES) return bad_request();
  const std::uint64_t sayfa = count_member(call.body, "sayfa").value_or(0);
  auto all = accounts_.summaries();
  std::erase_if(all, [&](const AccountBook::Summary& a) {
    return !ara.empty() && lower_ascii(a.ad).find(ara) == std::string::npos &&
           a.eposta.find(ara) == std::string::npos;
  });
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.id > b.id; });
  Json uyeler = Json::array();
  for (std::size_t i = sayfa * MEMBERS_PER_PAGE; i < all.size() && uyeler.size() < MEMBERS_PER_PAGE; ++i) {
    const auto& a = all[i];
    uyeler.push_back(Json{{"ad", a.ad},
                          {"bilgisayar", devices_.of_account(a.eposta).size()},
                          {"durum", !a.verified ? "dogrulanmadi" : a.askida ? "askida" : "aktif"},
                          {"eposta", a.eposta},
                          {"id", a.id},
                          {"olusturma", a.olusturma},
                          {"son_giris", a.son_giris},
                          {"yonetici", admins_.is_admin(a.eposta)}});
  }
  return SupportReply{200, Json{{"sayfa", sayfa},
                                {"sayfa_boyu", MEMBERS_PER_PAGE},
                                {"toplam", all.size()},
                                {"uyeler", std::move(uyeler)}}};
}

// POST "/yonetim/durum" {"uye_id", "durum": "askida" | "aktif"} -> {}. A suspended member is
// signed out everywhere and their open connections end.
SupportReply SupportServer::admin_member_state(Call& call) {
  std::string admin;
  if (auto refused = admin_refusal(call, admin)) return *refused;
  const auto id = count_member(call.body, "uye_id");
  const auto durum = text_member(call.body, "durum");
  if (!id || (durum != std::string("askida") && durum != std::string("aktif"))) return bad_request();
  const bool askida = *durum == "askida";
  std::optional<AccountBook::Summary> member;
  for (const auto& a : accounts_.summaries())
    if (a.id == *id) member = a;
  if (!member) return error_reply(404, "Üye bulunamadı.");
  if (!member->verified) return error_reply(409, "Doğrulanmamış bir üyenin durumu değiştirilemez.");
  if (askida && admins_.is_admin(member->eposta))
    return error_reply(403, "Yöneticiler askıya alınamaz.");
  accounts_.set_suspended(*id, askida);
  if (askida) {
    end_sessions_where([&](const SessionFacts& s) { return s.baglanan == member->eposta; },
                       "askiya-alindi", call.now);
  }
  admins_.log_event(wall_seconds(), askida ? "Askıya alındı" : "Etkinleştirildi",
                    "(" + admin + ")", member->eposta, *id);
  return SupportReply{};
}

// POST "/yonetim/olaylar" {} or {"uye_id"} -> {"olaylar"}.
SupportReply SupportServer::admin_events(Call& call) {
  std::string admin;
  if (auto refused = admin_refusal(call, admin)) return *refused;
  std::optional<std::uint64_t> uye_id;
  if (call.body.contains("uye_id")) {
    uye_id = count_member(call.body, "uye_id");
    if (!uye_id) return bad_request();
  }
  return SupportReply{200, admins_.events(uye_id)};
}

// GET "/saglik" -> {}: reachability only.
SupportReply SupportServer::health(Call&) { return SupportReply{}; }

}  // namespace bz::testing
