#pragma once
// The sending end of one input thread's channel, reached by two parties: the control channel
// posts the technician's payloads, and the connection asks the thread to let go of everything the
// technician holds once it takes the technician's link as lost. The let-go travels in the channel
// (LET_GO_OF_HELD), so the thread takes it after the payloads that came before it, on its own
// thread, and a press that comes after it is the technician's again.
//
// Threads: any; nothing here blocks.

#include <mutex>
#include <string>
#include <utility>

#include "ev/baglanti/held_input.h"
#include "ev/giris/input_injector.h"

namespace bz::giris {

class InputPost final : public baglanti::HeldInput {
 public:
  explicit InputPost(InputSender sender) : sender_(std::move(sender)) {}
  InputPost(const InputPost&) = delete;
  InputPost& operator=(const InputPost&) = delete;

  // False when the payload was dropped: the channel is full or has ended. An empty payload is
  // no input message and is dropped here, as the empty text is the let-go's.
  bool post(std::string payload);
  // Never lost to a full channel; nothing once the channel has ended.
  void let_go_of_held() override;
  // Ends the channel: the thread ends once it has taken what is buffered, and lets go of what is
  // still held. Later posts are dropped.
  void close();

 private:
  std::mutex mutex_;  // the sender's end is given up while another party may post
  InputSender sender_;
};

}  // namespace bz::giris
