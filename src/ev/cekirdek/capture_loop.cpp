#include "ev/cekirdek/capture_loop.h"

#include <algorithm>
#include <iostream>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ev/cekirdek/bitrate_band.h"
#include "ev/cekirdek/capture_source.h"
#include "ev/cekirdek/capture_status.h"
#include "ev/cekirdek/job_thread.h"
#include "ev/cekirdek/nv12.h"
#include "ev/cekirdek/screen_list.h"

namespace bz::cekirdek {
namespace {

using namespace std::chrono_literals;

constexpr Duration DESKTOP_CHECK_INTERVAL = 300ms;
constexpr Duration CAPTURE_ERROR_PAUSE = 100ms;
constexpr Duration SET_UP_RETRY_PAUSE = 200ms;
constexpr int MAX_SET_UP_FAILURES = 150;
constexpr Duration QUEUE_FULL_PAUSE = 2ms;
constexpr int MAX_PUT_ATTEMPTS = 2001;
constexpr Duration PASS_PERIOD = std::chrono::nanoseconds(33'333'000);
constexpr std::uint64_t FIGURES_EVERY = 30;

float as_milliseconds(Duration d) { return std::chrono::duration<float, std::milli>(d).count(); }

class CaptureLoop final {
 public:
  CaptureLoop(CaptureHandles handles, CapturePlatform platform)
      : h_(std::move(handles)), p_(std::move(platform)), clock_(*p_.clock) {}

  void run() {
    if (stopped()) return;
    last_desktop_check_ = clock_.now();
    while (pass() == Next::PASS && !stopped()) {
    }
  }

 private:
  enum class Next { PASS, END };
  enum class SetUp { READY, RETRY, END };

  struct Active {
    std::unique_ptr<CaptureSource> source;
    std::unique_ptr<H264Encoder> encoder;  // none for a frame too small to encode
    FrameSize frame;
    baglanti::CaptureArea area;
    std::uint64_t selection = 0;
    bool overlapped = false;  // frames are encoded on encoding_ while the next is grabbed
  };

  // What the encoding of one frame on encoding_ came to; read after encoding_->finish().
  struct Encoded {
    bool ran = false;         // a frame was encoded since the last set-up
    bool failed = false;      // the encoder is broken: set up again
    bool queue_ended = false;  // the frame could not be handed off: the thread ends
    Duration took{};
  };

  bool stopped() const { return h_.stop->load(); }

  Next pass() {
    const Instant now = clock_.now();
    if (now - last_desktop_check_ > DESKTOP_CHECK_INTERVAL) {
      last_desktop_check_ = now;
      const auto name = p_.desktop->input_desktop_name();
      if (name && name != desktop_) drop_set_up();
    }

    const std::uint64_t selection = h_.settings->selected_screen.load();
    if (!active_ || active_->selection != selection) {
      switch (set_up(selection)) {
        case SetUp::READY:
          break;
        case SetUp::RETRY:
          return Next::PASS;
        case SetUp::END:
          return Next::END;
      }
    }

    const Instant pass_start = clock_.now();
    // A pass started early by a change takes the place of the pass that was due next: the beat
    // goes on from that one.
    const Instant slot = early_slot_.value_or(pass_start);
    early_slot_.reset();
    const FrameResult grabbed = capture();
    if (grabbed == FrameResult::ERROR) {
      drop_set_up();
      if (display_system_ended()) return Next::END;
      // Set-ups that keep failing before their first picture would leave the technician an
      // empty view and nobody a word: after as many as a set-up may fail, the capture ends
      // saying so.
      if (!picture_since_set_up_ && ++fruitless_set_ups_ > MAX_SET_UP_FAILURES) {
        report_capture_failure(*h_.failure, std::string(TEXT_NO_PICTURE));
        return Next::END;
      }
      clock_.sleep_for(CAPTURE_ERROR_PAUSE);
      return Next::PASS;
    }
    if (grabbed == FrameResult::NEW_FRAME) {
      nv12_current_ = false;
      picture_since_set_up_ = true;
      fruitless_set_ups_ = 0;
    }
    publish_cursor();

    // An overlapped encoder may still be encoding the previous frame: it gets the target later.
    if (!active_->overlapped) apply_bitrate();

    if (frames_ % FIGURES_EVERY == 0) {
      h_.report->capture_figures(
          {static_cast<std::uint32_t>(frames_), applied_bitrate_ / 1000, convert_ms_, encode_ms_});
    }

    if (picture_.empty()) return Next::PASS;
    if (!active_->encoder) {
      // A display narrower or lower than 2 pixels has nothing to encode: the pass is skipped,
      // but paced so that it does not spin.
      pace(pass_start);
      return Next::PASS;
    }

    // Without a new frame the picture is the one already converted: only the encoding is
    // repeated, and the encoder is told so (it may then repeat the picture cheaply).
    // The conversion goes into the buffer that the encoder is not reading.
    const Instant convert_start = clock_.now();
    PictureChange change = PictureChange::UNCHANGED;
    if (!nv12_current_) {
      if (!converter_.convert(picture_.pixels(), picture_.width, picture_.height,
                              nv12_[1 - latest_])) {
        return Next::END;
      }
      latest_ = 1 - latest_;
      nv12_current_ = true;
      change = PictureChange::CHANGED;
    }
    const Instant convert_end = clock_.now();

    const bool new_picture = grabbed == FrameResult::NEW_FRAME;
    if (active_->overlapped) {
      const Next next = encode_overlapped(change, convert_end - convert_start);
      if (next == Next::PASS && active_) pace(slot, new_picture);
      return next;
    }

    if (h_.key_frame_request->exchange(false)) active_->encoder->request_key_frame();
    auto encoded = active_->encoder->encode_nv12_frame(nv12_[latest_], frames_, change);
    const Instant encode_end = clock_.now();
    if (!encoded) {
      drop_set_up();
      return Next::PASS;
    }

    if (!encoded->empty() && !hand_off(std::move(*encoded))) return Next::END;

    pace(slot, new_picture);
    convert_ms_ = 0.9f * convert_ms_ + 0.1f * as_milliseconds(convert_end - convert_start);
    encode_ms_ = 0.9f * encode_ms_ + 0.1f * as_milliseconds(encode_end - convert_end);
    ++frames_;
    return Next::PASS;
  }

  // A large frame takes about as long to encode as a pass may last, besides its grab and
  // conversion: the encoding of frame n runs on encoding_ (and hands the frame off as soon as it
  // is done) while this thread waits for the next pass and grabs and converts frame n + 1. At most
  // one frame is encoded at a time, so the frames leave in order. Before frame n + 1 is started,
  // the outcome of frame n is taken as the sequential pass takes it.
  Next encode_overlapped(PictureChange change, Duration conversion) {
    encoding_->finish();
    if (encoded_.queue_ended) return Next::END;
    if (encoded_.failed) {
      drop_set_up();
      return Next::PASS;
    }
    if (encoded_.ran) {
      encode_ms_ = 0.9f * encode_ms_ + 0.1f * as_milliseconds(encoded_.took);
    }
    convert_ms_ = 0.9f * convert_ms_ + 0.1f * as_milliseconds(conversion);

    apply_bitrate();
    if (h_.key_frame_request->exchange(false)) active_->encoder->request_key_frame();
    encoding_->start([this, encoder = active_->encoder.get(),
                     nv12 = std::span<const std::uint8_t>(nv12_[latest_]), n = frames_, change] {
      const Instant start = clock_.now();
      auto encoded = encoder->encode_nv12_frame(nv12, n, change);
      encoded_ = {.ran = true, .took = clock_.now() - start};
      if (!encoded) {
        encoded_.failed = true;
      } else if (!encoded->empty() && !hand_off(std::move(*encoded))) {
        encoded_.queue_ended = true;
      }
    });
    ++frames_;
    return Next::PASS;
  }

  void apply_bitrate() {
    const std::uint32_t target = fitted_target(active_->frame);
    if (target != applied_bitrate_ && active_->encoder && active_->encoder->has_codec_api() &&
        active_->encoder->set_mean_bitrate(target)) {
      applied_bitrate_ = target;
    }
  }

  // One grab into the picture buffer. A capture error includes a picture whose real size is not
  // the set-up's (the display changed under us: set up again).
  FrameResult capture() {
    const FrameResult r = active_->source->capture(picture_);
    if (r == FrameResult::ERROR || picture_.empty()) return r;
    const bool fits = picture_.whole() && picture_.width == active_->source->width() &&
                      picture_.height == active_->source->height();
    if (!fits && fruitless_set_ups_ == 0) {
      std::cerr << "cekirdek: gelen görüntü " << picture_.width << "x" << picture_.height
                << ", beklenen " << active_->source->width() << "x" << active_->source->height()
                << "; ekran yeniden kuruluyor" << std::endl;
    }
    return fits ? r : FrameResult::ERROR;
  }

  // The picture goes with the set-up: it may borrow the grabber's memory. A frame still being
  // encoded is finished first; what became of it no longer matters.
  void drop_set_up() {
    if (encoding_) encoding_->finish();
    encoded_ = {};
    early_slot_.reset();
    active_.reset();
    picture_.clear();
    nv12_current_ = false;
  }

  void publish_cursor() {
    const auto sample = p_.cursor->read_cursor();
    if (!sample) return;
    const baglanti::CaptureArea& area = active_->area;
    CursorState state;
    const std::int64_t dx = std::int64_t{sample->x} - area.left;
    const std::int64_t dy = std::int64_t{sample->y} - area.top;
    state.x = static_cast<float>(dx) / static_cast<float>(area.width);
    state.y = static_cast<float>(dy) / static_cast<float>(area.height);
    // Pixels count from the area's left edge up to, not including, its right edge: the column
    // at left + width is the next monitor's (where a pointer parked at the desktop's centre of
    // two side-by-side monitors sits), and a marker there would stand beside the picture.
    const bool inside = dx >= 0 && dy >= 0 && dx < std::int64_t{area.width} &&
                        dy < std::int64_t{area.height};
    state.visible = sample->showing && inside;
    state.x = std::clamp(state.x, 0.0f, 1.0f);
    state.y = std::clamp(state.y, 0.0f, 1.0f);
    state.shape = sample->shape;
    *h_.cursor->lock() = std::move(state);
  }

  // False when the thread must end: the queue is closed, the stop flag was set while the queue
  // was full, or it stayed full through every attempt (the frame is then dropped).
  bool hand_off(EncodedFrame frame) {
    for (int attempt = 1;; ++attempt) {
      switch (h_.frames.try_put(std::move(frame))) {
        case PutResult::ACCEPTED:
          return true;
        case PutResult::CLOSED:
          return false;
        case PutResult::FULL:
          break;
      }
      if (attempt >= MAX_PUT_ATTEMPTS || stopped()) return false;
      clock_.sleep_for(QUEUE_FULL_PAUSE);
    }
  }

  // The dispatcher's target fitted into the band of the picture mode and of a frame this size.
  // The target itself stays the dispatcher's: this thread only reads it.
  std::uint32_t fitted_target(const FrameSize& frame) const {
    const BitrateBand band =
        bitrate_band(h_.settings->picture_mode.load(), frame.width, frame.height);
    return clamp_to_band(h_.settings->target_bitrate.load(), band);
  }

  // Waits out the rest of the pass that was due at `slot`. After a pass that found the screen
  // unchanged, a change that arrives meanwhile starts the next pass at once instead of at the
  // next beat (a keystroke is seen up to a pass sooner); that pass takes the next beat's place,
  // so there are still at most 30 passes a second, and a new picture comes at least a pass after
  // the last one (the pass before this one).
  void pace(Instant slot, bool new_picture = true) {
    const Instant due = slot + PASS_PERIOD;
    Instant now = clock_.now();
    if (now - slot > PASS_PERIOD) return;
    if (!new_picture) {
      const auto wait = std::chrono::floor<std::chrono::milliseconds>(clock_.real_span(due - now));
      if (active_->source->wait_for_change(wait)) {
        early_slot_ = due;
        return;
      }
      now = clock_.now();
      if (now - slot > PASS_PERIOD) return;
    }
    clock_.sleep_for(due - now);
  }

  // A display system that is gone for good ends the thread with its reason.
  bool display_system_ended() {
    auto why = p_.displays->ended();
    if (!why) return false;
    report_capture_failure(*h_.failure, *why);
    return true;
  }

  SetUp set_up(std::uint64_t selection) {
    drop_set_up();
    if (display_system_ended()) return SetUp::END;
    if (auto name = p_.desktop->switch_to_input_desktop()) {
      if (name != desktop_) h_.report->capture_desktop(*name);
      desktop_ = std::move(name);
    }

    const std::vector<ScreenEntry> screens = enumerate_screens(*p_.displays);
    auto opened = open_capture_source(selection, screens, *p_.displays);
    if (!opened) {
      if (++set_up_failures_ > MAX_SET_UP_FAILURES) {
        report_capture_failure(*h_.failure, "Ekran paylaşılamadı: " + opened.error());
        return SetUp::END;
      }
      clock_.sleep_for(SET_UP_RETRY_PAUSE);
      return SetUp::RETRY;
    }

    auto next = std::make_unique<Active>();
    next->source = std::move(opened->source);
    next->frame = nv12_frame_size(next->source->width(), next->source->height());
    next->area = next->source->area();
    next->selection = selection;
    next->overlapped = std::uint64_t{next->frame.width} * next->frame.height > p_.overlap_above;
    if (next->overlapped && !encoding_) encoding_.emplace();

    const std::uint32_t bitrate = fitted_target(next->frame);
    applied_bitrate_ = bitrate;

    if (!next->frame.empty()) {
      auto encoder = p_.create_encoder(next->frame.width, next->frame.height, bitrate);
      if (!encoder) {
        report_capture_failure(*h_.failure, encoder.error());
        return SetUp::END;
      }
      next->encoder = std::move(*encoder);
    }

    *h_.settings->area.lock() = next->area;
    std::string message = screen_list_message(screens, opened->index_used);
    *h_.screen_list->lock() = std::move(message);

    set_up_failures_ = 0;
    picture_since_set_up_ = false;
    active_ = std::move(next);
    return SetUp::READY;
  }

  CaptureHandles h_;
  CapturePlatform p_;
  const Clock& clock_;

  std::optional<std::string> desktop_;
  std::unique_ptr<Active> active_;
  int set_up_failures_ = 0;
  int fruitless_set_ups_ = 0;         // set-ups in a row that failed before their first picture
  bool picture_since_set_up_ = false;  // the current set-up has delivered a picture
  Picture picture_;
  Nv12Converter converter_;
  std::array<std::vector<std::uint8_t>, 2> nv12_;
  int latest_ = 0;             // nv12_[latest_] is the last conversion, the one being encoded
  bool nv12_current_ = false;  // nv12_[latest_] holds the conversion of picture_
  std::uint64_t frames_ = 0;
  std::uint32_t applied_bitrate_ = 0;
  float convert_ms_ = 0;
  float encode_ms_ = 0;
  Instant last_desktop_check_{};
  std::optional<Instant> early_slot_;  // the beat a pass started early by a change stands for
  Encoded encoded_;  // written by encoding_'s job, read after encoding_->finish()
  // Started by the first overlapped set-up. Last: a frame still being encoded is finished before
  // anything it uses goes.
  std::optional<JobThread> encoding_;
};

}  // namespace

void capture_encode_thread(CaptureHandles handles, CapturePlatform platform) {
  CaptureLoop(std::move(handles), std::move(platform)).run();
}

void capture_thread_entry(CaptureHandles handles, CaptureBackendOpener open_backend) {
  auto backend = open_backend();
  if (!backend) {
    report_capture_failure(*handles.failure, backend.error());
    return;
  }
  auto create_encoder = [keeper = handles.encoders](std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t bitrate) {
    return create_h264_encoder_keeping(keeper, width, height, bitrate);
  };
  CapturePlatform platform{std::move(backend->displays), std::move(backend->cursor),
                           masaustu::system_input_desktop(), std::move(create_encoder),
                           &program_clock()};
  capture_encode_thread(std::move(handles), std::move(platform));
}

}  // namespace bz::cekirdek
