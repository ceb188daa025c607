#include "ev/giris/input_post.h"

#include <utility>

namespace bz::giris {

bool InputPost::post(std::string payload) {
  if (payload.empty()) return false;
  std::lock_guard lock(mutex_);
  return sender_.try_send(std::move(payload));
}

void InputPost::let_go_of_held() {
  std::lock_guard lock(mutex_);
  (void)sender_.send_past_capacity(std::string(LET_GO_OF_HELD));
}

void InputPost::close() {
  std::lock_guard lock(mutex_);
  sender_.reset();
}

}  // namespace bz::giris
