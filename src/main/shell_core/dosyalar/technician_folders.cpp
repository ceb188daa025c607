#include "main/shell_core/dosyalar/technician_folders.h"

#include <system_error>

#include "ortak/incoming_folder.h"
#include "ortak/user_folders.h"

namespace bz::app {

std::filesystem::path recordings_folder() {
  if (const auto base = own_user_folder_base()) {
    const auto videos = user_folder(UserFolder::videos, *base);
    std::error_code error;
    if (std::filesystem::is_directory(videos, error))
      return videos / std::string(INCOMING_FOLDER_NAME);
  }
  return incoming_folder_or_temp();
}

}  // namespace bz::app
