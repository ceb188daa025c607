// Hardening of a machine folder against what another local user could have planted in it, on
// real files. Needs root (the folder is given to root and others' files are made with chown).

#include "ortak/secure_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace bz {
namespace {

namespace fs = std::filesystem;

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

Owner owner_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

class SecureFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    fs::create_directories(root());
    fs::permissions(root(), fs::perms(0755));
    fs::create_directories(outside());
    std::ofstream(outside() / "secret") << "s";
    fs::permissions(outside() / "secret", fs::perms(0600));
    ASSERT_EQ(::chown((outside() / "secret").c_str(), 4242, 4242), 0);
  }

  fs::path root() const { return scratch_ / "lib"; }
  fs::path folder() const { return root() / "Brisundal Duzu"; }
  fs::path outside() const { return scratch_ / "outside"; }

  // The file outside must keep its owner and rights whatever was planted.
  void expect_outside_untouched() {
    const Owner secret = owner_of(outside() / "secret");
    EXPECT_EQ(secret.uid, 4242u);
    EXPECT_EQ(secret.mode, 0600u);
    EXPECT_EQ(owner_of(outside()).uid, 0u);
  }

  testing::ScratchFolder scratch_;
};

TEST_F(SecureFolderTest, AttacksAreRemovedOrRepairedAndNothingOutsideIsTouched) {
  struct Attack {
    std::string name;
    std::function<void()> plant;
  };
  const std::vector<Attack> attacks = {
      {"nothing there", [] {}},
      {"folder is a link to another folder",
       [&] { fs::create_directory_symlink(outside(), folder()); }},
      {"folder belongs to another user, writable by all",
       [&] {
         fs::create_directories(folder() / "alt");
         std::ofstream(folder() / "alt" / "f") << "x";
         for (const fs::path& p : {folder(), folder() / "alt", folder() / "alt" / "f"}) {
           ASSERT_EQ(::chown(p.c_str(), 4242, 4242), 0);
           fs::permissions(p, fs::perms(p == folder() / "alt" / "f" ? 0666 : 0777));
         }
         std::ofstream(folder() / "program") << "#!/bin/sh\n";
         fs::permissions(folder() / "program", fs::perms(0777));
       }},
      {"links and a second name planted inside",
       [&] {
         fs::create_directories(folder() / "alt");
         fs::create_symlink(outside() / "secret", folder() / "vurire-durum.json");
         fs::create_directory_symlink(outside(), folder() / "klasor");
         fs::create_symlink(outside() / "secret", folder() / "alt" / "derin");
         fs::create_hard_link(outside() / "secret", folder() / "ikinci-ad");
       }},
  };
  for (const bool users_read : {false, true}) {
    for (const auto& attack : attacks) {
      SCOPED_TRACE(attack.name + (users_read ? " (users read)" : ""));
      fs::remove_all(folder());
      attack.plant();

      const Result<void> secured = secure_folder(folder(), users_read);
      ASSERT_TRUE(secured.ok()) << secured.error();
      EXPECT_FALSE(fs::is_symlink(folder()));
      const Owner top = owner_of(folder());
      EXPECT_EQ(top.uid, 0u);
      EXPECT_EQ(top.gid, 0u);
      EXPECT_EQ(top.mode, users_read ? 0755u : 0700u);
      EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "vurire-durum.json")));
      EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "klasor")));
      EXPECT_FALSE(fs::exists(folder() / "ikinci-ad"));
      for (const auto& entry : fs::recursive_directory_iterator(folder())) {
        const Owner inside = owner_of(entry.path());
        EXPECT_EQ(inside.uid, 0u) << entry.path();
        if (entry.is_symlink()) continue;
        // Folders and programs (owner-execute) r-x for users at most, other files r--.
        const bool runs = entry.is_directory() || entry.path().filename() == "program";
        const mode_t expected =
            runs ? (users_read ? 0755u : 0700u) : (users_read ? 0644u : 0600u);
        EXPECT_EQ(inside.mode, expected) << entry.path();
      }
      expect_outside_untouched();
    }
  }
}

TEST_F(SecureFolderTest, RefusesWhereItCannotBeKept) {
  // A parent where anyone may rename entries: the folder could be swapped after securing.
  fs::permissions(root(), fs::perms(01777));
  EXPECT_EQ(secure_folder(folder(), true).error(),
            "\u00fcst klas\u00f6r ba\u015fkalar\u0131nca yaz\u0131labilir");
  EXPECT_FALSE(fs::exists(folder())) << "made before the parent was checked";
  fs::permissions(root(), fs::perms(0755));
  // A file in the folder's place is no folder.
  std::ofstream(folder()) << "x";
  EXPECT_FALSE(secure_folder(folder(), false).ok());
  fs::remove(folder());
  EXPECT_TRUE(secure_folder(folder(), false).ok());
  EXPECT_TRUE(is_link_entry(scratch_ / "no-such") == false);
}

}  // namespace
}  // namespace bz
