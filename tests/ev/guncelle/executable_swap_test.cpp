// Putting a new executable in place: the atomic switch, the trial start with its way back, and
// who may replace the program. Real files in a private folder; the executables are small shell
// programs that answer the version question or fail to.

#include "ev/guncelle/executable_swap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ev/guncelle/update_install.h"
#include "ev/guncelle/version_probe.h"
#include "minisign_tool.h"

namespace {

using namespace bz::guncelle;
using bz::testing::read_file;
using bz::testing::ScratchFolder;
using bz::testing::write_file;
namespace fs = std::filesystem;

const std::string OLD_PROGRAM =
    "#!/bin/sh\n[ -n \"$BRISUNDAL_SURUM_SOR\" ] && echo 0.8.21\nexit 0\n";
const std::string NEW_PROGRAM =
    "#!/bin/sh\n[ -n \"$BRISUNDAL_SURUM_SOR\" ] && echo 0.8.22\nexit 0\n";

struct Folder {
  ScratchFolder scratch;
  ExecutableFiles files = executable_files(scratch / "BrisundalZuza");
  Folder() {
    write_file(files.current, OLD_PROGRAM);
    fs::permissions(files.current, fs::perms(0755));
  }
  UpdateSettings settings() const {
    UpdateSettings s;
    s.files = files;
    return s;
  }
};

TEST(ExecutableSwap, TrialStartDecidesBetweenTheNewProgramAndTheOld) {
  struct Case {
    const char* name;
    std::string fresh;
    bool installed;
  };
  const Case cases[] = {
      {"answers with the offered version", NEW_PROGRAM, true},
      {"answers with another version", OLD_PROGRAM, false},
      {"ends with an error", "#!/bin/sh\necho 0.8.22\nexit 3\n", false},
      {"cannot be run at all",
       "\x7f"
       "ELF but not really",
       false},
      {"says nothing", "#!/bin/sh\nexit 0\n", false},
  };
  for (const Case& c : cases) {
    Folder folder;
    const auto written = write_fresh_and_read_back(folder.files.fresh, c.fresh, 1 << 20);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, c.fresh);
    EXPECT_EQ(fs::status(folder.files.fresh).permissions() & fs::perms::all, fs::perms(0755));

    const auto placed = put_update_in_place(folder.settings(), UpdateOffer{"0.8.22", "", ""});
    EXPECT_EQ(placed.ok(), c.installed) << c.name << ": " << (placed ? "" : placed.error());
    EXPECT_FALSE(fs::exists(folder.files.fresh)) << c.name;
    if (c.installed) {
      EXPECT_EQ(read_file(folder.files.current), c.fresh) << c.name;
      // The old program stays until the new one has started and removes it.
      EXPECT_EQ(read_file(folder.files.previous), OLD_PROGRAM) << c.name;
      remove_previous_executable(folder.files);
      EXPECT_FALSE(fs::exists(folder.files.previous));
      remove_previous_executable(folder.files);  // already gone: nothing happens
    } else {
      EXPECT_TRUE(placed.error().starts_with(TEXT_DID_NOT_START)) << placed.error();
      EXPECT_EQ(read_file(folder.files.current), OLD_PROGRAM) << c.name;
      EXPECT_FALSE(fs::exists(folder.files.previous)) << c.name;
    }
  }
}

TEST(ExecutableSwap, FailedSwitchLeavesTheRunningProgramAsItWas) {
  {
    // The new file vanished before the switch: the old name is restored, nothing is left over.
    Folder folder;
    const auto swapped = swap_in(folder.files);
    ASSERT_FALSE(swapped);
    EXPECT_TRUE(swapped.error().starts_with("yeni program yerine konamadı: ")) << swapped.error();
    EXPECT_EQ(read_file(folder.files.current), OLD_PROGRAM);
    EXPECT_FALSE(fs::exists(folder.files.previous));
  }
  {
    // No program to set aside: the new file stays for the next check.
    Folder folder;
    fs::remove(folder.files.current);
    write_file(folder.files.fresh, NEW_PROGRAM);
    const auto swapped = swap_in(folder.files);
    ASSERT_FALSE(swapped);
    EXPECT_TRUE(swapped.error().starts_with("eski program kenara alınamadı: ")) << swapped.error();
    EXPECT_TRUE(fs::exists(folder.files.fresh));
  }
}

TEST(ExecutableSwap, PlantedLinkAtTheNewFileIsReplacedNotFollowed) {
  Folder folder;
  const auto target = folder.scratch / "baska-dosya";
  write_file(target, "dokunulmamalı");
  fs::create_symlink(target, folder.files.fresh);
  const auto written = write_fresh_and_read_back(folder.files.fresh, NEW_PROGRAM, 1 << 20);
  ASSERT_TRUE(written) << written.error();
  EXPECT_FALSE(fs::is_symlink(folder.files.fresh));
  EXPECT_EQ(read_file(target), "dokunulmamalı");
  // Reading back stops at the limit.
  EXPECT_EQ(write_fresh_and_read_back(folder.files.fresh, "0123456789", 4).value(), "0123");
}

TEST(ExecutableSwap, OnlyAPrivateFolderOfOurOwnMayBeUpdatedInPlace) {
  Folder folder;
  fs::permissions(folder.scratch.path(), fs::perms(0755));
  EXPECT_TRUE(replaceable_by_this_user(folder.files));
  fs::permissions(folder.scratch.path(), fs::perms(0775));
  EXPECT_FALSE(replaceable_by_this_user(folder.files));
  fs::permissions(folder.scratch.path(), fs::perms(0755));
  fs::permissions(folder.files.current, fs::perms(0757));
  EXPECT_FALSE(replaceable_by_this_user(folder.files));
  fs::permissions(folder.files.current, fs::perms(0755));
  if (::geteuid() == 0) {  // another user's file: only root can make one here
    ASSERT_EQ(::chown(folder.files.current.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(replaceable_by_this_user(folder.files));
  }
}

}  // namespace
