#pragma once
// Fakes of the capture thread's platform: displays and grabbers, cursor, encoder (the input
// desktop and the clock are the shared ones of tests/support). They record what happened; the
// loop under test runs on the test's own thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ev/cekirdek/displays.h"
#include "ev/cekirdek/h264_encoder.h"
#include "ev/masaustu/input_desktop.h"
#include "ortak/clock.h"

namespace bz::cekirdek::testing {

// A picture whose every pixel tells where it came from: blue = screen tag, green and red = x and
// y (low bytes), alpha = 255.
inline Picture tagged_picture(std::uint32_t w, std::uint32_t h, std::uint8_t tag) {
  Picture p;
  p.resize(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = p.bgra.data() + (std::size_t{y} * w + x) * 4;
      px[0] = tag;
      px[1] = static_cast<std::uint8_t>(x);
      px[2] = static_cast<std::uint8_t>(y);
      px[3] = 255;
    }
  }
  return p;
}

struct GrabberScript {
  // Results handed out in turn; when empty, every grab is a new frame.
  std::deque<FrameResult> results;
  int grabs = 0;
  std::optional<Picture> override_picture;  // delivered instead of the rectangle's picture
  std::optional<FrameSize> picture_size;    // what the grabber says its pictures measure
  bool numbered = false;  // every new frame is tagged with its grab's number instead
  // Called after each grab with the number of grabs so far (on the grabbing thread).
  std::function<void(int)> on_grab;
  // What each wait for a change answers in turn (false when empty), and the time-outs asked for.
  std::deque<bool> changes;
  std::vector<std::chrono::milliseconds> waits;
};

class FakeGrabber final : public ScreenGrabber {
 public:
  FakeGrabber(baglanti::CaptureArea rect, std::uint8_t tag, std::shared_ptr<GrabberScript> script)
      : rect_(rect),
        picture_(tagged_picture(rect.width, rect.height, tag)),
        script_(std::move(script)) {}
  baglanti::CaptureArea rectangle() const override { return rect_; }
  FrameSize picture_size() const override {
    return script_->picture_size.value_or(ScreenGrabber::picture_size());
  }
  FrameResult acquire_frame(Picture& picture, std::chrono::milliseconds timeout) override {
    ++script_->grabs;
    timeouts.push_back(timeout);
    FrameResult r = FrameResult::NEW_FRAME;
    if (!script_->results.empty()) {
      r = script_->results.front();
      script_->results.pop_front();
    }
    if (r == FrameResult::NEW_FRAME) {
      picture = script_->numbered
                    ? tagged_picture(rect_.width, rect_.height,
                                     static_cast<std::uint8_t>(script_->grabs))
                    : script_->override_picture.value_or(picture_);
    }
    if (script_->on_grab) script_->on_grab(script_->grabs);
    return r;
  }
  bool wait_for_change(std::chrono::milliseconds timeout) override {
    script_->waits.push_back(timeout);
    if (script_->changes.empty()) return false;
    const bool changed = script_->changes.front();
    script_->changes.pop_front();
    return changed;
  }
  std::vector<std::chrono::milliseconds> timeouts;

 private:
  baglanti::CaptureArea rect_;
  Picture picture_;
  std::shared_ptr<GrabberScript> script_;
};

class FakeDisplays final : public Displays {
 public:
  std::vector<ScreenEntry> screens;
  baglanti::CaptureArea primary_rect{0, 0, 64, 32};
  int failing_opens = 0;  // the next this many opens fail
  int opens = 0;
  std::vector<std::string> opened;  // names, "primary" for open_primary
  // One script per screen name (and "primary"), shared with the grabbers made for it.
  std::map<std::string, std::shared_ptr<GrabberScript>> scripts;

  std::shared_ptr<GrabberScript> script(const std::string& name) {
    auto& s = scripts[name];
    if (!s) s = std::make_shared<GrabberScript>();
    return s;
  }

  std::vector<ScreenEntry> list_screens() override { return screens; }
  Result<std::unique_ptr<ScreenGrabber>> open_output(const ScreenEntry& screen) override {
    return open(screen.name, {screen.left, screen.top, screen.width, screen.height},
                static_cast<std::uint8_t>(screen.output + 1));
  }
  Result<std::unique_ptr<ScreenGrabber>> open_primary() override {
    return open("primary", primary_rect, 200);
  }

 private:
  Result<std::unique_ptr<ScreenGrabber>> open(const std::string& name, baglanti::CaptureArea rect,
                                              std::uint8_t tag) {
    ++opens;
    if (failing_opens > 0) {
      --failing_opens;
      return fail("açılamadı");
    }
    opened.push_back(name);
    return std::unique_ptr<ScreenGrabber>(std::make_unique<FakeGrabber>(rect, tag, script(name)));
  }
};

inline ScreenEntry screen(std::string name, std::uint32_t output, std::int32_t left,
                          std::int32_t top, std::uint32_t w, std::uint32_t h, bool primary) {
  return {std::move(name), 0, output, left, top, w, h, primary};
}

class FakeCursor final : public CursorReader {
 public:
  std::optional<CursorSample> sample;
  std::optional<CursorSample> read_cursor() override { return sample; }
};

// What the fake encoders of one test did, across set-ups.
struct EncoderLog {
  struct Created {
    std::uint32_t width, height, bitrate;
    std::size_t frames_before;  // frames encoded before this encoder was made
  };
  std::vector<Created> created;
  std::vector<std::uint64_t> frames;                // the index of each encoded frame
  std::vector<std::vector<std::uint8_t>> pictures;  // the NV12 of each encoded frame
  std::vector<PictureChange> changes;               // what the loop said of each frame
  std::vector<std::uint32_t> bitrate_changes;
  int key_frame_requests = 0;
  bool refuse_bitrate = false;
  int failing_encodes = 0;  // the next this many encodes fail
  int empty_outputs = 0;    // the next this many encodes give nothing
  std::optional<std::string> refuse_creation;
  std::function<void(std::uint64_t)> on_encode;  // called after each successful encode
  // Called on entering each encode, before the picture is read.
  std::function<void(std::uint64_t)> before_reading;
};

class FakeEncoder final : public H264Encoder {
 public:
  FakeEncoder(std::shared_ptr<EncoderLog> log, std::uint32_t w, std::uint32_t h)
      : log_(std::move(log)), w_(w), h_(h) {}
  Result<std::vector<std::uint8_t>> encode_nv12_frame(std::span<const std::uint8_t> nv12,
                                                      std::uint64_t n,
                                                      PictureChange change) override {
    if (nv12.size() != std::size_t{w_} * h_ * 3 / 2) return fail("boyut");
    if (log_->before_reading) log_->before_reading(n);
    if (log_->failing_encodes > 0) {
      --log_->failing_encodes;
      return fail("kodlanamadı");
    }
    log_->frames.push_back(n);
    log_->pictures.emplace_back(nv12.begin(), nv12.end());
    log_->changes.push_back(change);
    std::vector<std::uint8_t> out;
    if (log_->empty_outputs > 0) {
      --log_->empty_outputs;
    } else {
      out = {0, 0, 0, 1, static_cast<std::uint8_t>(n)};
    }
    if (log_->on_encode) log_->on_encode(n);
    return out;
  }
  bool has_codec_api() const override { return true; }
  bool set_mean_bitrate(std::uint32_t bitrate) override {
    if (log_->refuse_bitrate) return false;
    log_->bitrate_changes.push_back(bitrate);
    return true;
  }
  void request_key_frame() override { ++log_->key_frame_requests; }

 private:
  std::shared_ptr<EncoderLog> log_;
  std::uint32_t w_, h_;
};

// Hands the loop an owned object that forwards to a fake the test keeps after the loop ended.
class DisplaysView final : public Displays {
 public:
  explicit DisplaysView(std::shared_ptr<Displays> d) : d_(std::move(d)) {}
  std::vector<ScreenEntry> list_screens() override { return d_->list_screens(); }
  Result<std::unique_ptr<ScreenGrabber>> open_output(const ScreenEntry& s) override {
    return d_->open_output(s);
  }
  Result<std::unique_ptr<ScreenGrabber>> open_primary() override { return d_->open_primary(); }

 private:
  std::shared_ptr<Displays> d_;
};
class CursorView final : public CursorReader {
 public:
  explicit CursorView(std::shared_ptr<CursorReader> c) : c_(std::move(c)) {}
  std::optional<CursorSample> read_cursor() override { return c_->read_cursor(); }

 private:
  std::shared_ptr<CursorReader> c_;
};
class DesktopView final : public masaustu::InputDesktop {
 public:
  explicit DesktopView(std::shared_ptr<masaustu::InputDesktop> d) : d_(std::move(d)) {}
  std::optional<std::string> switch_to_input_desktop() override {
    return d_->switch_to_input_desktop();
  }
  std::optional<std::string> input_desktop_name() override { return d_->input_desktop_name(); }

 private:
  std::shared_ptr<masaustu::InputDesktop> d_;
};

inline EncoderFactory fake_encoder_factory(std::shared_ptr<EncoderLog> log) {
  return [log](std::uint32_t w, std::uint32_t h,
               std::uint32_t b) -> Result<std::unique_ptr<H264Encoder>> {
    if (log->refuse_creation) return fail(*log->refuse_creation);
    log->created.push_back({w, h, b, log->frames.size()});
    return std::unique_ptr<H264Encoder>(std::make_unique<FakeEncoder>(log, w, h));
  };
}

}  // namespace bz::cekirdek::testing
