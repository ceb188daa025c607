#include <sys/stat.h>

#include <cstdlib>

#include "ortak/temp_folder.h"

namespace bz {

std::filesystem::path temp_folder() {
  for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') return value;
  }
  return "/tmp";
}

bool is_shared_folder(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  return (info.st_mode & S_IWOTH) != 0;
}

}  // namespace bz
