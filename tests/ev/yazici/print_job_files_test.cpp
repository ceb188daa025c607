// The print folder's job files: what counts as a complete job, and a job that is swapped after
// it was checked is refused when it is opened.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ev/yazici/print_job_files.h"
#include "manual_clock.h"
#include "scratch_folder.h"
#include "whole_file.h"

namespace bz::yazici {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

using testing::read_all;

class PrintJobFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_fd_ = open_print_folder(scratch_.path().string());
    ASSERT_TRUE(folder_fd_.valid());
    write_file(secret_, "root's secret");
  }
  int folder() const { return folder_fd_.get(); }
  fs::path at(const std::string& name) const { return scratch_ / name; }

  testing::ScratchFolder outside_;  // what a link would lead to lies outside the print folder
  testing::ScratchFolder scratch_;
  fs::path secret_ = outside_ / "secret";
  UniqueFd folder_fd_;
  testing::ManualClock clock_;
};

TEST_F(PrintJobFilesTest, OpensTheCheckedJobAndRefusesWhatWasSwappedIn) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& job, const fs::path& secret)> swap;
    bool opens;
  };
  const Case cases[] = {
      {"the same file", [](const fs::path&, const fs::path&) {}, true},
      {"a link to another file",
       [](const fs::path& job, const fs::path& secret) {
         fs::remove(job);
         fs::create_symlink(secret, job);
       },
       false},
      {"another file with the same bytes",
       [](const fs::path& job, const fs::path&) {
         fs::remove(job);
         write_file(job, "%PDF-1.4 job");
       },
       false},
      {"the same file grown",
       [](const fs::path& job, const fs::path&) { std::ofstream(job, std::ios::app) << "more"; },
       false},
      {"the same file with a second name",
       [](const fs::path& job, const fs::path&) { fs::create_hard_link(job, job.string() + ".2"); },
       false},
      {"a pipe",
       [](const fs::path& job, const fs::path&) {
         fs::remove(job);
         ASSERT_EQ(::mkfifo(job.c_str(), 0600), 0);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path job = at("gonder-1.pdf");
    write_file(job, "%PDF-1.4 job");
    const auto checked = read_job_entry(folder(), "gonder-1.pdf");
    ASSERT_TRUE(checked);
    c.swap(job, secret_);
    UniqueFd fd = open_job(folder(), "gonder-1.pdf", *checked);
    EXPECT_EQ(fd.valid(), c.opens);
    if (fd.valid()) {
      EXPECT_EQ(read_all(fd.get()), "%PDF-1.4 job");
    }
    delete_job(folder(), "gonder-1.pdf");
    delete_job(folder(), "gonder-1.pdf.2");
    EXPECT_FALSE(fs::exists(fs::symlink_status(job)));
  }
  // Deleting the link removed the link only.
  std::ifstream secret(secret_);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "root's secret");
}

TEST_F(PrintJobFilesTest, AJobIsCompleteOnlyWhenItIsAPlainFileThatStaysTheSameForASecond) {
  const fs::path job = at("is.pdf");

  EXPECT_FALSE(wait_print_file_complete(folder(), "is.pdf", clock_)) << "no job file";

  write_file(job, "");
  EXPECT_FALSE(wait_print_file_complete(folder(), "is.pdf", clock_)) << "an empty job";

  fs::remove(job);
  fs::create_symlink(secret_, job);
  EXPECT_FALSE(wait_print_file_complete(folder(), "is.pdf", clock_)) << "a link";

  fs::remove(job);
  fs::create_directory(job);
  EXPECT_FALSE(wait_print_file_complete(folder(), "is.pdf", clock_)) << "a folder";

  fs::remove(job);
  write_file(job, "%PDF-1.4 first part");
  // The spooler is still writing during the one-second wait.
  clock_.on_sleep = [&](Duration) { std::ofstream(job, std::ios::app) << " second part"; };
  EXPECT_FALSE(wait_print_file_complete(folder(), "is.pdf", clock_)) << "still being written";

  clock_.on_sleep = nullptr;
  const int sleeps_before = clock_.count_sleeps(std::chrono::seconds(1));
  const auto complete = wait_print_file_complete(folder(), "is.pdf", clock_);
  ASSERT_TRUE(complete) << "a stable job";
  EXPECT_EQ(complete->size, static_cast<off_t>(fs::file_size(job)));
  EXPECT_EQ(clock_.count_sleeps(std::chrono::seconds(1)), sleeps_before + 1);
}

TEST_F(PrintJobFilesTest, MovingAsideNeverReplacesAnEntry) {
  write_file(at("is.pdf"), "new job");
  write_file(at("gonder-1.pdf"), "left from before");
  EXPECT_FALSE(move_job(folder(), "is.pdf", "gonder-1.pdf"));
  EXPECT_TRUE(move_job(folder(), "is.pdf", "gonder-2.pdf"));
  EXPECT_FALSE(fs::exists(at("is.pdf")));
  std::ifstream kept(at("gonder-1.pdf"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "left from before");
}

TEST_F(PrintJobFilesTest, ThePrintFolderItselfIsNotFollowed) {
  const fs::path link = outside_ / "link";
  fs::create_directory_symlink(scratch_.path(), link);
  EXPECT_FALSE(open_print_folder(link.string()).valid());
}

}  // namespace
}  // namespace bz::yazici
