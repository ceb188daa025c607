#include "ev/yazici/printer_backend_program.h"

// The backend's executable, as the build made it, taken into this object file whole.
asm(".section .rodata\n"
    ".balign 16\n"
    ".type bz_printer_backend_start, @object\n"
    "bz_printer_backend_start:\n"
    ".incbin \"" BZ_PRINTER_BACKEND_FILE "\"\n"
    "bz_printer_backend_end:\n"
    ".previous\n");

extern "C" const std::uint8_t bz_printer_backend_start[];
extern "C" const std::uint8_t bz_printer_backend_end[];

namespace bz::yazici {

std::span<const std::uint8_t> printer_backend_program() {
  return {bz_printer_backend_start, bz_printer_backend_end};
}

}  // namespace bz::yazici
