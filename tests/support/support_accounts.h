#pragma once
// The technicians' accounts of the local support server: registration confirmed by an e-mail
// code, sign-in (a device not seen before needs an e-mail code once and is then trusted),
// password reset by code, the trusted devices, sign-out, deletion, and the short history of the
// account's connections with a note per connection.
//
// No mail leaves the machine: every code is handed to the `on_mail` callback (the server prints it
// to its log) and kept for the test-only log route. Passwords, tokens and device keys are kept
// only as digests.
//
// Not thread-safe: SupportServer calls every member under its own mutex.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/support_types.h"

namespace bz::testing {

struct AccountOptions {
  std::chrono::milliseconds code_lifetime{std::chrono::minutes(10)};
  unsigned max_code_attempts = 5;
  // How long after a connection its note may still be written.
  std::chrono::seconds note_window{std::chrono::hours(24)};
};

// One code the server "mailed": its purpose is "kayit", "giris" or "parola".
struct SentMail {
  std::string eposta;
  std::string amac;
  std::string kod;
};

// Where a connection of an account is kept, so that its end state can be written later.
struct HistoryRef {
  std::string eposta;
  std::uint64_t account_id = 0;  // an account deleted and made again has another id
  std::int64_t no = 0;
};

// The address trimmed and lower-cased; nothing unless it looks like one (one "@", a dot in the
// domain, no blanks or control characters, at most 254 bytes).
std::optional<std::string> normalised_mail(std::string_view raw);

class AccountBook final {
 public:
  using SteadyClock = std::chrono::steady_clock;
  using WallClock = std::chrono::system_clock;

  explicit AccountBook(AccountOptions options = {},
                       std::function<void(const SentMail&)> on_mail = nullptr);

  // The routes. `token` is the bearer token of the request (empty when it carried none), `body`
  // its JSON object (empty for GET).
  SupportReply register_account(const Json& body, SteadyClock::time_point now);  // /kayit
  SupportReply verify_registration(const Json& body,
                                   SteadyClock::time_point now);                 // /kayit/dogrula
  SupportReply sign_in(const Json& body, SteadyClock::time_point now);           // /giris
  SupportReply send_reset_code(const Json& body, SteadyClock::time_point now);   // /parola/kod
  SupportReply reset_password(const Json& body, SteadyClock::time_point now);    // /parola/yenile
  SupportReply me(std::string_view token) const;                                 // /ben
  SupportReply trusted_devices(std::string_view token, const Json& body) const;  // /guvenilir
  SupportReply remove_trusted_device(std::string_view token,
                                     const Json& body);                   // /guvenilir/kaldir
  SupportReply sign_out(std::string_view token);                          // /cikis
  SupportReply delete_account(std::string_view token, const Json& body);  // /hesap/sil
  SupportReply history(std::string_view token) const;                     // /gecmis
  SupportReply write_note(std::string_view token, const Json& body);      // /gecmis/not
  SupportReply enrolment_token(std::string_view token) const;             // /bilgisayarlarim/jeton

  // For the session routes. A token that was issued and then revoked (sign-out, removed device,
  // password reset, deleted account) is refused; one never issued is no account's.
  bool revoked(std::string_view token) const;
  std::optional<Person> person(std::string_view token) const;
  // Records a connection by ID of the token's account; nothing when the token is no account's.
  // A connection to an enrolled computer names it (`bilgisayar`), one by ID leaves it empty.
  std::optional<HistoryRef> record_connection(std::string_view token, std::string_view kimlik,
                                              std::string_view durum,
                                              std::string_view bilgisayar = {});
  void update_connection(const HistoryRef& ref, std::string_view durum);
  // The connection's note, as the technician's remote view writes it ("/oturum/not").
  void set_connection_note(const HistoryRef& ref, std::string_view note);

  const std::vector<SentMail>& mails() const { return mails_; }

  // For the administration routes: every account as the panel lists it, a suspension that ends
  // the account's sessions and refuses its sign-in, and codes mailed for other purposes.
  struct Summary {
    std::uint64_t id = 0;
    std::string ad;
    std::string eposta;
    bool verified = false;
    bool askida = false;
    std::int64_t olusturma = 0;
    std::int64_t son_giris = 0;
  };
  std::vector<Summary> summaries() const;
  std::optional<Summary> summary_of(std::string_view eposta) const;
  // False when no account has the id.
  bool set_suspended(std::uint64_t id, bool askida);
  // Mails a 6-digit code for `amac` to the address; the code.
  std::string mail_code_to(std::string_view eposta, std::string_view amac);

 private:
  struct Code {
    std::string digest;
    SteadyClock::time_point expires;
    unsigned attempts = 0;
    std::string device_digest;  // a sign-in code holds only for the device that asked for it
  };
  struct Device {
    std::int64_t no = 0;
    std::string key_digest;
    std::string ad;
    std::int64_t eklenme = 0;
    std::int64_t son = 0;
  };
  struct Connection {
    std::int64_t no = 0;
    std::string kimlik;
    std::string durum;
    std::int64_t zaman = 0;
    std::string not_;
    std::string bilgisayar;
  };
  struct Account {
    std::uint64_t id = 0;
    std::string eposta;
    std::string ad;
    std::string password_salt;
    std::string password_digest;
    bool verified = false;
    bool askida = false;
    std::int64_t olusturma = 0;
    std::int64_t son_giris = 0;
    std::optional<Code> registration_code, sign_in_code, reset_code;
    std::vector<Device> devices;
    std::int64_t next_device_no = 1;
    std::vector<Connection> connections;  // oldest first
    std::int64_t next_connection_no = 1;
  };
  struct Token {
    std::string eposta;
    std::int64_t device_no = 0;
  };

  Account* account_for(std::string_view token);
  const Account* account_for(std::string_view token) const;
  std::string mail_code(Account& account, std::optional<Code>& slot, std::string_view amac,
                        SteadyClock::time_point now, std::string device_digest = {});
  // Checks and spends a code; false (and one attempt used) when it does not match.
  bool take_code(std::optional<Code>& slot, std::string_view kod, SteadyClock::time_point now,
                 std::string_view device_digest = {});
  Device& trust_device(Account& account, std::string_view device_key, std::string_view ad);
  SupportReply issue_token(Account& account, const Device& device);
  void revoke_where(const std::function<bool(const Token&)>& pred);
  bool password_matches(const Account& account, std::string_view parola) const;
  void set_password(Account& account, std::string_view parola);

  AccountOptions options_;
  std::function<void(const SentMail&)> on_mail_;
  std::map<std::string, Account, std::less<>> accounts_;  // by e-mail (lower case)
  std::map<std::string, Token, std::less<>> tokens_;      // by token digest
  std::set<std::string, std::less<>> revoked_;            // token digests
  std::vector<SentMail> mails_;
  std::uint64_t next_account_id_ = 1;
};

}  // namespace bz::testing
