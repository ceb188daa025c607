#pragma once
// The printer's CUPS backend program (print_backend_main.cpp), built beside this program and
// carried inside it, so that the installation can put it in CUPS's backend folder without a
// second file to ship.

#include <cstdint>
#include <span>

namespace bz::yazici {

std::span<const std::uint8_t> printer_backend_program();

}  // namespace bz::yazici
