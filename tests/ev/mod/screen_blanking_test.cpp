#include "ev/mod/screen_blanking.h"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>

#include <cstdlib>
#include <future>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ev/masaustu/local_blanking.h"
#include "ev/mod/host_services_linux.h"
#include "ortak/runtime.h"
#include "run_to_end.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;
using RunningFlag = std::shared_ptr<std::atomic<bool>>;

// Records every window it is asked to start; fails while `failure` is set.
class RecordingServices final : public HostServices {
 public:
  bool secure_desktop_active() override { return false; }
  Result<void> lock_workstation() override { return {}; }
  bool request_secure_attention() override { return false; }
  Result<void> start_blanking(RunningFlag running) override {
    std::lock_guard lock(mutex);
    windows.push_back(running);
    if (!failure.empty()) return fail(failure);
    return {};
  }

  std::mutex mutex;
  std::vector<RunningFlag> windows;
  std::string failure;
};

std::string blank(std::shared_ptr<SupportSession> session, bool on,
                  std::shared_ptr<HostServices> services) {
  return dump_json(bz::testing::run_to_end(
      runtime().executor(), set_screen_blanking(std::move(session), on, std::move(services))));
}

std::shared_ptr<SupportSession> session_with(bool katilimsiz) {
  auto session = std::make_shared<SupportSession>(SessionOptions{});
  session->status.lock()->katilimsiz = katilimsiz;
  return session;
}

TEST(ScreenBlanking, OnlyInUnattendedSessions) {
  auto services = std::make_shared<RecordingServices>();
  auto session = session_with(false);
  EXPECT_EQ(blank(session, true, services),
            R"({"acik":false,"hata":"Ekran karartma yalnız Bilgisayarlarım bağlantısında )"
            R"(kullanılabilir.","t":"karart"})");
  EXPECT_TRUE(services->windows.empty());
  EXPECT_FALSE(session->status.lock()->karartma);
}

TEST(ScreenBlanking, OnTwiceReplacesTheWindowAndOffClosesIt) {
  auto services = std::make_shared<RecordingServices>();
  auto session = session_with(true);
  EXPECT_EQ(blank(session, true, services), R"({"acik":true,"t":"karart"})");
  EXPECT_EQ(blank(session, true, services), R"({"acik":true,"t":"karart"})");
  ASSERT_EQ(services->windows.size(), 2u);
  EXPECT_FALSE(*services->windows[0]) << "the first window stays up";
  EXPECT_TRUE(*services->windows[1]);
  EXPECT_EQ(*session->blanking_handle.lock(), services->windows[1]);
  EXPECT_TRUE(session->status.lock()->karartma);

  EXPECT_EQ(blank(session, false, services), R"({"acik":false,"t":"karart"})");
  EXPECT_FALSE(*services->windows[1]);
  EXPECT_EQ(*session->blanking_handle.lock(), nullptr);
  EXPECT_FALSE(session->status.lock()->karartma);
  // Off while nothing is blanked.
  EXPECT_EQ(blank(session, false, services), R"({"acik":false,"t":"karart"})");
}

TEST(ScreenBlanking, FailedStartLeavesNoWindowAndReportsItsText) {
  auto services = std::make_shared<RecordingServices>();
  auto session = session_with(true);
  ASSERT_EQ(blank(session, true, services), R"({"acik":true,"t":"karart"})");
  services->failure = "Karartma penceresi açılamadı.";
  EXPECT_EQ(blank(session, true, services),
            R"({"acik":false,"hata":"Karartma penceresi açılamadı.","t":"karart"})");
  ASSERT_EQ(services->windows.size(), 2u);
  EXPECT_FALSE(*services->windows[0]);
  EXPECT_FALSE(*services->windows[1]) << "a window coming up late must close at once";
  EXPECT_EQ(*session->blanking_handle.lock(), nullptr);
  EXPECT_FALSE(session->status.lock()->karartma);
}

// Where this session cannot blank (no X display, a Wayland session), the refusal says why and
// nothing is left switched on.
TEST(ScreenBlanking, ThisSystemRefusesWithItsReasonWhereItCannotBlank) {
  struct Case {
    const char* display;
    const char* wayland;
    std::string_view text;
  };
  const Case cases[] = {
      {nullptr, nullptr, masaustu::TEXT_BLANKING_NO_DISPLAY},
      {":0", "wayland-0", masaustu::TEXT_BLANKING_WAYLAND},
  };
  const auto keep = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto display = keep("DISPLAY");
  const auto wayland = keep("WAYLAND_DISPLAY");
  const auto put = [](const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
  };
  for (const Case& c : cases) {
    put("DISPLAY", c.display ? std::optional<std::string>(c.display) : std::nullopt);
    put("WAYLAND_DISPLAY", c.wayland ? std::optional<std::string>(c.wayland) : std::nullopt);
    auto session = session_with(true);
    EXPECT_EQ(blank(session, true, system_host_services()),
              R"({"acik":false,"hata":")" + std::string(c.text) + R"(","t":"karart"})");
    EXPECT_FALSE(session->status.lock()->karartma);
    EXPECT_EQ(*session->blanking_handle.lock(), nullptr);
  }
  put("DISPLAY", display);
  put("WAYLAND_DISPLAY", wayland);
}

// "winlogon" in any letter case is the lock or login screen; a longer name that begins with it
// is not; no name (logind unreachable) is not locked.
TEST(SecureDesktopNamed, WinlogonInAnyCaseAndNothingElse) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"winlogon", true},   {"WinLogon", true},   {"WINLOGON", true}, {"Default", false},
      {"winlogons", false}, {"winlogo", false},   {"", false},        {std::nullopt, false},
      {"w\xC4\xB1nlogon", false}};
  for (const auto& [name, locked] : cases) {
    SCOPED_TRACE(name.value_or("(none)"));
    EXPECT_EQ(secure_desktop_named(name), locked);
  }
}

}  // namespace
}  // namespace bz::mod
