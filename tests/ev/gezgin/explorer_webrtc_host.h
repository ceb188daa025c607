#pragma once
// The host's side of the explorer tests over a real WebRTC connection on loopback: one session
// with the explorer granted, the fake tools on a folder with real commands, and an explorer front
// serving each "gezgin" channel a WebrtcPair opens.

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../dosya/webrtc_pair.h"
#include "ev/gezgin/explorer_front.h"
#include "ev/gezgin/explorer_ops.h"
#include "ev/komut/remote_command.h"
#include "explorer_fakes.h"
#include "ortak/runtime.h"

namespace bz::gezgin::testing {

struct ExplorerHost {
  std::shared_ptr<mod::SupportSession> session =
      std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  std::shared_ptr<const ExplorerTools> tools;
  std::mutex mutex;
  std::shared_ptr<mod::DataChannel> explorer;  // the last channel a front was started for
  std::vector<std::future<void>> tasks;        // every task the test started for the host

  // An unattended session with the explorer granted; the fake tools on `folder`, except that
  // "komut" runs the real command.
  static std::shared_ptr<ExplorerHost> on(const std::filesystem::path& folder) {
    auto host = std::make_shared<ExplorerHost>();
    host->session->explorer_permission = mod::EXPLORER_GRANTED;
    host->session->status.lock()->katilimsiz = true;
    ExplorerTools tools = fake_tools(std::make_shared<ToolLog>(), user_place_of(folder));
    tools.komut = [](const Json& request, int cancel_fd) {
      return komut::run_remote_command(request, std::chrono::seconds(30), cancel_fd);
    };
    host->tools = std::make_shared<const ExplorerTools>(std::move(tools));
    return host;
  }

  // What a WebrtcPair hands its host's channels to: an explorer front for each.
  static bz::testing::WebrtcPair::HostChannel fronts(std::shared_ptr<ExplorerHost> host) {
    return [host](std::shared_ptr<mod::DataChannel> channel) {
      std::lock_guard lock(host->mutex);
      host->explorer = channel;
      host->tasks.push_back(asio::co_spawn(
          runtime().executor(), explorer_request_front(channel, host->session, host->tools),
          asio::use_future));
    };
  }

  // The first channel a front was started for, within 10 s; null when none came.
  std::shared_ptr<mod::DataChannel> wait_for_channel() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(mutex);
        if (explorer) return explorer;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
  }

  // Each task ends within 30 s (call once its connections are closed).
  void expect_tasks_end() {
    std::lock_guard lock(mutex);
    for (auto& task : tasks) {
      EXPECT_EQ(task.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
  }
};

// A folder "cok" of 3,000 small files under `folder`: a listing too large for one message.
inline std::filesystem::path folder_of_3000_files(const std::filesystem::path& folder) {
  const std::filesystem::path many = folder / "cok";
  std::filesystem::create_directories(many);
  for (int i = 0; i < 3000; ++i) {
    std::ofstream(many / ("kayit-dosyasi-" + std::to_string(100000 + i) + ".txt")) << i;
  }
  return many;
}

}  // namespace bz::gezgin::testing
