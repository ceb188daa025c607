#pragma once
// What the system audio thread tells about itself. The session implements it (its status
// record's "ses"). Called on the audio thread.

#include <string>

namespace bz::ses {

class SoundReport {
 public:
  virtual ~SoundReport() = default;
  // Why the thread ended ("durduruldu", "kanal kapandı" or the encoder's failure); once, last.
  virtual void sound_ended(std::string text) = 0;
};

}  // namespace bz::ses
