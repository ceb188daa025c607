#pragma once
// This computer's device record, the unattended-access switch and the autostart entry.
//
// The record ("cihaz.dat") identifies an enrolled computer to the support server. It lives in the
// data folder: the user's own ($XDG_CONFIG_HOME/Brisundal Duzu) in the windowed application, the
// machine's (/var/lib/Brisundal Duzu Vurire) under machine_mode. It is sealed with AES-256-GCM
// under a random key kept beside it in a file only its owner may read, so the record opens only
// for the user (or root) that wrote it.
//
// Every file is reached through a descriptor of the data folder that was opened without
// following a link and checked: owned by this process's user, writable by nobody else, in a
// parent that others cannot write to. A folder that fails the checks holds no record and keeps
// unattended access off.
//
// Blocking; callable from any thread. No lock: each save replaces the whole file by a rename.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ortak/result.h"

namespace bz::cihaz {

struct DeviceRecord {
  std::string kimlik;   // device ID from the server (9 bytes when written by enrolment)
  std::string ad;       // the name shown in the account
  std::string anahtar;  // the device key of every device request (a secret)
  bool operator==(const DeviceRecord&) const = default;
};

inline constexpr std::string_view RECORD_FILE = "cihaz.dat";
inline constexpr std::string_view ACCESS_MARKER_FILE = "cihaz-erisim-kapali";
inline constexpr std::string_view RECORD_KEY_FILE = "cihaz-koruma.anahtar";

inline constexpr std::string_view TEXT_NOT_SEALED = "Kay\u0131t \u015fifrelenemedi.";
inline constexpr std::string_view TEXT_NO_FOLDER = "Kay\u0131t klas\u00f6r\u00fc a\u00e7\u0131lamad\u0131.";
inline constexpr std::string_view TEXT_NOT_WRITTEN = "Kay\u0131t yaz\u0131lamad\u0131.";
inline constexpr std::string_view TEXT_NOT_DELETED = "Kay\u0131t silinemedi.";
inline constexpr std::string_view TEXT_ACCESS_NOT_CLOSED =
    "Uzaktan eri\u015fim kapat\u0131lamad\u0131.";
inline constexpr std::string_view TEXT_ACCESS_NOT_OPENED =
    "Uzaktan eri\u015fim a\u00e7\u0131lamad\u0131.";

// {"kimlik","ad","anahtar"} in that order, compact.
std::string device_record_to_json(const DeviceRecord& record);
// An object with exactly these three string members in any order (other members skipped, a
// member given twice refused), or an array of three strings in field order.
Result<DeviceRecord> device_record_from_json(std::string_view text);

// The data folder of this process: the machine's under machine_mode, else the user's. Fails
// when the user's configuration folder is unknown: the record is never kept in a shared
// temporary folder instead.
Result<std::filesystem::path> data_folder();

// Nothing for any failure: missing, unreadable, sealed for someone else, corrupt, or a data
// folder that fails its checks.
std::optional<DeviceRecord> load_device_record();
// TEXT_NOT_SEALED, TEXT_NO_FOLDER or TEXT_NOT_WRITTEN; the previous record stays intact on
// failure. Each save writes a temporary file of its own, so saves at the same moment never mix.
Result<void> save_device_record(const DeviceRecord& record);
// Deletes the record (a missing one is no failure) and switches the autostart entry off.
// TEXT_NOT_DELETED when a record is still there afterwards.
Result<void> remove_user_device_record();

// Unattended access is open exactly when the data folder can be trusted and the marker is known
// to be absent; a marker that cannot be examined counts as present (access off).
bool device_access_open();
// Deletes (open) or writes (closed) the marker, then sets the autostart entry (on only when
// opening with a record) and, when closing, marks the device offline. A marker that could not
// be written (TEXT_ACCESS_NOT_CLOSED) or removed (TEXT_ACCESS_NOT_OPENED) is reported; access
// then stays off.
Result<void> set_device_access(bool open);

}  // namespace bz::cihaz
