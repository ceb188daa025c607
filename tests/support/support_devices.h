#pragma once
// The computers enrolled in accounts of the local support server: one-time enrolment tokens
// handed out to a signed-in technician ("/bilgisayarlarim/jeton"), enrolment with such a token
// ("/cihaz/kaydol"), and release by the computer itself ("/cihaz/birak"). Tokens and device keys
// are kept only as digests.
//
// Not thread-safe: SupportServer calls every member under its own mutex.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/support_types.h"

namespace bz::testing {

// One enrolled computer, as the tests see it.
struct EnrolledDevice {
  std::string kimlik;
  std::string ad;
  std::string eposta;  // the account's
  // What its device long-poll tells: online while a poll is held or was answered within
  // ONLINE_GRACE; the last poll's time and body; "baslangic", the time of the last poll of a
  // freshly started program (one without a help key), which changes when the program restarts.
  bool cevrimici = false;
  std::int64_t son_gorulme = 0;  // seconds since 1970, 0 before the first poll
  std::int64_t baslangic = 0;
  Json son_bekleme = Json::object();  // "ag", "donanim", "sistem", "surum", "vurire"
};

class DeviceBook final {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes TOKEN_LIFETIME{60};
  static constexpr std::size_t MAX_NAME_CHARS = 60;
  static constexpr std::chrono::seconds ONLINE_GRACE{60};

  // Remembers a token that "/bilgisayarlarim/jeton" gave the account.
  void remember_token(std::string_view jeton, std::string_view eposta, Clock::time_point now);

  SupportReply enrol(const Json& body, Clock::time_point now);  // /cihaz/kaydol {"ad","jeton"}
  SupportReply release(const Json& body);                       // /cihaz/birak {"anahtar"}
  SupportReply ask_help(const Json& body, std::int64_t now_s);  // /cihaz/yardim
  SupportReply help_state(const Json& body);                    // /cihaz/yardim/durum
  SupportReply cancel_help(const Json& body);                   // /cihaz/yardim/iptal

  // The start of a "/cihaz/bekle" {"anahtar", ...}: records the poll and answers the reply's
  // fixed part (a new "yardim_anahtari" when the program has none) and the device's ID, or the
  // refusal (401 for an unknown device key). end_poll() when the held request ends.
  struct PollStart {
    std::optional<SupportReply> refusal;
    std::string kimlik;
    Json reply = Json::object();
  };
  PollStart begin_poll(const Json& body, std::int64_t now_s, Clock::time_point now);
  void end_poll(std::string_view kimlik, Clock::time_point now);
  // Whether the device is still enrolled (a release during a held poll ends it with 401).
  bool enrolled(std::string_view kimlik) const;
  // The device of an account, for a technician's connection; nothing when the account has no
  // computer with that ID.
  std::optional<EnrolledDevice> device_of(std::string_view kimlik, std::string_view eposta,
                                          Clock::time_point now) const;

  // A new help key for the computer, as the device long-poll's reply hands it out; nothing for
  // an unknown ID.
  std::optional<std::string> issue_help_key(std::string_view kimlik);
  // Ends the computer's open help request as a technician's connection would ("baglanildi").
  bool answer_help(std::string_view kimlik);

  std::vector<EnrolledDevice> devices(Clock::time_point now = Clock::now()) const;

  struct HelpRequest {
    bool acik = false;
    std::int64_t no = 0;
    std::string ad;
    std::string metin;
    std::int64_t zaman = 0;
    std::string durum;  // how the last one ended: "baglanildi" or "kapatildi"
  };
  struct Device {
    std::string kimlik;
    std::string ad;
    std::string eposta;  // the owning account's
    std::string help_key_digest;
    HelpRequest help;
    int held_polls = 0;
    Clock::time_point last_poll{};
    std::int64_t son_gorulme = 0;
    std::int64_t baslangic = 0;
    Json son_bekleme = Json::object();
    std::int64_t sira = 0;  // enrolment order
    // What the owner keeps in the list ("/bilgisayarlarim/...").
    std::string grup;
    std::string not_;
    std::int64_t eklenme = 0;       // unix seconds
    std::int64_t son_baglanti = 0;  // unix seconds of the last connection, 0 = none
  };

  // The enrolled computer with the ID; null when there is none.
  Device* find(std::string_view kimlik);
  // The computers of an account, in enrolment order.
  std::vector<Device*> of_account(std::string_view eposta);
  std::vector<const Device*> all() const;
  // The computer leaves its account's list; false when there is none.
  bool remove(std::string_view kimlik);
  // Closes the computer's open help request as the owner's "Kapat" does ("kapatildi").
  bool close_help(std::string_view kimlik);
  // What its device long-poll tells of the computer now.
  EnrolledDevice view(const Device& device, Clock::time_point now) const;

 private:
  struct Token {
    std::string eposta;
    Clock::time_point expires;
  };
  Device* by_help_key(const Json& body);
  static Json help_json(const HelpRequest& help);
  std::map<std::string, Token, std::less<>> tokens_;    // by token digest
  std::map<std::string, Device, std::less<>> devices_;  // by device key digest
  std::int64_t next_help_no_ = 1;
  std::int64_t next_order_ = 0;
};

}  // namespace bz::testing
