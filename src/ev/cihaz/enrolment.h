#pragma once
// Enrolment of this computer in an account ("/cihaz/kaydol"), its release ("/cihaz/birak") and
// the device status shown to the user. Blocking (HTTPS and files): the command bridge runs these
// on the blocking pool.

#include <optional>
#include <string>
#include <string_view>

#include "ortak/result.h"

namespace bz::cihaz {

struct DeviceStatus {
  bool kayitli = false;  // a device record was loaded
  std::string kimlik;
  std::string ad;
  bool erisim = false;  // unattended access is on
  bool cevrimici = false;
  std::string hata;
  bool operator==(const DeviceStatus&) const = default;
};

inline constexpr std::string_view TEXT_ENROL_UNREACHABLE = "Sunucuya ula\u015f\u0131lamad\u0131.";
inline constexpr std::string_view TEXT_ENROL_INVALID_REPLY = "Sunucu yan\u0131t\u0131 ge\u00e7ersiz.";
inline constexpr std::string_view TEXT_RELEASE_NOT_TOLD =
    "Bilgisayar buradan kald\u0131r\u0131ld\u0131 ama sunucuya bildirilemedi; hesab\u0131n\u0131zdaki "
    "listeden de kald\u0131r\u0131n.";
inline constexpr int ENROL_TIMEOUT_S = 20;
inline constexpr int RELEASE_TIMEOUT_S = 15;

// The name sent at enrolment: `ad` without Unicode white space at both ends, else
// `computer_name` when it is set and not empty, else "Bilgisayarım"; then only characters from
// U+0020 up, outside U+007F..U+009F and none of < > " ' ` \, at most 60 of them.
std::string enrolment_name(std::string_view ad, const std::optional<std::string>& computer_name);

// Posts {"ad","jeton"}, stores the returned record, switches unattended access on and answers
// the new status; or the server's "hata", TEXT_ENROL_UNREACHABLE, TEXT_ENROL_INVALID_REPLY or
// the record's save failure (access and state then unchanged).
Result<DeviceStatus> register_device(std::string_view jeton, std::string_view ad,
                                     const std::optional<std::string>& computer_name);

// Tells the server (when there is a record) and forgets the computer here: the help key, the
// record and the autostart entry; the device state goes back to its defaults. The computer is
// forgotten here even when the server cannot be told, so unattended access ends either way;
// the failure is then reported (TEXT_RELEASE_NOT_TOLD), as is a record that could not be
// deleted (TEXT_NOT_DELETED; access is then switched off as well).
Result<void> release_device();

DeviceStatus device_status();
// {"kayitli","kimlik","ad","erisim","cevrimici","hata"} in that order, compact.
std::string device_status_json(const DeviceStatus& status);

}  // namespace bz::cihaz
