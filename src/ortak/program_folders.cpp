#include "ortak/program_folders.h"

#include <mutex>
#include <optional>

#include "ortak/user_folders.h"

namespace bz {
namespace {

std::mutex roots_mutex;
std::optional<FolderRoots> roots_override;

}  // namespace

FolderRoots default_folder_roots() {
  const auto base = own_user_folder_base();
  return FolderRoots{
      // Unknown stays empty: the user's data never moves to a shared temporary folder.
      .config_home = base ? base->config_home : std::filesystem::path(),
      .program_data = "/var/lib",
      .program_files = "/opt",
  };
}

FolderRoots folder_roots() {
  {
    const std::lock_guard lock(roots_mutex);
    if (roots_override) return *roots_override;
  }
  return default_folder_roots();
}

void set_folder_roots(FolderRoots roots) {
  const std::lock_guard lock(roots_mutex);
  roots_override = std::move(roots);
}

std::filesystem::path app_data_folder() {
  const std::filesystem::path config_home = folder_roots().config_home;
  if (config_home.empty()) return {};
  return config_home / "Brisundal Duzu";
}
std::filesystem::path program_data_folder() { return folder_roots().program_data; }
std::filesystem::path program_folder() {
  return folder_roots().program_files / "Brisundal Duzu Vurire";
}
std::filesystem::path service_exe_path() { return program_folder() / "BrisundalZuza"; }
std::filesystem::path service_exe_new_path() { return program_folder() / "BrisundalZuza.yeni"; }
std::filesystem::path service_exe_old_path() { return program_folder() / "BrisundalZuza.eski"; }
std::filesystem::path machine_data_folder() {
  return folder_roots().program_data / "Brisundal Duzu Vurire";
}
std::filesystem::path status_folder() { return folder_roots().program_data / "Brisundal Duzu"; }
std::filesystem::path print_folder() {
  // Without blanks: the printer's file device takes this path verbatim and refuses blanks.
  return folder_roots().program_data / "Brisundal-Duzu-Yazdir";
}

}  // namespace bz
