#pragma once
// Stand-ins for the control channel's tests: tools that record what the channel's server asked
// of them. The channel itself is the tests' one FakeDataChannel (tests/support).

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
#include "ev/denetim/control_tools.h"
#include "ev/mod/host_services.h"
#include "ev/mod/peer_connection.h"

namespace bz::mod::testing {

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
inline denetim::ControlTools recording_tools(std::shared_ptr<ToolRecord> record,
                                             std::shared_ptr<HostServices> host) {
  return denetim::ControlTools{
      .start_input =
          [record](giris::InputReceiver payloads, std::shared_ptr<baglanti::SharedCaptureArea>) {
            std::lock_guard lock(record->mutex);
            record->inputs.push_back(std::move(payloads));
          },
      .start_drawing_overlay =
          [record](cizim::DrawingReceiver commands, std::shared_ptr<baglanti::SharedCaptureArea>) {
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
          [record](std::vector<std::string> names, std::shared_ptr<pano::ClipboardReport>) {
            if (record->clipboard_work_throws) throw std::runtime_error("pano çöktü");
            std::lock_guard lock(record->mutex);
            record->file_lists.push_back(names);
            return !names.empty();
          },
      .lock_workstation = [host] { return host->lock_workstation(); },
      .request_secure_attention = [host] { (void)host->request_secure_attention(); },
      .start_process =
          [record](std::vector<std::string> argv) {
            std::lock_guard lock(record->mutex);
            record->processes.push_back(std::move(argv));
          },
  };
}

}  // namespace bz::mod::testing
