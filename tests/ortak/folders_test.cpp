#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "ortak/incoming_folder.h"
#include "ortak/program_folders.h"
#include "ortak/temp_folder.h"
#include "ortak/user_folders.h"
#include "scratch_folder.h"

namespace bz {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class EnvironmentTest : public ::testing::Test {
 protected:
  void set(const char* name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  testing::ScratchFolder scratch_;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(ParseUserDirs, ReadsTheFilesOwnSpelling) {
  const fs::path home = "/home/ayse";
  struct Case {
    std::string text;
    UserFolder folder;
    std::optional<fs::path> expected;
  } cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/\xC4\xB0ndirilenler\"\n", UserFolder::downloads,
       home / "\xC4\xB0ndirilenler"},
      {"XDG_DOWNLOAD_DIR=\"/data/dl/\"", UserFolder::downloads, fs::path("/data/dl")},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"", UserFolder::downloads, home},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a/../b\"", UserFolder::downloads, home / "b"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\\\"q\\\"\"", UserFolder::downloads, home / "\"q\""},
      {"XDG_DOWNLOAD_DIR=\"$HOME/1\"\nXDG_DOWNLOAD_DIR=\"$HOME/2\"", UserFolder::downloads,
       home / "2"},  // the last one wins
      {"  XDG_VIDEOS_DIR=\"$HOME/Videolar\"", UserFolder::videos, home / "Videolar"},
      {"XDG_DESKTOP_DIR=\"$HOME/Masa\"", UserFolder::desktop, home / "Masa"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Belge\"", UserFolder::documents, home / "Belge"},
      {"XDG_PICTURES_DIR=\"$HOME/Resim\"", UserFolder::pictures, home / "Resim"},
      {"XDG_VIDEOS_DIR=\"$HOME/V\"", UserFolder::downloads, std::nullopt},  // other key
      {"# XDG_DOWNLOAD_DIR=\"/x\"", UserFolder::downloads, std::nullopt},   // comment
      {"XDG_DOWNLOAD_DIR=\"Downloads\"", UserFolder::downloads, std::nullopt},  // relative
      {"XDG_DOWNLOAD_DIR=\"$HOMEX/a\"", UserFolder::downloads, std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/a", UserFolder::downloads, std::nullopt},  // unquoted
      {"XDG_DOWNLOAD_DIR=\"$HOME/a", UserFolder::downloads, std::nullopt},  // unclosed
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\" x", UserFolder::downloads, std::nullopt},
      {"XDG_DOWNLOAD_DIRX=\"/x\"", UserFolder::downloads, std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"/x\"\nXDG_DOWNLOAD_DIR=bad", UserFolder::downloads, fs::path("/x")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_user_dirs(c.text, c.folder, home), c.expected) << c.text;
  }
}

using UserFolders = EnvironmentTest;

TEST_F(UserFolders, FileOrEnglishNameAndNeverAPlantedLinkOrFifo) {
  const UserFolderBase base{scratch_ / "home", scratch_ / "config"};
  EXPECT_EQ(user_folder(UserFolder::videos, base), scratch_ / "home" / "Videos");

  write(scratch_ / "elsewhere", "XDG_DOWNLOAD_DIR=\"/etc\"\n");
  fs::create_directories(scratch_ / "config");
  fs::create_symlink(scratch_ / "elsewhere", scratch_ / "config" / "user-dirs.dirs");
  EXPECT_EQ(user_folder(UserFolder::downloads, base), scratch_ / "home" / "Downloads");

  fs::remove(scratch_ / "config" / "user-dirs.dirs");
  ASSERT_EQ(::mkfifo((scratch_ / "config" / "user-dirs.dirs").c_str(), 0600), 0);
  EXPECT_EQ(user_folder(UserFolder::downloads, base), scratch_ / "home" / "Downloads");

  fs::remove(scratch_ / "config" / "user-dirs.dirs");
  write(scratch_ / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Indir\"\n");
  EXPECT_EQ(user_folder(UserFolder::downloads, base), scratch_ / "home" / "Indir");
  EXPECT_EQ(user_folder(UserFolder::pictures, base), scratch_ / "home" / "Pictures");

  write(scratch_ / "config" / "user-dirs.dirs", std::string(70 * 1024, '#'));
  EXPECT_EQ(user_folder(UserFolder::downloads, base), scratch_ / "home" / "Downloads");
}

TEST_F(UserFolders, OwnBaseComesFromTheEnvironment) {
  set("HOME", (scratch_ / "h").string());
  set("XDG_CONFIG_HOME", (scratch_ / "c").string());
  auto base = own_user_folder_base();
  ASSERT_TRUE(base);
  EXPECT_EQ(base->home, scratch_ / "h");
  EXPECT_EQ(base->config_home, scratch_ / "c");

  set("XDG_CONFIG_HOME", std::string("relative"));
  base = own_user_folder_base();
  ASSERT_TRUE(base);
  EXPECT_EQ(base->config_home, scratch_ / "h" / ".config");

  set("HOME", std::nullopt);  // the account's home from the user database
  base = own_user_folder_base();
  ASSERT_TRUE(base);
  EXPECT_TRUE(base->home.is_absolute());
  EXPECT_EQ(user_folder_base_of("/home/u").config_home, fs::path("/home/u/.config"));
}

using ProgramFolders = EnvironmentTest;

TEST_F(ProgramFolders, FixedNamesUnderTheirRoots) {
  set("XDG_CONFIG_HOME", (scratch_ / "c").string());
  const auto defaults = default_folder_roots();
  EXPECT_EQ(defaults.config_home, scratch_ / "c");
  EXPECT_EQ(defaults.program_data, fs::path("/var/lib"));
  EXPECT_EQ(defaults.program_files, fs::path("/opt"));
  EXPECT_EQ(app_data_folder(), scratch_ / "c" / "Brisundal Duzu");

  set_folder_roots({scratch_ / "cfg", scratch_ / "data", scratch_ / "prog"});
  EXPECT_EQ(app_data_folder(), scratch_ / "cfg" / "Brisundal Duzu");
  EXPECT_EQ(program_data_folder(), scratch_ / "data");
  EXPECT_EQ(program_folder(), scratch_ / "prog" / "Brisundal Duzu Vurire");
  EXPECT_EQ(machine_data_folder(), scratch_ / "data" / "Brisundal Duzu Vurire");
  EXPECT_EQ(status_folder(), scratch_ / "data" / "Brisundal Duzu");
  EXPECT_EQ(print_folder(), scratch_ / "data" / "Brisundal-Duzu-Yazdir");
  set_folder_roots(defaults);
}

using TempFolder = EnvironmentTest;

TEST_F(TempFolder, TmpdirThenTheRuntimeFolderThenTmp) {
  set("TMPDIR", scratch_.path().string());
  set("XDG_RUNTIME_DIR", std::string("/run/user/1"));
  EXPECT_EQ(temp_folder(), scratch_.path());
  set("TMPDIR", std::string("relative"));
  EXPECT_EQ(temp_folder(), fs::path("/run/user/1"));
  set("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(temp_folder(), fs::path("/tmp"));

  EXPECT_TRUE(is_shared_folder("/tmp"));
  EXPECT_FALSE(is_shared_folder(scratch_.path()));
  EXPECT_FALSE(is_shared_folder(scratch_ / "missing"));
}

using IncomingFolder = EnvironmentTest;

TEST_F(IncomingFolder, DownloadsWhenItExistsElseTheHomeFolder) {
  const fs::path home = scratch_ / "home";
  set("HOME", home.string());
  set("XDG_CONFIG_HOME", std::nullopt);
  fs::create_directories(home);
  EXPECT_EQ(incoming_folder().value(), home / "Brisundal Duzu");
  EXPECT_EQ(incoming_folder_or_temp(), home / "Brisundal Duzu");

  fs::create_directories(home / "Downloads");
  EXPECT_EQ(incoming_folder().value(), home / "Downloads" / "Brisundal Duzu");

  // The user's own name for the folder wins once that folder exists.
  write(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/\xC4\xB0ndirilenler\"\n");
  EXPECT_EQ(incoming_folder().value(), home / "Downloads" / "Brisundal Duzu");
  fs::create_directories(home / "\xC4\xB0ndirilenler");
  EXPECT_EQ(incoming_folder().value(), home / "\xC4\xB0ndirilenler" / "Brisundal Duzu");
  EXPECT_FALSE(fs::exists(home / "\xC4\xB0ndirilenler" / "Brisundal Duzu"));  // never created
}

}  // namespace
}  // namespace bz
