#include "support/support_team.h"

#include <algorithm>

#include "ortak/utf8.h"
#include "support/support_accounts.h"
#include "support/support_types.h"

namespace bz::testing {
namespace {

constexpr std::size_t MAX_GROUPS = 50;

// "*" or an array of distinct group names (trimmed, at most 40 characters each; "" is the
// computers without a group); nothing for anything else or an empty array.
std::optional<Json> group_choice(const Json& body) {
  const auto it = body.find("gruplar");
  if (it == body.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>() == "*" ? std::optional<Json>(*it) : std::nullopt;
  if (!it->is_array() || it->empty() || it->size() > MAX_GROUPS) return std::nullopt;
  Json out = Json::array();
  for (const Json& g : *it) {
    if (!g.is_string()) return std::nullopt;
    const std::string name(utf8::trim_white_space(utf8::sanitize(g.get<std::string>())));
    if (utf8::count_chars(name) > MAX_GROUP_CHARS) return std::nullopt;
    if (std::find(out.begin(), out.end(), Json(name)) == out.end()) out.push_back(name);
  }
  return out;
}

const std::vector<TeamBook::Member>& no_members() {
  static const std::vector<TeamBook::Member> none;
  return none;
}

}  // namespace

const std::vector<TeamBook::Member>& TeamBook::members(std::string_view owner) const {
  const auto it = teams_.find(owner);
  return it == teams_.end() ? no_members() : it->second;
}

std::vector<std::string> TeamBook::teams_of(std::string_view eposta) const {
  std::vector<std::string> out;
  for (const auto& [owner, members] : teams_) {
    for (const Member& m : members)
      if (m.eposta == eposta) out.push_back(owner);
  }
  return out;
}

std::optional<Json> TeamBook::groups_of(std::string_view eposta, std::string_view owner) const {
  for (const Member& m : members(owner))
    if (m.eposta == eposta) return m.gruplar;
  return std::nullopt;
}

bool TeamBook::may_see(std::string_view eposta, std::string_view owner,
                       std::string_view grup) const {
  const auto groups = groups_of(eposta, owner);
  if (!groups) return false;
  if (groups->is_string()) return true;
  return std::find(groups->begin(), groups->end(), Json(std::string(grup))) != groups->end();
}

// POST "/ekip/ekle" | "/ekip/guncelle" {"eposta", "gruplar"} -> {}.
SupportReply TeamBook::put_member(std::string_view owner, const Json& body, bool adding) {
  const auto raw = text_member(body, "eposta");
  const auto eposta = raw ? normalised_mail(*raw) : std::nullopt;
  if (!eposta) return error_reply(400, "Geçerli bir e-posta adresi yazın.");
  const auto gruplar = group_choice(body);
  if (!gruplar) return error_reply(400, "En az bir grup seçin.");
  if (*eposta == owner) return error_reply(400, "Kendinizi ekibinize ekleyemezsiniz.");
  auto& team = teams_[std::string(owner)];
  const auto it = std::find_if(team.begin(), team.end(),
                               [&](const Member& m) { return m.eposta == *eposta; });
  if (adding) {
    if (it != team.end()) return error_reply(409, "Bu kişi zaten ekibinizde.");
    if (team.size() >= MAX_MEMBERS) return error_reply(403, "Ekip sınırına ulaşıldı.");
    team.push_back(Member{*eposta, *gruplar});
  } else {
    if (it == team.end()) return error_reply(404, "Bu kişi ekibinizde değil.");
    it->gruplar = *gruplar;
  }
  return SupportReply{};
}

// POST "/ekip/cikar" {"eposta"} -> {}.
SupportReply TeamBook::remove_member(std::string_view owner, const Json& body) {
  const auto raw = text_member(body, "eposta");
  const auto eposta = raw ? normalised_mail(*raw) : std::nullopt;
  if (!eposta) return bad_request();
  const auto team = teams_.find(owner);
  if (team == teams_.end() ||
      std::erase_if(team->second, [&](const Member& m) { return m.eposta == *eposta; }) == 0)
    return error_reply(404, "Bu kişi ekibinizde değil.");
  return SupportReply{};
}

// POST "/ekip/ayril" {"sahip_eposta"} -> {}.
SupportReply TeamBook::leave(std::string_view eposta, const Json& body) {
  const auto raw = text_member(body, "sahip_eposta");
  const auto owner = raw ? normalised_mail(*raw) : std::nullopt;
  if (!owner) return bad_request();
  const auto team = teams_.find(*owner);
  if (team == teams_.end() ||
      std::erase_if(team->second, [&](const Member& m) { return m.eposta == eposta; }) == 0)
    return error_reply(404, "Bu ekibin üyesi değilsiniz.");
  return SupportReply{};
}

std::int64_t TeamBook::log_connection(std::string_view sahip, std::string_view eposta,
                                      std::string_view kim, std::string_view bilgisayar,
                                      std::int64_t zaman) {
  if (log_.size() >= MAX_LOG) log_.erase(log_.begin());
  LogEntry e;
  e.no = next_no_++;
  e.sahip = sahip;
  e.eposta = eposta;
  e.kim = kim;
  e.bilgisayar = bilgisayar;
  e.durum = "bagli";
  e.zaman = zaman;
  log_.push_back(std::move(e));
  return log_.back().no;
}

TeamBook::LogEntry* TeamBook::entry(std::int64_t no) {
  for (LogEntry& e : log_)
    if (e.no == no) return &e;
  return nullptr;
}

void TeamBook::end_connection(std::int64_t no, std::string_view durum, std::int64_t bitis) {
  if (LogEntry* e = entry(no); e && e->bitis == 0) {
    e->durum = durum;
    e->bitis = std::max(bitis, e->zaman);
  }
}

void TeamBook::set_note(std::int64_t no, std::string_view note) {
  if (LogEntry* e = entry(no)) e->not_ = note;
}

// -> {"gecmis": [{"bilgisayar", "ben", "kim", "eposta", "zaman", "durum", "sure"?, "not"}]}
Json TeamBook::history_for(std::string_view eposta) const {
  Json list = Json::array();
  for (auto it = log_.rbegin(); it != log_.rend() && list.size() < LOG_SHOWN; ++it) {
    if (it->sahip != eposta && it->eposta != eposta) continue;
    Json line{{"ben", it->eposta == eposta},
              {"bilgisayar", it->bilgisayar},
              {"durum", it->durum},
              {"eposta", it->eposta},
              {"kim", it->kim},
              {"not", it->not_},
              {"zaman", it->zaman}};
    if (it->bitis != 0) line["sure"] = it->bitis - it->zaman;
    list.push_back(std::move(line));
  }
  return Json{{"gecmis", std::move(list)}};
}

std::size_t TeamBook::connections_since(std::int64_t since) const {
  return static_cast<std::size_t>(
      std::count_if(log_.begin(), log_.end(), [&](const LogEntry& e) { return e.zaman >= since; }));
}

}  // namespace bz::testing
