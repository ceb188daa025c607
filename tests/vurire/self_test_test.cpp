// The blanking self-test: its pass rule against stand-in measurements, and the built program's
// "--karart-sinama" on the test's X server, where the monitors darken while the captured picture
// stays and the test passes, and without a display, where it fails.

#include "vurire/self_test.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>

#include "ev/masaustu/local_blanking.h"
#include "ortak/child_process.h"
#include "ortak/json.h"
#include "scratch_folder.h"
#include "whole_file.h"

namespace bz::vurire {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Waits until the server has handled every request sent so far.
void xcb_aux_sync_free(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

TEST(BlankingTest, PassesOnlyWithTheWindowAndAPictureThatStayedLikeItself) {
  struct Case {
    bool starts;
    bool window;
    std::optional<double> before, after;
    bool passes;
  };
  const std::vector<Case> cases = {
      {true, true, 120.0, 118.0, true},
      {true, true, 120.0, 0.5, false},    // the blanking window was captured
      {true, true, 8.0, 8.0, false},      // a dark desktop fails even when hidden
      {true, true, 100.0, 140.0, false},  // changed by 40
      {true, true, 100.0, 139.9, true},
      {true, false, 120.0, 120.0, false},        // no window
      {false, true, 120.0, 120.0, false},        // blanking refused
      {true, true, std::nullopt, 120.0, false},  // no capture
      {true, true, 120.0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    int probes = 0;
    bool flag_seen_on = false;
    std::shared_ptr<std::atomic<bool>> flag;
    std::vector<long> slept;
    const BlankingTestParts parts{
        .probe_brightness = [&]() { return probes++ == 0 ? c.before : c.after; },
        .start_blanking = [&](std::shared_ptr<std::atomic<bool>> running) -> Result<void> {
          flag = running;
          if (!c.starts) return fail("olmadi");
          return {};
        },
        .blanking_window_exists =
            [&] {
              flag_seen_on = flag && *flag;
              return c.window;
            },
        .sleep = [&](std::chrono::milliseconds d) { slept.push_back(d.count()); },
    };
    const BlankingTestReport report = run_blanking_test(parts);
    EXPECT_EQ(report.gecti, c.passes) << c.before.value_or(-1) << " " << c.after.value_or(-1);
    EXPECT_EQ(report.acildi, c.starts ? "tamam" : "olmadi");
    EXPECT_TRUE(flag_seen_on) << "the window is looked for while blanking is on";
    EXPECT_FALSE(*flag) << "blanking is switched off at the end";
    EXPECT_EQ(slept, (std::vector<long>{1500, 500}));
  }
}

TEST(BlankingTest, ReportAndBrightness) {
  BlankingTestReport report{"tamam", false, 12.5, true, std::nan("")};
  EXPECT_EQ(blanking_report_json(report),
            R"({"acildi":"tamam","gecti":false,"once":12.5,"pencere":true,"sonra":null})");
  // Every 7th pixel: pixels 0 and 7 of 8 are sampled.
  std::vector<std::uint8_t> bgra(8 * 4, 0);
  bgra[0] = 30, bgra[1] = 60, bgra[2] = 90;    // pixel 0: 60
  bgra[28] = 255, bgra[29] = 0, bgra[30] = 0;  // pixel 7: 85
  bgra[4] = 255;                               // pixel 1 is not sampled
  EXPECT_DOUBLE_EQ(*picture_brightness(bgra), 72.5);
  EXPECT_FALSE(picture_brightness({}));
}

// Runs the program in `folder` with the arguments; its exit code.
int run_program(const fs::path& folder, std::vector<std::string> args, bool with_display) {
  ChildStart start;
  start.argv = {BZ_PROGRAM};
  start.argv.insert(start.argv.end(), args.begin(), args.end());
  start.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + folder.string()};
  if (with_display && std::getenv("DISPLAY"))
    start.environment->push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
  start.working_folder = folder;
  start.output_fd = 2;
  start.error_fd = 2;
  auto child = start_child(start);
  if (!child) return -1;
  const auto status = wait_child(*child, 60'000);
  if (!status) {
    kill_child_tree(*child);
    wait_child(*child, -1);
    return -1;
  }
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The window look-up finds a real top-level window by its class, and no longer once it is gone.
TEST(BlankingSelfTest, FindsATopLevelWindowByItsClass) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under the test's Xvfb";
  EXPECT_FALSE(top_level_window_of_class_exists("BrisundalKarartma"));
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(connection));
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const char wm_class[] = "karartma\0BrisundalKarartma";
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                      8, sizeof wm_class, wm_class);
  xcb_aux_sync_free(connection);
  EXPECT_TRUE(top_level_window_of_class_exists("BrisundalKarartma"));
  EXPECT_FALSE(top_level_window_of_class_exists("karartma")) << "the class, not the instance";
  xcb_destroy_window(connection, window);
  xcb_aux_sync_free(connection);
  EXPECT_FALSE(top_level_window_of_class_exists("BrisundalKarartma"));
  xcb_disconnect(connection);
}

// Makes the test's Xvfb look like a real screen: it starts with a black desktop and all-zero gamma
// ramps, where a monitor has a ramp that shows the picture.
void light_desktop_with_plain_gamma() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const uint32_t light = 0xb0b0b0;
  xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &light);
  xcb_clear_area(c, 0, root, 0, 0, 0, 0);
  auto* res = xcb_randr_get_screen_resources_current_reply(
      c, xcb_randr_get_screen_resources_current(c, root), nullptr);
  ASSERT_NE(res, nullptr);
  const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res);
  for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(res); ++i) {
    auto* size = xcb_randr_get_crtc_gamma_size_reply(
        c, xcb_randr_get_crtc_gamma_size(c, crtcs[i]), nullptr);
    if (size && size->size > 1) {
      std::vector<uint16_t> ramp(size->size);
      for (std::size_t j = 0; j < ramp.size(); ++j) ramp[j] = uint16_t(j * 65535 / (ramp.size() - 1));
      xcb_randr_set_crtc_gamma(c, crtcs[i], size->size, ramp.data(), ramp.data(), ramp.data());
    }
    std::free(size);
  }
  std::free(res);
  xcb_aux_sync_free(c);
  xcb_disconnect(c);
}

TEST(BlankingSelfTest, OnXTheMonitorsDarkenThePictureStaysAndTheTestPasses) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under the test's Xvfb";
  light_desktop_with_plain_gamma();
  ASSERT_FALSE(masaustu::monitors_dark());
  testing::ScratchFolder scratch;
  EXPECT_EQ(run_program(scratch.path(), {"--karart-sinama", "rapor.json"}, true), 0);
  const Json report = Json::parse(read_file(scratch / "rapor.json"));
  EXPECT_EQ(report.at("acildi"), "tamam");
  EXPECT_EQ(report.at("gecti"), true);
  EXPECT_EQ(report.at("pencere"), true) << "the monitors read back dark while blanked";
  ASSERT_TRUE(report.at("once").is_number()) << report;
  ASSERT_TRUE(report.at("sonra").is_number()) << report;
  EXPECT_GT(report.at("sonra").get<double>(), 8.0) << "the captured picture did not turn black";
  EXPECT_FALSE(masaustu::monitors_dark()) << "blanking is put back at the end";

  // Without a report argument the report is "karart-sinama.json" in the current folder; without
  // a display nothing is measured and blanking does not start.
  EXPECT_EQ(run_program(scratch.path(), {"--karart-sinama"}, false), 1);
  const Json plain = Json::parse(read_file(scratch / "karart-sinama.json"));
  EXPECT_EQ(plain.at("acildi"), masaustu::TEXT_BLANKING_NO_DISPLAY);
  EXPECT_EQ(plain.at("gecti"), false);
  EXPECT_EQ(plain.at("once"), nullptr);
  EXPECT_EQ(plain.at("sonra"), nullptr);
}

}  // namespace
}  // namespace bz::vurire
