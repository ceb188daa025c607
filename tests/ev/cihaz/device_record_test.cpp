// The device record, its data folder and the access switch, on real files in a private folder
// root. The process runs as root here, so "someone else's" folder is made with chown.

#include "ev/cihaz/device_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ev/cihaz/autostart.h"
#include "ev/cihaz/device_state.h"
#include "ortak/program_folders.h"
#include "support/scratch_folder.h"

namespace bz::cihaz {
namespace {

namespace fs = std::filesystem;

const DeviceRecord RECORD{"123456789", "Ofis PC \u00e7\u011f\u00fc", "cihaz-anahtari-0123456789abcdef"};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class DeviceRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_folder_roots({scratch_ / "config", scratch_ / "lib", scratch_ / "opt"});
    fs::create_directories(scratch_ / "config");
    reset_device_state();
  }
  void TearDown() override { set_folder_roots(default_folder_roots()); }

  fs::path folder() const { return scratch_ / "config" / "Brisundal Duzu"; }
  fs::path marker() const { return folder() / "cihaz-erisim-kapali"; }

  testing::ScratchFolder scratch_;
};

TEST(DeviceRecordJson, WritesItsFieldOrderAndReadsTheAcceptedForms) {
  EXPECT_EQ(device_record_to_json(DeviceRecord{"1", "a\"b", "k"}),
            R"({"kimlik":"1","ad":"a\"b","anahtar":"k"})");
  const DeviceRecord abc{"a", "b", "c"};
  struct Case {
    std::string text;
    std::optional<DeviceRecord> expected;
  };
  const std::vector<Case> cases = {
      {R"({"anahtar":"c","ad":"b","kimlik":"a"})", abc},
      {R"( ["a","b","c"] )", abc},
      {R"({"kimlik":"a","ad":"b","anahtar":"c","fazla":[1,{}]})", abc},
      {R"({"kimlik":"a","ad":"b"})", std::nullopt},
      {R"({"kimlik":"a","ad":"b","anahtar":"c","ad":"x"})", std::nullopt},
      {R"({"kimlik":"a","ad":1,"anahtar":"c"})", std::nullopt},
      {R"(["a","b"])", std::nullopt},
      {R"(["a","b","c","d"])", std::nullopt},
      {R"(["a","b",3])", std::nullopt},
      {R"({"kimlik":"a","ad":"b","anahtar":"c"} x)", std::nullopt},
      {R"("abc")", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = device_record_from_json(c.text);
    EXPECT_EQ(read.ok(), c.expected.has_value()) << c.text;
    if (read && c.expected) {
      EXPECT_EQ(*read, *c.expected) << c.text;
    }
  }
}

TEST_F(DeviceRecordTest, SavedRecordLoadsBackSealedUnderAKeyOnlyItsOwnerReads) {
  EXPECT_FALSE(load_device_record().has_value());
  ASSERT_TRUE(save_device_record(RECORD).ok());
  EXPECT_EQ(load_device_record(), RECORD);

  const std::string stored = read_file(folder() / "cihaz.dat");
  EXPECT_EQ(stored.find(RECORD.anahtar), std::string::npos) << "the key is stored in the clear";
  EXPECT_EQ(stored.find("kimlik"), std::string::npos);
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(folder() / "cihaz.dat"), 0600u);
  EXPECT_EQ(mode_of(folder() / "cihaz-koruma.anahtar"), 0600u);
  EXPECT_EQ(fs::file_size(folder() / "cihaz-koruma.anahtar"), 32u);

  // One changed byte, a key that others may read, or another key: no record.
  std::string changed = stored;
  changed[20] ^= 1;
  std::ofstream(folder() / "cihaz.dat", std::ios::binary | std::ios::trunc) << changed;
  EXPECT_FALSE(load_device_record().has_value());
  std::ofstream(folder() / "cihaz.dat", std::ios::binary | std::ios::trunc) << stored;
  EXPECT_EQ(load_device_record(), RECORD);
  fs::permissions(folder() / "cihaz-koruma.anahtar", fs::perms::others_read, fs::perm_options::add);
  EXPECT_FALSE(load_device_record().has_value());
  fs::remove(folder() / "cihaz-koruma.anahtar");
  ASSERT_TRUE(save_device_record(DeviceRecord{"x", "y", "z"}).ok());  // makes a new key
  std::ofstream(folder() / "cihaz.dat", std::ios::binary | std::ios::trunc) << stored;
  EXPECT_FALSE(load_device_record().has_value());
}

TEST_F(DeviceRecordTest, SavesAtTheSameMomentEachLeaveAWholeRecord) {
  constexpr int THREADS = 8;
  constexpr int SAVES = 25;
  std::vector<std::thread> threads;
  std::vector<int> failures(THREADS, 0);
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < SAVES; ++i) {
        const DeviceRecord record{std::to_string(100000000 + t), "ad-" + std::to_string(i),
                           std::string(40, static_cast<char>('a' + t))};
        if (!save_device_record(record)) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  const auto loaded = load_device_record();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->anahtar, std::string(40, loaded->anahtar[0]));
  EXPECT_EQ(loaded->kimlik, std::to_string(100000000 + (loaded->anahtar[0] - 'a')));
  for (const auto& entry : fs::directory_iterator(folder())) {
    EXPECT_EQ(entry.path().filename().string().find(".yeni"), std::string::npos)
        << "left behind: " << entry.path();
  }
}

// Each attack, then what the record, the access switch and a save make of it.
TEST_F(DeviceRecordTest, FolderAttacksAreRefusedWithoutFollowingOrTrustingThem) {
  const fs::path elsewhere = scratch_ / "elsewhere";
  struct Attack {
    std::string name;
    std::function<void()> plant;
    bool save_works;  // repaired (or harmless) instead of refused
  };
  const std::vector<Attack> attacks = {
      {"data folder is a link",
       [&] {
         fs::create_directories(elsewhere);
         fs::create_directory_symlink(elsewhere, folder());
       },
       false},
      {"data folder belongs to someone else",
       [&] {
         fs::create_directories(folder());
         ASSERT_EQ(::chown(folder().c_str(), 4242, 4242), 0);
       },
       false},
      {"parent writable by everyone",
       [&] { fs::permissions(scratch_ / "config", fs::perms::all); },
       false},
      {"data folder is a file", [&] { std::ofstream(folder()) << "x"; }, false},
      {"data folder writable by everyone (ours)",
       [&] {
         fs::create_directories(folder());
         fs::permissions(folder(), fs::perms::all);
       },
       true},
      {"record is a link to another file",
       [&] {
         fs::create_directories(folder());
         std::ofstream(elsewhere.string() + "-target") << "keep";
         fs::create_symlink(elsewhere.string() + "-target", folder() / "cihaz.dat");
       },
       true},
  };
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.name);
    fs::remove_all(scratch_ / "config");
    fs::remove_all(elsewhere);
    fs::create_directories(scratch_ / "config");
    fs::permissions(scratch_ / "config", fs::perms(0755));
    attack.plant();

    EXPECT_FALSE(load_device_record().has_value());
    const bool trusted_before = attack.save_works;
    EXPECT_EQ(device_access_open(), trusted_before);
    const Result<void> saved = save_device_record(RECORD);
    EXPECT_EQ(saved.ok(), attack.save_works) << (saved ? "" : saved.error());
    if (!saved) {
      EXPECT_EQ(saved.error(), TEXT_NO_FOLDER);
      EXPECT_FALSE(load_device_record().has_value());
      EXPECT_FALSE(device_access_open()) << "access must stay off in a folder that fails its checks";
      EXPECT_FALSE(fs::exists(elsewhere / "cihaz.dat")) << "followed the link";
      EXPECT_FALSE(set_device_access(false).ok());
    } else {
      EXPECT_EQ(load_device_record(), RECORD);
      EXPECT_EQ(mode_of(folder()), 0700u);
      EXPECT_FALSE(fs::is_symlink(folder() / "cihaz.dat"));
    }
  }
  EXPECT_EQ(read_file(elsewhere.string() + "-target"), "keep");
}

TEST_F(DeviceRecordTest, WithoutAKnownConfigurationFolderNothingIsKeptAnywhere) {
  set_folder_roots({"", scratch_ / "lib", scratch_ / "opt"});
  EXPECT_FALSE(data_folder().ok());
  EXPECT_EQ(save_device_record(RECORD).error(), TEXT_NO_FOLDER);
  EXPECT_FALSE(device_access_open());
  EXPECT_EQ(set_device_access(false).error(), TEXT_ACCESS_NOT_CLOSED);
}

TEST_F(DeviceRecordTest, AccessSwitchKeepsOneMarkerAndTheAutostartEntryFollows) {
  EXPECT_TRUE(device_access_open());  // nothing there yet
  set_device_online(true);
  ASSERT_TRUE(set_device_access(false).ok());
  ASSERT_TRUE(set_device_access(false).ok());
  EXPECT_TRUE(fs::is_regular_file(marker()));
  EXPECT_EQ(fs::file_size(marker()), 0u);
  EXPECT_FALSE(device_access_open());
  EXPECT_FALSE(device_state().cevrimici);

  // On without a record: the marker goes, no autostart entry.
  ASSERT_TRUE(set_device_access(true).ok());
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(device_access_open());
  EXPECT_FALSE(fs::exists(autostart_path()));

  // With a record: on writes the entry, off removes it.
  ASSERT_TRUE(save_device_record(RECORD).ok());
  ASSERT_TRUE(set_device_access(true).ok());
  const std::string entry = read_file(autostart_path());
  EXPECT_NE(entry.find("Exec="), std::string::npos);
  EXPECT_NE(entry.find(" --arka-plan\n"), std::string::npos);
  ASSERT_TRUE(set_device_access(false).ok());
  EXPECT_FALSE(fs::exists(autostart_path()));

  // A marker that is not a plain file still counts as present, and one that cannot be removed
  // is reported with access left off.
  fs::remove(marker());
  fs::create_directories(marker() / "inside");
  EXPECT_FALSE(device_access_open());
  EXPECT_EQ(set_device_access(true).error(), TEXT_ACCESS_NOT_OPENED);
  EXPECT_FALSE(device_access_open());
  EXPECT_FALSE(fs::exists(autostart_path()));
}

TEST_F(DeviceRecordTest, RemovingTheRecordLeavesTheMarkerAndEndsAutostart) {
  ASSERT_TRUE(save_device_record(RECORD).ok());
  ASSERT_TRUE(set_device_access(true).ok());
  ASSERT_TRUE(fs::exists(autostart_path()));
  ASSERT_TRUE(remove_user_device_record().ok());
  EXPECT_FALSE(load_device_record().has_value());
  EXPECT_FALSE(fs::exists(autostart_path()));
  EXPECT_TRUE(remove_user_device_record().ok());  // nothing left to remove is no failure
}

TEST(AutostartEntry, QuotesTheProgramPathForTheExecKey) {
  EXPECT_EQ(autostart_entry("/opt/Brisundal Duzu/a\"b$c`d\\e%f"),
            "[Desktop Entry]\nType=Application\nName=Brisundal Duzu\n"
            "Exec=\"/opt/Brisundal Duzu/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\" --arka-plan\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
}

}  // namespace
}  // namespace bz::cihaz
