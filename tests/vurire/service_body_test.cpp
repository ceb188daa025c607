// The service body against fakes of the console session, the agent processes, the service
// manager and the stop request: the service thread runs real cycles of a few milliseconds, and
// the tests wait on what the fakes saw, each wait with a time limit.

#include "vurire/service_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "manual_clock.h"
#include "scratch_folder.h"

namespace bz::vurire {
namespace {

using namespace std::chrono_literals;
constexpr auto LIMIT = 10s;

// Everything the fakes record, under one lock, with a wait for a condition on it.
struct World {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<ConsoleUser> user;
  std::vector<std::string> events;  // "ready", "start <session>", "end <session>", "stopping"
  bool refuse_starts = false;
  bool stop = false;
  int update_checks = 0;
  bool update_installs = false;
  bool printer_ran = false;

  void record(std::string event) {
    {
      const std::lock_guard lock(mutex);
      events.push_back(std::move(event));
    }
    changed.notify_all();
  }
  template <typename Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, LIMIT, [&] { return pred(); });
  }
  std::size_t count(const std::string& event) {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
  }
};

class FakeAgent final : public AgentProcess {
 public:
  FakeAgent(World& world, std::string session, std::shared_ptr<std::atomic<bool>> alive)
      : world_(world), session_(std::move(session)), alive_(std::move(alive)) {}
  bool running() override { return *alive_; }
  void terminate() override {
    if (terminated_) return;
    terminated_ = true;
    world_.record("end " + session_);
  }

 private:
  World& world_;
  std::string session_;
  std::shared_ptr<std::atomic<bool>> alive_;
  bool terminated_ = false;
};

class FakeStarter final : public AgentStarter {
 public:
  explicit FakeStarter(World& world) : world_(world) {}
  std::unique_ptr<AgentProcess> start(const ConsoleUser& user) override {
    {
      const std::lock_guard lock(world_.mutex);
      if (world_.refuse_starts) return nullptr;
      last_alive = std::make_shared<std::atomic<bool>>(true);
    }
    world_.record("start " + user.session_id);
    return std::make_unique<FakeAgent>(world_, user.session_id, last_alive);
  }
  std::shared_ptr<std::atomic<bool>> last_alive;

 private:
  World& world_;
};

class FakeConsole final : public ConsoleSession {
 public:
  explicit FakeConsole(World& world) : world_(world) {}
  std::optional<ConsoleUser> active_session() override {
    const std::lock_guard lock(world_.mutex);
    return world_.user;
  }

 private:
  World& world_;
};

class FakeManager final : public ServiceManagerLink {
 public:
  explicit FakeManager(World& world) : world_(world) {}
  void ready() override { world_.record("ready"); }
  void stopping() override { world_.record("stopping"); }

 private:
  World& world_;
};

class FakeStop final : public StopRequest {
 public:
  explicit FakeStop(World& world) : world_(world) {}
  bool wait_for(Duration wait) override {
    std::unique_lock lock(world_.mutex);
    return world_.changed.wait_for(lock, wait, [&] { return world_.stop; });
  }

 private:
  World& world_;
};

ConsoleUser user_in(std::string session) {
  ConsoleUser user;
  user.session_id = std::move(session);
  user.display = ":0";
  return user;
}

class Service : public ::testing::Test {
 protected:
  void start(ServiceHooks hooks = {}) {
    parts_.console = &console_;
    parts_.agents = &starter_;
    parts_.manager = &manager_;
    parts_.stop = &stop_;
    parts_.clock = &clock_;
    parts_.program_folder = scratch_.path();
    parts_.hooks = std::move(hooks);
    parts_.cycle = 5ms;
    thread_ = std::thread([this] { end_ = service_run(parts_); });
  }
  void set_user(std::optional<ConsoleUser> user) {
    {
      const std::lock_guard lock(world_.mutex);
      world_.user = std::move(user);
    }
  }
  void request_stop() {
    {
      const std::lock_guard lock(world_.mutex);
      world_.stop = true;
    }
    world_.changed.notify_all();
  }
  ServiceEnd finish() {
    thread_.join();
    return end_;
  }
  void TearDown() override {
    if (thread_.joinable()) {
      request_stop();
      thread_.join();
    }
  }

  World world_;
  FakeConsole console_{world_};
  FakeStarter starter_{world_};
  FakeManager manager_{world_};
  FakeStop stop_{world_};
  // Stands still until a test moves it past the update check's time.
  testing::ManualClock clock_;
  testing::ScratchFolder scratch_;
  ServiceParts parts_;
  std::thread thread_;
  ServiceEnd end_ = ServiceEnd::STOPPED;
};

TEST_F(Service, ReportsReadyKeepsOneAgentAndEndsItBeforeReportingTheStop) {
  std::ofstream(scratch_ / "BrisundalZuza.eski") << "eski";
  set_user(user_in("c1"));
  start();
  ASSERT_TRUE(world_.wait([&] { return world_.count("start c1") == 1; }));
  // Many cycles later there is still exactly one agent.
  std::this_thread::sleep_for(50ms);
  request_stop();
  EXPECT_EQ(finish(), ServiceEnd::STOPPED);
  EXPECT_EQ(world_.events, (std::vector<std::string>{"ready", "start c1", "end c1", "stopping"}));
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "BrisundalZuza.eski"));
}

TEST_F(Service, AnAgentThatEndedIsStartedAgain) {
  set_user(user_in("c1"));
  start();
  ASSERT_TRUE(world_.wait([&] { return world_.count("start c1") == 1; }));
  *starter_.last_alive = false;
  ASSERT_TRUE(world_.wait([&] { return world_.count("start c1") == 2; }));
  EXPECT_EQ(world_.count("end c1"), 1u);
}

TEST_F(Service, ASessionChangeMovesTheAgentAndNoSessionLeavesNone) {
  set_user(user_in("c1"));
  start();
  ASSERT_TRUE(world_.wait([&] { return world_.count("start c1") == 1; }));
  set_user(user_in("c2"));
  ASSERT_TRUE(world_.wait([&] { return world_.count("start c2") == 1; }));
  {
    const std::lock_guard lock(world_.mutex);
    const auto end_old = std::find(world_.events.begin(), world_.events.end(), "end c1");
    const auto start_new = std::find(world_.events.begin(), world_.events.end(), "start c2");
    EXPECT_LT(end_old, start_new) << "the old session's agent ends first";
  }
  set_user(std::nullopt);
  ASSERT_TRUE(world_.wait([&] { return world_.count("end c2") == 1; }));
  std::this_thread::sleep_for(30ms);
  request_stop();
  finish();
  EXPECT_EQ(world_.events.back(), "stopping");
  EXPECT_EQ(world_.events.size(), 6u) << "no agent without a session";
}

// The login screen: an X11 greeter gets the agent, which moves to the user's session at
// sign-in; a greeter on Wayland, or one without an X display, gets none.
TEST_F(Service, AnX11LoginScreenHasTheAgentAWaylandOneHasNone) {
  ConsoleUser wayland_greeter = user_in("g1");
  wayland_greeter.greeter = true;
  wayland_greeter.wayland_session = true;
  wayland_greeter.display = ":1024";  // its XWayland, without the greeter's own windows
  set_user(wayland_greeter);
  start();
  std::this_thread::sleep_for(30ms);
  ConsoleUser no_display = user_in("g2");
  no_display.greeter = true;
  no_display.display.clear();
  set_user(no_display);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(world_.count("start g1") + world_.count("start g2"), 0u);

  ConsoleUser x11_greeter = user_in("g3");
  x11_greeter.greeter = true;
  set_user(x11_greeter);
  ASSERT_TRUE(world_.wait([&] { return world_.count("start g3") == 1; }));
  set_user(user_in("c4"));
  ASSERT_TRUE(world_.wait([&] { return world_.count("start c4") == 1; }));
  EXPECT_EQ(world_.count("end g3"), 1u);
}

TEST_F(Service, AFailedStartIsTriedAgainEachCycle) {
  {
    const std::lock_guard lock(world_.mutex);
    world_.refuse_starts = true;
  }
  set_user(user_in("c1"));
  start();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(world_.count("start c1"), 0u);
  {
    const std::lock_guard lock(world_.mutex);
    world_.refuse_starts = false;
  }
  world_.changed.notify_all();
  EXPECT_TRUE(world_.wait([&] { return world_.count("start c1") == 1; }));
}

TEST_F(Service, UpdateCheckWaitsForItsTimeAndAnInstalledUpdateEndsWithoutStopReport) {
  set_user(user_in("c1"));
  ServiceHooks hooks;
  hooks.update_check = [this] {
    world_.record("update");
    return true;
  };
  hooks.printer_setup = [this] { world_.record("printer"); };
  start(std::move(hooks));
  ASSERT_TRUE(world_.wait([&] { return world_.count("start c1") == 1; }));
  EXPECT_TRUE(world_.wait([&] { return world_.count("printer") == 1; }));
  EXPECT_EQ(world_.count("update"), 0u) << "not before 120 s";
  clock_.advance(FIRST_UPDATE_CHECK);
  EXPECT_EQ(finish(), ServiceEnd::UPDATED);
  EXPECT_EQ(world_.count("update"), 1u);
  EXPECT_EQ(world_.count("end c1"), 1u);
  EXPECT_EQ(world_.count("stopping"), 0u);
}

TEST_F(Service, AnUpdateCheckWithoutInstallingKeepsTheServiceRunning) {
  set_user(user_in("c1"));
  ServiceHooks hooks;
  hooks.update_check = [this] {
    world_.record("update");
    return false;
  };
  start(std::move(hooks));
  // The service has read its start time once its first agent runs.
  ASSERT_TRUE(world_.wait([&] { return world_.count("start c1") == 1; }));
  clock_.advance(FIRST_UPDATE_CHECK);
  ASSERT_TRUE(world_.wait([&] { return world_.count("update") >= 1; }));
  clock_.advance(UPDATE_CHECK_INTERVAL);
  ASSERT_TRUE(world_.wait([&] { return world_.count("update") >= 2; }));
  request_stop();
  EXPECT_EQ(finish(), ServiceEnd::STOPPED);
  EXPECT_EQ(world_.count("start c1"), 1u);
}

}  // namespace
}  // namespace bz::vurire
