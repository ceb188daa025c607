#pragma once
// The computers enrolled in accounts of the local support server: one-time enrolment tokens
// handed out to a signed-in technician ("/bilgisayarlarim/jeton"), enrolment with such a token
// ("/cihaz/kaydol"), and release by the computer itself ("/cihaz/birak"). Tokens and device keys
// are kept only as digests.
//
// Not thread-safe: SupportServer calls every member under its own mutex.

#include <chrono>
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
};

class DeviceBook final {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes TOKEN_LIFETIME{60};
  static constexpr std::size_t MAX_NAME_CHARS = 60;

  // Remembers a token that "/bilgisayarlarim/jeton" gave the account.
  void remember_token(std::string_view jeton, std::string_view eposta, Clock::time_point now);

  SupportReply enrol(const Json& body, Clock::time_point now);  // /cihaz/kaydol {"ad","jeton"}
  SupportReply release(const Json& body);                       // /cihaz/birak {"anahtar"}

  std::vector<EnrolledDevice> devices() const;

 private:
  struct Token {
    std::string eposta;
    Clock::time_point expires;
  };
  struct Device {
    std::string kimlik;
    std::string ad;
    std::string eposta;
  };
  std::map<std::string, Token, std::less<>> tokens_;    // by token digest
  std::map<std::string, Device, std::less<>> devices_;  // by device key digest
};

}  // namespace bz::testing
