#pragma once
// The pages and the icon compiled into the program (generated at build time from ui/ and
// src/main/assets/icons/).

#include <span>

#include "main/shell_core/app_config.h"

namespace bz::app {

std::span<const Asset> product_assets();
// One asset: the application icon as PNG.
std::span<const Asset> product_icon_assets();
std::span<const unsigned char> product_icon();

}  // namespace bz::app
