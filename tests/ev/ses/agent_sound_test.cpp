// The agent (root) and the console user's sound, with the sound servers Debian's desktops run,
// each started as a made-up user the way a desktop session starts it: its socket in the user's
// own runtime folder (0700), PulseAudio with the cookie it makes in the user's home, which root
// lacks. The technician's microphone played by the agent reaches the user's output, and the
// agent's capture of that output hears it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <thread>
#include <vector>

#include "ev/mikrofon/mic_playback.h"
#include "ev/mikrofon/opus_packet_decoder.h"
#include "ev/mod/worker_reports.h"
#include "ev/ses/pulse_server.h"
#include "ev/ses/system_audio_capture.h"
#include "ortak/process_mode.h"
#include "session_user.h"
#include "tone_power.h"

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
      ASSERT_TRUE(session_->run_to_end({"pactl", "set-default-sink", "bz_test"}))
          << session_->logs();
    }
  }

  void TearDown() override { set_console_session(nullptr); }

  static inline std::string skip_reason_;
  std::unique_ptr<SessionUser> session_;
};

// Plays a 1 kHz tone through the microphone playback and captures the output's monitor with
// the system audio thread; the left channel of up to 0.5 s of decoded sound that carries it.
std::vector<float> tone_round_trip(mod::SupportSession& session,
                                   std::shared_ptr<mod::SessionWorkerReports> reports) {
  auto [samples, samples_in] = mikrofon::make_sample_channel();
  std::thread player(mikrofon::mic_playback_thread, std::move(samples_in), reports,
                     mikrofon::pulse_default_sink(), nullptr);
  std::atomic<bool> stop{false}, enabled{true};
  auto [packets, packets_in] = ses::make_audio_packet_queue();
  std::thread capture([&, packets = std::move(packets)]() mutable {
    ses::run_system_audio_capture(std::move(packets), stop, enabled, *reports,
                                  ses::pulse_default_monitor());
  });
  auto decoder = mikrofon::OpusPacketDecoder::create();
  EXPECT_TRUE(decoder.ok());
  std::vector<float> heard;
  std::size_t n = 0;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (heard.size() < 24000 && std::chrono::steady_clock::now() < until) {
    std::vector<float> block(1920);
    for (std::size_t i = 0; i < 960; ++i, ++n) {
      block[2 * i] = block[2 * i + 1] =
          0.5f * static_cast<float>(
                     std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 48000.0));
    }
    samples.try_send(std::move(block));
    std::this_thread::sleep_for(20ms);
    while (auto packet = packets_in.try_take()) {
      auto decoded = decoder->decode(*packet);
      if (!decoded) continue;
      float peak = 0;
      for (float v : *decoded) peak = std::max(peak, std::fabs(v));
      if (peak < 0.1f) continue;  // before the tone reached the output
      for (std::size_t i = 0; i < decoded->size(); i += 2) heard.push_back((*decoded)[i]);
    }
  }
  stop = true;
  capture.join();
  samples.reset();
  player.join();
  EXPECT_EQ(session.status.lock()->mikrofon_hata, "");
  return heard;
}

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
  const auto heard = tone_round_trip(*session, reports);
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
