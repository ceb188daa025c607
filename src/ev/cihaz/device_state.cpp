#include "ev/cihaz/device_state.h"

#include <mutex>

namespace bz::cihaz {
namespace {

std::mutex state_mutex;
DeviceState state;

std::mutex help_key_mutex;
std::optional<std::string> help_key_slot;

}  // namespace

DeviceState device_state() {
  const std::lock_guard lock(state_mutex);
  return state;
}

void set_device_hata(std::string hata) {
  const std::lock_guard lock(state_mutex);
  state.hata = std::move(hata);
}

void set_device_online(bool cevrimici) {
  const std::lock_guard lock(state_mutex);
  state.cevrimici = cevrimici;
}

void reset_device_state() {
  const std::lock_guard lock(state_mutex);
  state = DeviceState{};
}

std::optional<std::string> help_key() {
  const std::lock_guard lock(help_key_mutex);
  return help_key_slot;
}

void set_help_key(std::optional<std::string> key) {
  const std::lock_guard lock(help_key_mutex);
  help_key_slot = std::move(key);
}

}  // namespace bz::cihaz
