// The agent (root) and the console user's sound, with the sound servers Debian's desktops run,
// each started as a made-up user the way a desktop session starts it: its socket in the user's
// own runtime folder (0700), PulseAudio with the cookie it makes in the user's home, which root
// lacks. The technician's microphone played by the agent reaches the user's output, and the
// agent's capture of that output hears it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "ev/mod/worker_reports.h"
#include "ev/ses/audio_capture.h"
#include "ev/ses/pulse_server.h"
#include "ortak/process_mode.h"
#include "session_user.h"
#include "tone_power.h"
#include "tone_round_trip.h"

namespace bz {
namespace {

using namespace std::chrono_literals;
using testing::SessionUser;

enum class Server { PULSEAUDIO, PIPEWIRE };

struct SoundCase {
  const char* name;
  Server server;
  friend void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.name; }
};

class AgentSoundTest : public ::testing::TestWithParam<SoundCase> {
 protected:
  static void SetUpTestSuite() {
    skip_reason_ = SessionUser::prepare();
    set_agent_mode();  // one-way: this whole binary is the agent
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    // Nothing of a test set-up's own server; root's libpulse files go to a scratch home.
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("PULSE_RUNTIME_PATH");
    ::unsetenv("PULSE_CLIENTCONFIG");
    session_ = std::make_unique<SessionUser>();
    std::filesystem::create_directories(session_->folder() / "root-home");
    ::setenv("HOME", (session_->folder() / "root-home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (session_->folder() / "root-home").c_str(), 1);

    const auto socket = session_->run() / "pulse" / "native";
    if (GetParam().server == Server::PULSEAUDIO) {
      const auto script = session_->folder() / "default.pa";
      std::ofstream(script) << "load-module module-native-protocol-unix\n"
                               "load-module module-null-sink sink_name=bz_test rate=48000 "
                               "channels=2\n"
                               "set-default-sink bz_test\n";
      // The server runs as the session's user, who must read the script whatever the umask.
      std::filesystem::permissions(script, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
      ASSERT_TRUE(session_->start({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                                   "-F", script.string(), "--log-target=stderr"}));
      ASSERT_TRUE(SessionUser::wait_for_socket(socket)) << session_->logs();
    } else {
      ASSERT_TRUE(session_->start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   "--address=unix:path=" + (session_->run() / "bus").string()}));
      ASSERT_TRUE(SessionUser::wait_for_socket(session_->run() / "bus")) << session_->logs();
      ASSERT_TRUE(session_->start({"pipewire"}));
      ASSERT_TRUE(SessionUser::wait_for_socket(session_->run() / "pipewire-0")) << session_->logs();
      ASSERT_TRUE(session_->start({"wireplumber"}));
      ASSERT_TRUE(session_->start({"pipewire-pulse"}));
      ASSERT_TRUE(SessionUser::wait_for_socket(socket)) << session_->logs();
      ASSERT_TRUE(session_->run_to_end({"pactl", "load-module", "module-null-sink",
                                        "sink_name=bz_test", "rate=48000", "channels=2"}))
          << session_->logs();
      // The default is kept in a settings object of the session manager (wireplumber), which
      // comes up beside pipewire-pulse, and the sink reaches the graph a moment after the load is
      // answered: until both are there the default cannot be set ("Failure: Not supported",
      // once on two loaded cores).
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      bool made_default = false;
      while (!(made_default = session_->run_to_end({"pactl", "set-default-sink", "bz_test"})) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_TRUE(made_default) << session_->logs();
    }
  }

  void TearDown() override { set_console_session(nullptr); }

  static inline std::string skip_reason_;
  std::unique_ptr<SessionUser> session_;
};

TEST_P(AgentSoundTest, TheMicrophoneIsPlayedOnTheUsersOutputAndItsSoundIsCaptured) {
  const std::string address = "unix:" + (session_->run() / "pulse" / "native").string();
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
  pa_buffer_attr attr{};
  attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = attr.fragsize =
      static_cast<std::uint32_t>(-1);
  // What a root process got with the session's runtime folder alone: libpulse refuses a
  // runtime folder of another user and finds no server.
  ::setenv("XDG_RUNTIME_DIR", session_->run().c_str(), 1);
  int error = 0;
  pa_simple* naive = pa_simple_new(nullptr, "sinama", PA_STREAM_RECORD, nullptr, "sinama", &spec,
                                   nullptr, &attr, &error);
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(naive, nullptr) << "root reached the user's server through XDG_RUNTIME_DIR";
  if (naive) pa_simple_free(naive);
  if (GetParam().server == Server::PULSEAUDIO) {
    // Naming the server is not enough either: PulseAudio wants the user's cookie.
    naive = pa_simple_new(address.c_str(), "sinama", PA_STREAM_RECORD, nullptr, "sinama", &spec,
                          nullptr, &attr, &error);
    EXPECT_EQ(naive, nullptr) << "PulseAudio let root in without the user's cookie";
    if (naive) pa_simple_free(naive);
  }

  set_console_session(std::make_shared<FixedConsoleSession>(session_->user()));
  const ses::PulseServer chosen = ses::this_session_pulse_server();
  EXPECT_EQ(chosen.address, address);
  ASSERT_TRUE(chosen.as_user.has_value());
  EXPECT_EQ(chosen.as_user->uid, SessionUser::UID);

  auto session = std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  auto reports = std::make_shared<mod::SessionWorkerReports>(session);
  const auto heard = testing::tone_round_trip(reports, ses::pulse_default_monitor(), 30s);
  EXPECT_EQ(session->status.lock()->mikrofon_hata, "");
  ASSERT_GE(heard.size(), 24000u) << session_->logs();
  const double tone = testing::power_at(heard, 1000);
  EXPECT_GT(tone, 100 * testing::power_at(heard, 2500));
  EXPECT_GT(tone, 100 * testing::power_at(heard, 400));
}

// The login screen's session is served the same way: the greeter's account has its own server.
TEST_P(AgentSoundTest, TheLoginScreensSessionIsServedAsTheGreetersAccount) {
  ConsoleUser greeter = session_->user();
  greeter.greeter = true;
  set_console_session(std::make_shared<FixedConsoleSession>(greeter));
  EXPECT_FALSE(console_user().has_value()) << "nobody is signed in at the login screen";
  auto capture = ses::pulse_default_monitor()();
  ASSERT_TRUE(capture.ok()) << capture.error() << session_->logs();
}

INSTANTIATE_TEST_SUITE_P(Servers, AgentSoundTest,
                         ::testing::Values(SoundCase{"PulseAudio", Server::PULSEAUDIO},
                                           SoundCase{"PipeWire", Server::PIPEWIRE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bz
