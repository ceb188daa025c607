// The print-job forwarder against real files in a private print folder, with the file sender
// replaced by a recording one and a manual clock whose waits pass 200 times faster.

#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ev/dosya/file_send.h"
#include "ev/mod/support_session.h"
#include "ev/yazici/print_forwarder.h"
#include "ortak/runtime.h"
#include "eventually.h"
#include "manual_clock.h"
#include "scratch_folder.h"
#include "whole_file.h"

namespace bz::yazici {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Sent {
  std::string name;
  std::string bytes;
  bool print_job = false;
};

// The sender's two failures that may pass, as it reports them.
dosya::SendOutcome busy() {
  return {fail(std::string(dosya::TEXT_SEND_RUNNING)), dosya::SendEnd::BUSY};
}
dosya::SendOutcome away() {
  return {fail(std::string(dosya::TEXT_NO_CONNECTION)), dosya::SendEnd::NOT_CONNECTED};
}

using testing::read_all;
using testing::read_file;

using testing::eventually;

class PrintForwarderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The forwarder's pauses last 1/200 of their length in real time, and its rounds are counted
    // (each ends with one pause of the poll interval).
    clock_.on_wait = [this](Duration d) {
      if (d == POLL_INTERVAL) ++rounds_;
      return d / 200;
    };
    session_->status.lock()->asama = mod::Stage::connected;
    fs::create_directory(folder_);
  }
  void TearDown() override {
    session_->stop_requested = 1;
    if (running_.valid()) {
      EXPECT_EQ(running_.wait_for(5s), std::future_status::ready);
    }
  }

  // Runs the forwarder; `outcome` answers each send (called under the test's lock, in order).
  void start(bool printer = true) {
    ForwarderDeps deps{
        .printer_exists = [printer] { return printer; },
        .send = [this](std::shared_ptr<kanal::ChannelSession>, std::string name, UniqueFd file,
                       bool print_job) -> asio::awaitable<dosya::SendOutcome> {
          dosya::SendOutcome answer{std::string("\u2713 g\u00f6nderildi"), dosya::SendEnd::SENT};
          {
            const std::lock_guard lock(mutex_);
            sent_.push_back({name, read_all(file.get()), print_job});
            if (!outcomes_.empty()) {
              answer = outcomes_.front();
              outcomes_.pop_front();
            }
            if (on_send_) on_send_(sent_.size());
          }
          co_return answer;
        },
        .folder = folder_,
        .clock = &clock_,
    };
    running_ = asio::co_spawn(runtime().executor(), forward_print_jobs(session_, std::move(deps)),
                              asio::use_future);
  }

  // A job written by the spooler now (its time set ahead, so it is newer than any start).
  void print(const std::string& bytes) {
    const fs::path temporary = folder_ / "yaziliyor";
    std::ofstream(temporary, std::ios::binary) << bytes;
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, temporary.c_str(), times, 0), 0);
    fs::rename(temporary, folder_ / "is.pdf");
  }

  // Lets the forwarder go round `n` more times.
  void pass_rounds(int n) {
    const int target = rounds_.load() + n;
    ASSERT_TRUE(eventually([&] { return rounds_.load() >= target; }));
  }

  std::vector<Sent> sent() {
    const std::lock_guard lock(mutex_);
    return sent_;
  }
  std::size_t sent_count() { return sent().size(); }
  std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
    return names;
  }

  testing::ScratchFolder scratch_;
  fs::path folder_ = scratch_ / "Brisundal-Duzu-Yazdir";
  std::shared_ptr<mod::SupportSession> session_ =
      std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  testing::ManualClock clock_;
  std::atomic<int> rounds_{0};
  std::mutex mutex_;
  std::vector<Sent> sent_;
  std::deque<dosya::SendOutcome> outcomes_;
  std::function<void(std::size_t)> on_send_;
  std::future<void> running_;
};

TEST_F(PrintForwarderTest, JobsGoOutInTurnAsNumberedPrintJobsAndAreDeletedAfterwards) {
  start();
  print("%PDF-1.4 first document");
  ASSERT_TRUE(eventually([&] { return sent_count() == 1; }));
  ASSERT_TRUE(eventually([&] { return folder_names().empty(); })) << "the sent job is deleted";
  print("%PDF-1.4 second document");
  ASSERT_TRUE(eventually([&] { return sent_count() == 2; }));
  ASSERT_TRUE(eventually([&] { return folder_names().empty(); }));

  const auto all = sent();
  EXPECT_EQ(all[0].name, "Yazd\u0131rma 1.pdf");
  EXPECT_EQ(all[0].bytes, "%PDF-1.4 first document");
  EXPECT_TRUE(all[0].print_job);
  EXPECT_EQ(all[1].name, "Yazd\u0131rma 2.pdf");
  EXPECT_EQ(all[1].bytes, "%PDF-1.4 second document");
  EXPECT_TRUE(all[1].print_job);
}

TEST_F(PrintForwarderTest, AJobPrintedBeforeTheSessionConnectedIsDeletedUnsent) {
  std::ofstream(folder_ / "is.pdf") << "%PDF-1.4 printed an hour ago";
  const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / "is.pdf").c_str(), times, 0), 0);
  start();
  ASSERT_TRUE(eventually([&] { return !fs::exists(folder_ / "is.pdf"); }));
  // The next job still starts the count at 1.
  print("%PDF-1.4 new");
  ASSERT_TRUE(eventually([&] { return sent_count() == 1; }));
  EXPECT_EQ(sent()[0].name, "Yazd\u0131rma 1.pdf");
  EXPECT_EQ(sent()[0].bytes, "%PDF-1.4 new");
}

TEST_F(PrintForwarderTest, AnEmptyJobIsNeverSentAndStaysUntilTheNextJobReplacesIt) {
  start();
  { std::ofstream empty(folder_ / "is.pdf"); }
  pass_rounds(10);
  EXPECT_EQ(sent_count(), 0u);
  EXPECT_TRUE(fs::exists(folder_ / "is.pdf"));
  print("%PDF-1.4 real");
  ASSERT_TRUE(eventually([&] { return sent_count() == 1; }));
  EXPECT_EQ(sent()[0].name, "Yazd\u0131rma 1.pdf");
}

TEST_F(PrintForwarderTest, AJobThatCannotBeMovedAsideUsesUpItsNumber) {
  std::ofstream(folder_ / "gonder-1.pdf") << "left by an earlier run";
  start();
  print("%PDF-1.4 job");
  ASSERT_TRUE(eventually([&] { return sent_count() == 1; }));
  EXPECT_EQ(sent()[0].name, "Yazd\u0131rma 2.pdf");
  EXPECT_EQ(sent()[0].bytes, "%PDF-1.4 job");
  EXPECT_EQ(read_file(folder_ / "gonder-1.pdf"), "left by an earlier run");
}

TEST_F(PrintForwarderTest, BusyOrAwayIsRetriedAnyOtherFailureDropsTheJob) {
  outcomes_ = {busy(), away(), {std::string("\u2713"), dosya::SendEnd::SENT},
               {fail(std::string(dosya::TEXT_NOT_RECEIVED)), dosya::SendEnd::FAILED}};
  start();
  print("%PDF-1.4 busy");
  ASSERT_TRUE(eventually([&] { return sent_count() == 3; }));
  ASSERT_TRUE(eventually([&] { return folder_names().empty(); }));
  for (const Sent& s : sent()) EXPECT_EQ(s.name, "Yazd\u0131rma 1.pdf");

  print("%PDF-1.4 refused");
  ASSERT_TRUE(eventually([&] { return sent_count() == 4; }));
  ASSERT_TRUE(eventually([&] { return folder_names().empty(); })) << "dropped, not kept";
  EXPECT_EQ(sent()[3].name, "Yazd\u0131rma 2.pdf");
  print("%PDF-1.4 next");
  ASSERT_TRUE(eventually([&] { return sent_count() == 5; }));
  EXPECT_EQ(sent()[4].name, "Yazd\u0131rma 3.pdf") << "the refused job was not tried again";
}

TEST_F(PrintForwarderTest, RetriesEndAfter120Tries) {
  for (int i = 0; i < 130; ++i) outcomes_.push_back(busy());
  start();
  print("%PDF-1.4 never through");
  ASSERT_TRUE(eventually([&] { return sent_count() == 120 && folder_names().empty(); }, 20s));
  pass_rounds(5);
  EXPECT_EQ(sent_count(), 120u);
}

TEST_F(PrintForwarderTest, TheSessionEndingDuringRetriesDeletesTheJobAndEndsTheForwarder) {
  outcomes_ = {away(), away()};
  on_send_ = [this](std::size_t count) {
    if (count == 2) session_->status.lock()->asama = mod::Stage::ended;
  };
  start();
  print("%PDF-1.4 late");
  ASSERT_EQ(running_.wait_for(5s), std::future_status::ready) << "the forwarder ends by itself";
  EXPECT_EQ(sent_count(), 2u);
  EXPECT_TRUE(folder_names().empty());
}

TEST_F(PrintForwarderTest, AJobSwappedForALinkBeforeItIsReadIsRefused) {
  testing::ScratchFolder elsewhere;
  const fs::path secret = elsewhere / "shadow";
  std::ofstream(secret) << "not for the technician";
  // The first try finds the technician away; before the next try reads the job again, someone
  // puts a link to another file in its place.
  outcomes_ = {away()};
  on_send_ = [&](std::size_t count) {
    if (count != 1) return;
    const fs::path moved = folder_ / "gonder-1.pdf";
    fs::remove(moved);
    fs::create_symlink(secret, moved);
  };
  start();
  print("%PDF-1.4 the real job");
  ASSERT_TRUE(eventually([&] { return sent_count() == 1 && folder_names().empty(); }));
  pass_rounds(5);
  ASSERT_EQ(sent_count(), 1u) << "the link's target was never sent";
  EXPECT_EQ(read_file(secret), "not for the technician");

  // A link printed in the job file's own place is never taken either.
  fs::create_symlink(secret, folder_ / "is.pdf");
  pass_rounds(10);
  EXPECT_EQ(sent_count(), 1u);
  EXPECT_EQ(read_file(secret), "not for the technician");
}

TEST_F(PrintForwarderTest, WithoutThePrinterTheForwarderEndsAtOnce) {
  print("%PDF-1.4 job");
  start(false);
  ASSERT_EQ(running_.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(sent_count(), 0u);
  EXPECT_TRUE(fs::exists(folder_ / "is.pdf"));
}

}  // namespace
}  // namespace bz::yazici
