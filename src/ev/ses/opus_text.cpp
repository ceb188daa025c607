#include "ev/ses/opus_text.h"

#include <opus/opus.h>

namespace bz::ses {

std::string opus_error_text(int code) {
  if (code > -1 || code < -7) code = -8;
  return opus_strerror(code);
}

}  // namespace bz::ses
