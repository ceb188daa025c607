#include "support/support_accounts.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "ortak/utf8.h"
#include "support/support_secrets.h"

namespace bz::testing {
namespace {

constexpr std::size_t MAX_NAME_CHARS = 60;
constexpr std::size_t MAX_MAIL_BYTES = 254;
constexpr std::size_t MIN_PASSWORD_CHARS = 10;
constexpr std::size_t MAX_PASSWORD_BYTES = 200;
constexpr std::size_t MAX_DEVICE_KEY_BYTES = 128;
constexpr std::size_t MAX_DEVICE_NAME_CHARS = 60;
constexpr std::size_t MAX_NOTE_CHARS = 500;
constexpr std::size_t MAX_DEVICES = 50;
constexpr std::size_t MAX_CONNECTIONS = 100;  // per account; the oldest go first
constexpr std::size_t MAX_HISTORY_SHOWN = 20;

SupportReply signed_out() { return error_reply(401, "Oturumunuz kapandı. Yeniden giriş yapın."); }
SupportReply wrong_code() { return error_reply(403, "Kod yanlış ya da süresi dolmuş."); }

std::optional<std::string> mail_address(const Json& body) {
  const auto raw = text_member(body, "eposta");
  if (!raw) return std::nullopt;
  return normalised_mail(*raw);
}

bool usable_device_key(const std::optional<std::string>& key) {
  return key && !key->empty() && key->size() <= MAX_DEVICE_KEY_BYTES;
}

// The fields of a step that proves a mailed code from a device; nothing when one is missing.
struct CodeStep {
  std::string eposta, kod, parola, cihaz, cihaz_ad;
};

std::optional<CodeStep> code_step(const Json& body) {
  auto eposta = mail_address(body);
  auto kod = text_member(body, "kod");
  auto parola = text_member(body, "parola");
  auto cihaz = text_member(body, "cihaz");
  if (!eposta || !kod || !parola || !usable_device_key(cihaz)) return std::nullopt;
  return CodeStep{std::move(*eposta), std::move(*kod), std::move(*parola), std::move(*cihaz),
                  text_member(body, "cihaz_ad").value_or("")};
}

bool strong_password(std::string_view parola) {
  if (parola.size() > MAX_PASSWORD_BYTES || !utf8::is_valid(parola) ||
      utf8::count_chars(parola) < MIN_PASSWORD_CHARS) {
    return false;
  }
  const bool letter = std::any_of(parola.begin(), parola.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
  });
  const bool digit = std::any_of(parola.begin(), parola.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
  return letter && digit;
}

bool has_control_chars(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; });
}

std::int64_t wall_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             AccountBook::WallClock::now().time_since_epoch())
      .count();
}

// "Bearer " is stripped by the caller; here a token is any non-empty text.
std::string token_digest(std::string_view token) { return secret_digest(token); }

}  // namespace

std::optional<std::string> normalised_mail(std::string_view raw) {
  std::string mail(utf8::trim_white_space(raw));
  if (mail.empty() || mail.size() > MAX_MAIL_BYTES || !utf8::is_valid(mail)) return std::nullopt;
  for (char& c : mail) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const auto at = mail.find('@');
  if (at == 0 || at == std::string::npos || mail.find('@', at + 1) != std::string::npos) {
    return std::nullopt;
  }
  const auto dot = mail.find('.', at + 2);
  if (dot == std::string::npos || dot + 1 == mail.size()) return std::nullopt;
  return mail;
}

AccountBook::AccountBook(AccountOptions options, std::function<void(const SentMail&)> on_mail)
    : options_(options), on_mail_(std::move(on_mail)) {}

AccountBook::Account* AccountBook::account_for(std::string_view token) {
  if (token.empty()) return nullptr;
  const auto it = tokens_.find(token_digest(token));
  if (it == tokens_.end()) return nullptr;
  const auto account = accounts_.find(it->second.eposta);
  return account == accounts_.end() ? nullptr : &account->second;
}

const AccountBook::Account* AccountBook::account_for(std::string_view token) const {
  return const_cast<AccountBook*>(this)->account_for(token);
}

std::string AccountBook::mail_code(Account& account, std::optional<Code>& slot,
                                   std::string_view amac, SteadyClock::time_point now,
                                   std::string device_digest) {
  const std::string kod = random_mail_code();
  slot = Code{secret_digest(kod), now + options_.code_lifetime, 0, std::move(device_digest)};
  SentMail mail{account.eposta, std::string(amac), kod};
  if (on_mail_) on_mail_(mail);
  mails_.push_back(std::move(mail));
  return kod;
}

bool AccountBook::take_code(std::optional<Code>& slot, std::string_view kod,
                            SteadyClock::time_point now, std::string_view device_digest) {
  if (!slot) return false;
  if (now >= slot->expires || slot->device_digest != device_digest) return false;
  const bool match = kod.size() == 6 && equal_secrets(secret_digest(kod), slot->digest);
  if (match) {
    slot.reset();
    return true;
  }
  // Guessing ends after a few tries: the code is gone and a new one must be asked for.
  if (++slot->attempts >= options_.max_code_attempts) slot.reset();
  return false;
}

bool AccountBook::password_matches(const Account& account, std::string_view parola) const {
  return equal_secrets(secret_digest(account.password_salt + std::string(parola)),
                       account.password_digest);
}

void AccountBook::set_password(Account& account, std::string_view parola) {
  account.password_salt = random_key();
  account.password_digest = secret_digest(account.password_salt + std::string(parola));
}

AccountBook::Device& AccountBook::trust_device(Account& account, std::string_view device_key,
                                               std::string_view ad) {
  const std::string digest = secret_digest(device_key);
  std::string name(utf8::cut_chars(utf8::sanitize(ad), MAX_DEVICE_NAME_CHARS));
  std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; });
  const std::int64_t now = wall_seconds();
  for (Device& device : account.devices) {
    if (device.key_digest == digest) {
      if (!name.empty()) device.ad = name;
      device.son = now;
      return device;
    }
  }
  if (account.devices.size() >= MAX_DEVICES) account.devices.erase(account.devices.begin());
  account.devices.push_back(Device{account.next_device_no++, digest, name, now, now});
  return account.devices.back();
}

SupportReply AccountBook::issue_token(Account& account, const Device& device) {
  const std::string token = random_key();
  tokens_[token_digest(token)] = Token{account.eposta, device.no};
  account.son_giris = wall_seconds();
  return SupportReply{200,
                      Json{{"ad", account.ad}, {"anahtar", token}, {"eposta", account.eposta}}};
}

void AccountBook::revoke_where(const std::function<bool(const Token&)>& pred) {
  for (auto it = tokens_.begin(); it != tokens_.end();) {
    if (pred(it->second)) {
      revoked_.insert(it->first);
      it = tokens_.erase(it);
    } else {
      ++it;
    }
  }
}

// POST "/kayit" {"eposta", "ad", "parola"} -> {}: the account waits for its e-mail code. An
// address that is not yet confirmed may register again (a new code replaces the old one).
SupportReply AccountBook::register_account(const Json& body, SteadyClock::time_point now) {
  const auto eposta = mail_address(body);
  if (!eposta) return error_reply(400, "Geçerli bir e-posta adresi yazın.");
  const auto ad_raw = text_member(body, "ad");
  const std::string ad(utf8::trim_white_space(ad_raw.value_or("")));
  if (ad.empty() || !utf8::is_valid(ad) || has_control_chars(ad) ||
      utf8::count_chars(ad) > MAX_NAME_CHARS) {
    return error_reply(400, "Adınızı yazın (en çok 60 karakter).");
  }
  const auto parola = text_member(body, "parola");
  if (!parola || !strong_password(*parola)) {
    return error_reply(400, "Parola en az 10 karakter olmalı; harf ve rakam içermeli.");
  }
  if (const auto it = accounts_.find(*eposta); it != accounts_.end() && it->second.verified) {
    return error_reply(409, "Bu e-postayla kayıtlı bir hesap var.");
  }
  Account& account = accounts_[*eposta];
  account = Account{};
  account.id = next_account_id_++;
  account.eposta = *eposta;
  account.ad = ad;
  account.olusturma = wall_seconds();
  set_password(account, *parola);
  mail_code(account, account.registration_code, "kayit", now);
  return SupportReply{};
}

// POST "/kayit/dogrula" {"eposta", "kod", "parola", "cihaz", "cihaz_ad"} -> {}: the account is
// confirmed and the device it was made on is trusted, so the sign-in that follows needs no code.
SupportReply AccountBook::verify_registration(const Json& body, SteadyClock::time_point now) {
  const auto step = code_step(body);
  if (!step) return bad_request();
  const auto it = accounts_.find(step->eposta);
  if (it == accounts_.end() || it->second.verified) return wrong_code();
  Account& account = it->second;
  if (!take_code(account.registration_code, step->kod, now)) return wrong_code();
  if (!password_matches(account, step->parola)) {
    return error_reply(403, "E-posta veya parola yanlış.");
  }
  account.verified = true;
  trust_device(account, step->cihaz, step->cihaz_ad);
  return SupportReply{};
}

// POST "/giris" {"eposta", "parola", "cihaz", "cihaz_ad", "kod"?} -> {"anahtar", "ad", "eposta"},
// or {"kod_gerekli": true} (and a mailed code) for a device the account does not trust yet.
SupportReply AccountBook::sign_in(const Json& body, SteadyClock::time_point now) {
  const auto eposta = mail_address(body);
  const auto parola = text_member(body, "parola");
  const auto cihaz = text_member(body, "cihaz");
  if (!parola || !usable_device_key(cihaz)) return bad_request();
  const auto it = eposta ? accounts_.find(*eposta) : accounts_.end();
  if (it == accounts_.end() || !password_matches(it->second, *parola)) {
    return error_reply(403, "E-posta veya parola yanlış.");
  }
  Account& account = it->second;
  if (!account.verified) return error_reply(403, "E-posta adresiniz henüz doğrulanmadı.");
  if (account.askida) return error_reply(403, "Hesabınız askıya alındı.");
  const std::string device_digest = secret_digest(*cihaz);
  const std::string cihaz_ad = text_member(body, "cihaz_ad").value_or("");
  const bool trusted = std::any_of(account.devices.begin(), account.devices.end(),
                                   [&](const Device& d) { return d.key_digest == device_digest; });
  if (!trusted) {
    const auto kod = text_member(body, "kod");
    if (!kod || kod->empty()) {
      mail_code(account, account.sign_in_code, "giris", now, device_digest);
      return SupportReply{200, Json{{"kod_gerekli", true}}};
    }
    if (!take_code(account.sign_in_code, *kod, now, device_digest)) return wrong_code();
  }
  return issue_token(account, trust_device(account, *cihaz, cihaz_ad));
}

// POST "/parola/kod" {"eposta"} -> {} whether or not the account exists, so addresses cannot be
// probed; a confirmed account gets a code.
SupportReply AccountBook::send_reset_code(const Json& body, SteadyClock::time_point now) {
  const auto eposta = mail_address(body);
  if (!eposta) return error_reply(400, "Geçerli bir e-posta adresi yazın.");
  if (const auto it = accounts_.find(*eposta); it != accounts_.end() && it->second.verified) {
    mail_code(it->second, it->second.reset_code, "parola", now);
  }
  return SupportReply{};
}

// POST "/parola/yenile" {"eposta", "kod", "parola", "cihaz", "cihaz_ad"} -> signs in like
// "/giris". Every other session of the account ends.
SupportReply AccountBook::reset_password(const Json& body, SteadyClock::time_point now) {
  const auto step = code_step(body);
  if (!step) return bad_request();
  const auto it = accounts_.find(step->eposta);
  if (it == accounts_.end() || !it->second.verified) return wrong_code();
  Account& account = it->second;
  if (!strong_password(step->parola)) {
    return error_reply(400, "Parola en az 10 karakter olmalı; harf ve rakam içermeli.");
  }
  if (!take_code(account.reset_code, step->kod, now)) return wrong_code();
  set_password(account, step->parola);
  revoke_where([&](const Token& t) { return t.eposta == account.eposta; });
  return issue_token(account, trust_device(account, step->cihaz, step->cihaz_ad));
}

// GET "/ben" -> {"ad", "eposta"}.
SupportReply AccountBook::me(std::string_view token) const {
  const Account* account = account_for(token);
  if (!account) return signed_out();
  return SupportReply{200, Json{{"ad", account->ad}, {"eposta", account->eposta}}};
}

// POST "/guvenilir" {"cihaz"} -> {"cihazlar": [{"no", "ad", "eklenme", "son", "bu"}]}, "bu" true
// for the device that asks.
SupportReply AccountBook::trusted_devices(std::string_view token, const Json& body) const {
  const Account* account = account_for(token);
  if (!account) return signed_out();
  const std::string asking = secret_digest(text_member(body, "cihaz").value_or(""));
  Json list = Json::array();
  for (const Device& d : account->devices) {
    list.push_back(Json{{"ad", d.ad},
                        {"bu", d.key_digest == asking},
                        {"eklenme", d.eklenme},
                        {"no", d.no},
                        {"son", d.son}});
  }
  return SupportReply{200, Json{{"cihazlar", std::move(list)}}};
}

// POST "/guvenilir/kaldir" {"no"} -> {}: the device is no longer trusted and its sessions end.
SupportReply AccountBook::remove_trusted_device(std::string_view token, const Json& body) {
  Account* account = account_for(token);
  if (!account) return signed_out();
  const auto no = body.find("no");
  if (no == body.end() || !no->is_number_integer()) return bad_request();
  const std::int64_t wanted = no->get<std::int64_t>();
  const auto it = std::find_if(account->devices.begin(), account->devices.end(),
                               [&](const Device& d) { return d.no == wanted; });
  if (it == account->devices.end()) return error_reply(404, "Cihaz bulunamadı.");
  account->devices.erase(it);
  const std::string eposta = account->eposta;
  revoke_where([&](const Token& t) { return t.eposta == eposta && t.device_no == wanted; });
  return SupportReply{};
}

// POST "/cikis" {} -> {}: this token ends.
SupportReply AccountBook::sign_out(std::string_view token) {
  if (!account_for(token)) return signed_out();
  const std::string digest = token_digest(token);
  tokens_.erase(digest);
  revoked_.insert(digest);
  return SupportReply{};
}

// POST "/hesap/sil" {"parola"} -> {}: the account and all its sessions end.
SupportReply AccountBook::delete_account(std::string_view token, const Json& body) {
  Account* account = account_for(token);
  if (!account) return signed_out();
  const auto parola = text_member(body, "parola");
  if (!parola || !password_matches(*account, *parola)) return error_reply(403, "Parola yanlış.");
  const std::string eposta = account->eposta;
  revoke_where([&](const Token& t) { return t.eposta == eposta; });
  accounts_.erase(eposta);
  return SupportReply{};
}

// GET "/gecmis" -> {"gecmis": [{"no", "tur", "ad", "kimlik", "durum", "zaman", "not",
// "not_yazilir"}]}, newest first.
SupportReply AccountBook::history(std::string_view token) const {
  const Account* account = account_for(token);
  if (!account) return signed_out();
  const std::int64_t now = wall_seconds();
  Json list = Json::array();
  for (auto it = account->connections.rbegin();
       it != account->connections.rend() && list.size() < MAX_HISTORY_SHOWN; ++it) {
    list.push_back(Json{{"ad", it->bilgisayar},
                        {"durum", it->durum},
                        {"kimlik", it->kimlik},
                        {"no", it->no},
                        {"not", it->not_},
                        {"not_yazilir", now - it->zaman < options_.note_window.count()},
                        {"tur", it->bilgisayar.empty() ? "kimlik" : "bilgisayar"},
                        {"zaman", it->zaman}});
  }
  return SupportReply{200, Json{{"gecmis", std::move(list)}}};
}

// POST "/gecmis/not" {"no", "not"} -> {}.
SupportReply AccountBook::write_note(std::string_view token, const Json& body) {
  Account* account = account_for(token);
  if (!account) return signed_out();
  const auto no = body.find("no");
  const auto note = text_member(body, "not");
  if (no == body.end() || !no->is_number_integer() || !note) return bad_request();
  const std::string text(utf8::trim_white_space(utf8::sanitize(*note)));
  if (utf8::count_chars(text) > MAX_NOTE_CHARS) return error_reply(400, "Not çok uzun.");
  const std::int64_t wanted = no->get<std::int64_t>();
  const auto it = std::find_if(account->connections.begin(), account->connections.end(),
                               [&](const Connection& c) { return c.no == wanted; });
  if (it == account->connections.end()) return error_reply(404, "Bağlantı bulunamadı.");
  if (wall_seconds() - it->zaman >= options_.note_window.count()) {
    return error_reply(403, "Bu bağlantının notu artık değiştirilemez.");
  }
  it->not_ = text;
  return SupportReply{};
}

// POST "/bilgisayarlarim/jeton" {} -> {"jeton"}: a one-time enrolment token for this account.
SupportReply AccountBook::enrolment_token(std::string_view token) const {
  if (!account_for(token)) return signed_out();
  return SupportReply{200, Json{{"jeton", random_key()}}};
}

bool AccountBook::revoked(std::string_view token) const {
  return !token.empty() && revoked_.contains(token_digest(token));
}

std::optional<Person> AccountBook::person(std::string_view token) const {
  const Account* account = account_for(token);
  if (!account) return std::nullopt;
  return Person{account->ad, account->eposta};
}

std::optional<HistoryRef> AccountBook::record_connection(std::string_view token,
                                                         std::string_view kimlik,
                                                         std::string_view durum,
                                                         std::string_view bilgisayar) {
  Account* account = account_for(token);
  if (!account) return std::nullopt;
  if (account->connections.size() >= MAX_CONNECTIONS) {
    account->connections.erase(account->connections.begin());
  }
  const std::int64_t no = account->next_connection_no++;
  account->connections.push_back(
      Connection{no, std::string(kimlik), std::string(durum), wall_seconds(), {},
                 std::string(bilgisayar)});
  return HistoryRef{account->eposta, account->id, no};
}

void AccountBook::update_connection(const HistoryRef& ref, std::string_view durum) {
  const auto account = accounts_.find(ref.eposta);
  if (account == accounts_.end() || account->second.id != ref.account_id) return;
  for (Connection& c : account->second.connections) {
    if (c.no == ref.no) c.durum = std::string(durum);
  }
}

void AccountBook::set_connection_note(const HistoryRef& ref, std::string_view note) {
  const auto account = accounts_.find(ref.eposta);
  if (account == accounts_.end() || account->second.id != ref.account_id) return;
  for (Connection& c : account->second.connections) {
    if (c.no == ref.no) c.not_ = std::string(note);
  }
}

namespace {

AccountBook::Summary summary_from(std::uint64_t id, const std::string& ad,
                                  const std::string& eposta, bool verified, bool askida,
                                  std::int64_t olusturma, std::int64_t son_giris) {
  return AccountBook::Summary{id, ad, eposta, verified, askida, olusturma, son_giris};
}

}  // namespace

std::vector<AccountBook::Summary> AccountBook::summaries() const {
  std::vector<Summary> out;
  for (const auto& [eposta, a] : accounts_)
    out.push_back(summary_from(a.id, a.ad, a.eposta, a.verified, a.askida, a.olusturma,
                               a.son_giris));
  return out;
}

std::optional<AccountBook::Summary> AccountBook::summary_of(std::string_view eposta) const {
  const auto it = accounts_.find(eposta);
  if (it == accounts_.end()) return std::nullopt;
  const Account& a = it->second;
  return summary_from(a.id, a.ad, a.eposta, a.verified, a.askida, a.olusturma, a.son_giris);
}

bool AccountBook::set_suspended(std::uint64_t id, bool askida) {
  for (auto& [eposta, account] : accounts_) {
    if (account.id != id) continue;
    account.askida = askida;
    if (askida) revoke_where([&](const Token& t) { return t.eposta == account.eposta; });
    return true;
  }
  return false;
}

std::string AccountBook::mail_code_to(std::string_view eposta, std::string_view amac) {
  const std::string kod = random_mail_code();
  SentMail mail{std::string(eposta), std::string(amac), kod};
  if (on_mail_) on_mail_(mail);
  mails_.push_back(std::move(mail));
  return kod;
}

}  // namespace bz::testing
