#include "ev/cekirdek/capture_source.h"

#include <chrono>
#include <utility>
#include <vector>

#include "ev/cekirdek/all_screens_canvas.h"

namespace bz::cekirdek {
namespace {

class SingleOutputSource final : public CaptureSource {
 public:
  explicit SingleOutputSource(std::unique_ptr<ScreenGrabber> grabber)
      : grabber_(std::move(grabber)), area_(grabber_->rectangle()), size_(grabber_->picture_size()) {}

  baglanti::CaptureArea area() const override { return area_; }
  std::uint32_t width() const override { return size_.width; }
  std::uint32_t height() const override { return size_.height; }
  FrameResult capture(Picture& picture) override {
    return grabber_->acquire_frame(picture, std::chrono::milliseconds(5));
  }
  bool wait_for_change(std::chrono::milliseconds timeout) override {
    return grabber_->wait_for_change(timeout);
  }

 private:
  std::unique_ptr<ScreenGrabber> grabber_;
  baglanti::CaptureArea area_;
  FrameSize size_;
};

}  // namespace

std::unique_ptr<CaptureSource> single_output_source(std::unique_ptr<ScreenGrabber> grabber) {
  return std::make_unique<SingleOutputSource>(std::move(grabber));
}

Result<OpenedSource> open_capture_source(std::uint64_t selection,
                                         std::span<const ScreenEntry> screens, Displays& displays) {
  if (selection == baglanti::ALL_SCREENS && screens.size() >= 2) {
    std::vector<std::unique_ptr<ScreenGrabber>> outputs;
    for (const ScreenEntry& screen : screens) {
      auto grabber = displays.open_output(screen);
      if (!grabber) return Error{grabber.error()};
      outputs.push_back(std::move(*grabber));
    }
    return OpenedSource{all_screens_source(canvas_geometry(screens), std::move(outputs)),
                        baglanti::ALL_SCREENS};
  }
  if (screens.empty()) {
    auto grabber = displays.open_primary();
    if (!grabber) return Error{grabber.error()};
    return OpenedSource{single_output_source(std::move(*grabber)), 0};
  }
  const std::uint64_t index = selection < screens.size() ? selection : 0;
  auto grabber = displays.open_output(screens[index]);
  if (!grabber) return Error{grabber.error()};
  return OpenedSource{single_output_source(std::move(*grabber)), index};
}

}  // namespace bz::cekirdek
