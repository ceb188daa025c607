#pragma once
// Stand-ins for the control channel's tests: a "giris" channel that plays a fixed list of
// messages, and tools that record what the dispatcher asked of them.

#include <asio/awaitable.hpp>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ev/cizim/drawing_channel.h"
#include "ev/giris/input_injector.h"
#include "ev/mod/control_tools.h"
#include "ev/mod/peer_connection.h"

namespace bz::mod::testing {

// Delivers its messages in order, then its close, and records every text the host sends (also
// the ones it fails while `sends_fail` is set).
class ScriptedChannel final : public DataChannel {
 public:
  std::atomic<bool> sends_fail{false};

  explicit ScriptedChannel(std::vector<ChannelEvent> events, std::string label = "giris")
      : events_(std::make_move_iterator(events.begin()), std::make_move_iterator(events.end())),
        label_(std::move(label)) {}

  std::optional<std::string> label() const override { return label_; }
  asio::awaitable<Result<void>> send_text(std::string text) override {
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(std::move(text));
    }
    if (sends_fail.load()) co_return fail("kanal kapandı");
    co_return Result<void>{};
  }
  asio::awaitable<Result<void>> send_binary(std::vector<std::uint8_t>) override {
    co_return fail("ikili ileti beklenmiyordu");
  }
  asio::awaitable<ChannelEvent> next_event() override {
    ChannelEvent event;  // CLOSED once the list is played
    {
      std::lock_guard lock(mutex_);
      if (!events_.empty()) {
        event = std::move(events_.front());
        events_.pop_front();
      }
    }
    co_return event;
  }
  void close() override {}

  std::vector<std::string> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::deque<ChannelEvent> events_;
  std::vector<std::string> sent_;
  std::string label_;
};

inline ChannelEvent text_message(std::string data) {
  return ChannelEvent{ChannelEvent::Kind::TEXT, std::move(data)};
}
inline ChannelEvent binary_message(std::string data) {
  return ChannelEvent{ChannelEvent::Kind::BINARY, std::move(data)};
}

// What the dispatcher started and handed over.
struct ToolRecord {
  std::mutex mutex;
  std::vector<giris::InputReceiver> inputs;      // one per input thread started
  std::vector<cizim::DrawingReceiver> overlays;  // the overlays that keep running
  std::size_t overlay_starts = 0;
  bool overlays_end_at_once = false;  // each overlay thread ends at once (its receiver is dropped)
  std::vector<std::string> clipboard_texts;
  std::vector<std::vector<std::string>> file_lists;
  std::vector<std::vector<std::string>> processes;
  bool clipboard_work_throws = false;  // the clipboard's blocking work itself fails
};

// Tools that record into `record`; the file list is put on the clipboard when it is not empty.
inline ControlTools recording_tools(std::shared_ptr<ToolRecord> record,
                                    std::shared_ptr<HostServices> host) {
  return ControlTools{
      .start_input =
          [record](giris::InputReceiver payloads, std::shared_ptr<cekirdek::SharedCaptureArea>) {
            std::lock_guard lock(record->mutex);
            record->inputs.push_back(std::move(payloads));
          },
      .start_drawing_overlay =
          [record](cizim::DrawingReceiver commands, std::shared_ptr<cekirdek::SharedCaptureArea>) {
            std::lock_guard lock(record->mutex);
            ++record->overlay_starts;
            if (!record->overlays_end_at_once) record->overlays.push_back(std::move(commands));
          },
      .set_clipboard_from_remote =
          [record](std::shared_ptr<Locked<std::optional<std::string>>> received, std::string text) {
            if (record->clipboard_work_throws) throw std::runtime_error("pano çöktü");
            *received->lock() = text;
            std::lock_guard lock(record->mutex);
            record->clipboard_texts.push_back(std::move(text));
          },
      .put_files_on_clipboard =
          [record](std::vector<std::string> names, std::shared_ptr<SupportSession>) {
            if (record->clipboard_work_throws) throw std::runtime_error("pano çöktü");
            std::lock_guard lock(record->mutex);
            record->file_lists.push_back(names);
            return !names.empty();
          },
      .host = std::move(host),
      .start_process =
          [record](std::vector<std::string> argv) {
            std::lock_guard lock(record->mutex);
            record->processes.push_back(std::move(argv));
          },
  };
}

}  // namespace bz::mod::testing
