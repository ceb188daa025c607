#include "ev/dosya/file_line.h"

#include <utility>

namespace bz::dosya {

void FileLine::channel_opened(std::shared_ptr<kanal::DataChannel> channel) {
  *channel_.lock() = std::move(channel);
}

void FileLine::channel_ended(const std::shared_ptr<kanal::DataChannel>& channel) {
  auto slot = channel_.lock();
  if (*slot == channel) slot->reset();
}

std::shared_ptr<kanal::DataChannel> FileLine::current_channel() { return *channel_.lock(); }

void FileLine::answer_arrived(Json answer) {
  *answer_.lock() = std::move(answer);
  waits_.wake_all();
}

std::optional<Json> FileLine::take_answer() {
  std::optional<Json> answer;
  std::swap(answer, *answer_.lock());
  return answer;
}

bool FileLine::answer_waiting() { return answer_.lock()->has_value(); }

bool FileLine::begin_send() { return !send_running_.exchange(true); }

void FileLine::send_started(std::string_view file_name) {
  std::string text(file_name);
  text += " gönderiliyor…";
  report_(std::move(text), false);
}

void FileLine::send_progress(std::string text) { report_(std::move(text), false); }

void FileLine::end_send(std::string outcome) {
  send_running_.store(false);
  report_(std::move(outcome), true);
  waits_.wake_all();
}

}  // namespace bz::dosya
