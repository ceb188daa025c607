#pragma once
// The checked descriptor of the data folder through which every device file is reached.
// Internal to the device-record module.

#include <filesystem>

#include "ortak/unique_fd.h"

namespace bz::cihaz {

struct DataFolder {
  enum class State {
    open,       // fd is the folder, checked
    missing,    // it does not exist (and was not to be created)
    untrusted,  // a link, someone else's, writable by others, or in a parent others may write
  };
  State state = State::missing;
  UniqueFd fd;
};

// Opens the data folder. With `create`, a missing folder is made (with its parents) first.
// Rights that let others write are taken away when the folder is this user's; under
// machine_mode the folder is secured as root's first (a link in its place is removed).
DataFolder open_data_folder(bool create);

}  // namespace bz::cihaz
