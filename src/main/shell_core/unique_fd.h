#pragma once
// The shell's name for the owned file descriptor of src/ortak.

#include "ortak/unique_fd.h"

namespace bz::app {
using UniqueFd = bz::UniqueFd;
}  // namespace bz::app
