#include "ev/ses/pulse_error.h"

#include <pulse/def.h>
#include <pulse/error.h>

#include <cstdio>

namespace bz::ses {

std::string pulse_error_text(int code) {
  if (code == PA_ERR_NOENTITY || code == PA_ERR_CONNECTIONREFUSED) return "ses aygıtı yok";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(code));
  const char* text = pa_strerror(code);
  if (!text || !*text) return hex;
  return std::string(text) + " (" + hex + ")";
}

}  // namespace bz::ses
