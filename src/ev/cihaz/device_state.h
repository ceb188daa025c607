#pragma once
// The process-wide state of the device connection and the help key, each under a mutex of its
// own and held only for a copy or a whole update.

#include <optional>
#include <string>

namespace bz::cihaz {

struct DeviceState {
  std::string hata;        // the last problem of the device connection, for the user
  bool cevrimici = false;  // the device long-poll's last request succeeded
};

DeviceState device_state();
void set_device_hata(std::string hata);
void set_device_online(bool cevrimici);
void reset_device_state();

// The help key of the last device long-poll reply; nothing at start and after the record was
// forgotten. A secret: never logged.
std::optional<std::string> help_key();
void set_help_key(std::optional<std::string> key);

}  // namespace bz::cihaz
