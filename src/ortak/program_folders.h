#pragma once
// The program's own fixed folders. On this platform the user's application data lives under
// $XDG_CONFIG_HOME, machine-wide data under /var/lib and the installed program under /opt.
// Tests move the roots somewhere private with set_folder_roots.

#include <filesystem>

namespace bz {

struct FolderRoots {
  std::filesystem::path config_home;    // the user's application data ($XDG_CONFIG_HOME)
  std::filesystem::path program_data;   // machine-wide data (/var/lib)
  std::filesystem::path program_files;  // installed programs (/opt)
};

// From the environment: XDG_CONFIG_HOME when absolute, else HOME (or the account's home folder)
// joined with ".config", else empty (unknown); "/var/lib"; "/opt".
FolderRoots default_folder_roots();

// The roots in force: the defaults, or what set_folder_roots put in their place.
FolderRoots folder_roots();
// Replaces the roots for the whole process. For tests and test tools; thread-safe.
void set_folder_roots(FolderRoots roots);

// The user's application data: config_home / "Brisundal Duzu"; empty when config_home is
// unknown (callers refuse then, rather than fall back to a folder others can write).
std::filesystem::path app_data_folder();
// Machine-wide data root (program_data itself).
std::filesystem::path program_data_folder();
// program_files / "Brisundal Duzu Vurire".
std::filesystem::path program_folder();
// program_folder() / "BrisundalZuza": the executable the service runs.
std::filesystem::path service_exe_path();
// Beside it, the self-update's new executable and the one it set aside.
std::filesystem::path service_exe_new_path();  // "BrisundalZuza.yeni"
std::filesystem::path service_exe_old_path();  // "BrisundalZuza.eski"
// program_data / "Brisundal Duzu Vurire": the machine's device record.
std::filesystem::path machine_data_folder();
// program_data / "Brisundal Duzu": the agent's status file.
std::filesystem::path status_folder();
// program_data / "Brisundal-Duzu-Yazdir": print jobs on their way to the technician (no blanks,
// since the virtual printer's device path may hold none).
std::filesystem::path print_folder();

}  // namespace bz
