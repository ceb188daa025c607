#pragma once
// Texts for PulseAudio's error codes, shared by the capture and the playback backends.

#include <string>

namespace bz::ses {

// "ses aygıtı yok" when there is no sound server or no such device; otherwise the library's
// text, a blank and the code in parentheses (0x and eight hexadecimal digits).
std::string pulse_error_text(int code);

}  // namespace bz::ses
