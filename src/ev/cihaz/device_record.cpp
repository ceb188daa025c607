#include "ev/cihaz/device_record.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "ev/cihaz/autostart.h"
#include "ev/cihaz/data_folder.h"
#include "ev/cihaz/device_state.h"
#include "ev/cihaz/record_protection.h"
#include "ortak/fd_io.h"
#include "ortak/json.h"
#include "ortak/json_writer.h"
#include "ortak/process_mode.h"
#include "ortak/program_folders.h"
#include "ortak/random_bytes.h"

namespace bz::cihaz {
namespace {

// A record is three short texts; anything much larger is not one.
constexpr off_t MAX_RECORD_FILE_BYTES = 64 * 1024;

struct Wiped {
  std::string text;
  ~Wiped() { OPENSSL_cleanse(text.data(), text.size()); }
};

std::optional<std::string> read_record_file(int folder_fd) {
  const std::string name(RECORD_FILE);
  UniqueFd fd(::openat(folder_fd, name.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_size > MAX_RECORD_FILE_BYTES) {
    return std::nullopt;
  }
  std::string content(static_cast<std::size_t>(info.st_size), '\0');
  if (!read_exact(fd.get(), content)) return std::nullopt;
  return content;
}

Result<DeviceRecord> device_record_from_array(const Json& value) {
  if (value.size() < 3) return fail("invalid length, expected struct Kayit with 3 elements");
  if (value.size() > 3) return fail("trailing elements, expected struct Kayit with 3 elements");
  for (const Json& item : value)
    if (!item.is_string()) return fail("invalid type, expected a string in struct Kayit");
  return DeviceRecord{value[0].get<std::string>(), value[1].get<std::string>(),
               value[2].get<std::string>()};
}

}  // namespace

std::string device_record_to_json(const DeviceRecord& record) {
  return JsonObjectWriter()
      .text("kimlik", record.kimlik)
      .text("ad", record.ad)
      .text("anahtar", record.anahtar)
      .finish();
}

Result<DeviceRecord> device_record_from_json(std::string_view text) {
  // The reader keeps the last of two equal keys; a record that names a field twice is refused, so
  // the members are counted while they are read.
  bool duplicate = false;
  std::set<std::string> top_keys;
  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && !top_keys.insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), watch);
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
  if (value.is_array()) return device_record_from_array(value);
  if (!value.is_object()) return fail("invalid type, expected struct Kayit");
  if (duplicate) return fail("duplicate field, expected struct Kayit");
  DeviceRecord record;
  for (const auto& [key, field] : {std::pair{"kimlik", &record.kimlik},
                                   std::pair{"ad", &record.ad},
                                   std::pair{"anahtar", &record.anahtar}}) {
    const auto it = value.find(key);
    if (it == value.end()) return fail(std::string("missing field `") + key + "`");
    if (!it->is_string()) return fail(std::string("invalid type of `") + key + "`, expected a string");
    *field = it->get<std::string>();
  }
  return record;
}

Result<std::filesystem::path> data_folder() {
  if (machine_mode()) return machine_data_folder();
  const std::filesystem::path folder = app_data_folder();
  if (folder.empty()) return fail(std::string(TEXT_NO_FOLDER));
  return folder;
}

std::optional<DeviceRecord> load_device_record() {
  const DataFolder folder = open_data_folder(false);
  if (folder.state != DataFolder::State::open) return std::nullopt;
  const auto sealed = read_record_file(folder.fd.get());
  if (!sealed) return std::nullopt;
  const auto plain = open_record(folder.fd.get(), *sealed);
  if (!plain) return std::nullopt;
  const Wiped wiped{*plain};
  auto record = device_record_from_json(wiped.text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

Result<void> save_device_record(const DeviceRecord& record) {
  const Wiped plain{device_record_to_json(record)};
  const DataFolder folder = open_data_folder(true);
  if (folder.state != DataFolder::State::open) return fail(std::string(TEXT_NO_FOLDER));
  const auto sealed = seal_record(folder.fd.get(), plain.text);
  if (!sealed) return fail(std::string(TEXT_NOT_SEALED));

  // A name of its own per save: two saves at the same moment never write into one file, and
  // each rename moves a complete record.
  const std::string temporary = std::string(RECORD_FILE) + ".yeni-" + random_hex(8);
  const std::string name(RECORD_FILE);
  UniqueFd fd(::openat(folder.fd.get(), temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(std::string(TEXT_NOT_WRITTEN));
  const bool written = write_all(fd.get(), *sealed) && ::fsync(fd.get()) == 0;
  fd.reset();
  if (!written ||
      ::renameat(folder.fd.get(), temporary.c_str(), folder.fd.get(), name.c_str()) != 0) {
    ::unlinkat(folder.fd.get(), temporary.c_str(), 0);
    return fail(std::string(TEXT_NOT_WRITTEN));
  }
  return {};
}

Result<void> remove_user_device_record() {
  Result<void> outcome;
  const DataFolder folder = open_data_folder(false);
  if (folder.state == DataFolder::State::untrusted) {
    outcome = fail(std::string(TEXT_NOT_DELETED));
  } else if (folder.state == DataFolder::State::open) {
    const std::string name(RECORD_FILE);
    if (::unlinkat(folder.fd.get(), name.c_str(), 0) != 0 && errno != ENOENT)
      outcome = fail(std::string(TEXT_NOT_DELETED));
  }
  set_autostart(false);
  return outcome;
}

bool device_access_open() {
  const DataFolder folder = open_data_folder(false);
  if (folder.state == DataFolder::State::missing) return true;
  if (folder.state != DataFolder::State::open) return false;
  const std::string marker(ACCESS_MARKER_FILE);
  struct stat info {};
  // Only a marker known to be absent opens access; one that cannot be examined keeps it closed.
  return ::fstatat(folder.fd.get(), marker.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENOENT;
}

Result<void> set_device_access(bool open) {
  const std::string marker(ACCESS_MARKER_FILE);
  if (open) {
    const DataFolder folder = open_data_folder(false);
    bool removed = folder.state == DataFolder::State::missing;
    if (folder.state == DataFolder::State::open)
      removed = ::unlinkat(folder.fd.get(), marker.c_str(), 0) == 0 || errno == ENOENT;
    set_autostart(removed && load_device_record().has_value());
    if (!removed) return fail(std::string(TEXT_ACCESS_NOT_OPENED));
    return {};
  }
  Result<void> outcome;
  const DataFolder folder = open_data_folder(true);
  if (folder.state != DataFolder::State::open) {
    outcome = fail(std::string(TEXT_ACCESS_NOT_CLOSED));
  } else {
    UniqueFd fd(::openat(folder.fd.get(), marker.c_str(),
                         O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat info {};
    // Whatever already stands under the marker's name (even a link) keeps access off as well.
    if (!fd.valid() &&
        ::fstatat(folder.fd.get(), marker.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      outcome = fail(std::string(TEXT_ACCESS_NOT_CLOSED));
  }
  set_autostart(false);
  set_device_online(false);
  return outcome;
}

}  // namespace bz::cihaz
