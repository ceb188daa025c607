// The explorer's file-system work on a private temporary tree: listings and their order, new
// folders, renames that never replace, the trash, and opening files for download.

#include "ev/gezgin/explorer_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ev/gezgin/entry_order.h"
#include "ev/gezgin/trash.h"
#include "ev/gezgin/wire_path.h"

namespace bz::gezgin {
namespace {

namespace fs = std::filesystem;

class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bz-gezgin-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    user_ = user_place_of(root_ / "home");
    fs::create_directories(user_.home);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  std::string wire(const fs::path& p) const { return *to_wire_path(p); }

  fs::path root_;
  UserPlace user_;
};

std::vector<std::string> names_of(const Json& listing) {
  std::vector<std::string> names;
  for (const Json& e : listing["ogeler"]) names.push_back(e["ad"].get<std::string>());
  return names;
}

TEST(ExplorerEntryOrder, FoldersFirstThenLowerCasedNamesStable) {
  std::vector<ExplorerEntry> entries = {
      {.name = "b"}, {.name = "A"}, {.name = "a"}, {.name = "z", .folder = true}};
  std::stable_sort(entries.begin(), entries.end(), explorer_entry_order);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"z", "A", "a", "b"}));
  // Full lower-casing: "İ" becomes "i̇" (two characters), a final sigma becomes "ς".
  EXPECT_EQ(lower_case("İSTANBUL"), "i\u0307stanbul");
  EXPECT_EQ(lower_case("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(lower_case("ΟΔΟΣ").substr(6), "ς");
  EXPECT_TRUE(explorer_entry_order({.name = "ab"}, {.name = "abc"}));
}

TEST_F(TempTree, ListingShowsEntriesWithLinksAsFilesAndOldTimesAsZero) {
  const fs::path dir = root_ / "liste";
  fs::create_directories(dir / "Klasor");
  write(dir / "b.txt", "12345");
  write(dir / "eski.txt", "x");
  fs::create_symlink("/etc", dir / "bag");
  const timeval old_times[2] = {{-100000, 0}, {-100000, 0}};
  ASSERT_EQ(::utimes((dir / "eski.txt").c_str(), old_times), 0);

  Result<Json> listing = list_folder(wire(dir) + "\\");
  ASSERT_TRUE(listing.ok()) << listing.error();
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"Klasor", "b.txt", "bag", "eski.txt"}));
  const Json& items = (*listing)["ogeler"];
  EXPECT_TRUE(items[0]["klasor"].get<bool>());
  EXPECT_EQ(items[0]["boyut"], 0);
  EXPECT_EQ(items[1]["boyut"], 5);
  EXPECT_GT(items[1]["degisim"].get<std::uint64_t>(), 1'600'000'000u);
  EXPECT_FALSE(items[2]["klasor"].get<bool>());  // the link to /etc is not followed
  EXPECT_EQ(items[3]["degisim"], 0);
  EXPECT_EQ((*listing)["yol"], wire(dir) + "\\");
  EXPECT_EQ((*listing)["ust"], wire(root_));
  EXPECT_FALSE((*listing)["kesildi"].get<bool>());

  Result<Json> root = list_folder("C:\\");
  ASSERT_TRUE(root.ok());
  EXPECT_TRUE((*root)["ust"].is_null());
}

TEST_F(TempTree, ListingStopsAfterFiveThousandEntries) {
  for (const int count : {5000, 6000}) {
    const fs::path dir = root_ / std::to_string(count);
    fs::create_directories(dir / "alt");
    for (int i = 1; i < count; ++i) {
      const fs::path p = dir / ("f" + std::to_string(i));
      ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0600));
    }
    Result<Json> listing = list_folder(wire(dir));
    ASSERT_TRUE(listing.ok());
    EXPECT_EQ((*listing)["ogeler"].size(), 5000u) << count;
    EXPECT_EQ((*listing)["kesildi"].get<bool>(), count == 6000);
  }
}

TEST_F(TempTree, ListingFailuresByKind) {
  write(root_ / "dosya", "x");
  const fs::path closed = root_ / "kapali";
  fs::create_directories(closed);
  fs::permissions(closed, fs::perms::none);
  EXPECT_EQ(list_folder(wire(root_ / "yok")).error(), TEXT_FOLDER_NOT_FOUND);
  EXPECT_EQ(list_folder("D:\\").error(), TEXT_FOLDER_NOT_FOUND);
  EXPECT_EQ(list_folder(wire(root_ / "dosya")).error(), TEXT_FOLDER_NOT_OPENED);
  if (::geteuid() != 0) {
    EXPECT_EQ(list_folder(wire(closed)).error(), TEXT_FOLDER_NO_ACCESS);
  }
  fs::permissions(closed, fs::perms::owner_all);
}

TEST_F(TempTree, NewFolder) {
  Result<Json> made = change_entry("klasor_olustur", wire(root_), "  Yeni klasör", user_);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ((*made)["yol"], wire(root_ / "Yeni klasör"));
  EXPECT_TRUE(fs::is_directory(root_ / "Yeni klasör"));
  EXPECT_EQ(change_entry("klasor_olustur", wire(root_), "Yeni klasör", user_).error(),
            TEXT_NAME_TAKEN);
  fs::create_symlink(root_ / "hedef-yok", root_ / "kirik-bag");
  EXPECT_EQ(change_entry("klasor_olustur", wire(root_), "kirik-bag", user_).error(),
            TEXT_NAME_TAKEN);
  EXPECT_FALSE(fs::exists(root_ / "hedef-yok"));
  EXPECT_EQ(change_entry("klasor_olustur", wire(root_ / "yok"), "a", user_).error(),
            TEXT_FOLDER_NOT_CREATED);
  EXPECT_EQ(change_entry("klasor_olustur", wire(root_), "a|b", user_).error(), INVALID_NAME_TEXT);
}

TEST_F(TempTree, RenameNeverReplacesAndChangesLetterCase) {
  write(root_ / "Rapor.txt", "rapor");
  write(root_ / "diger.txt", "diger");
  Result<Json> cased = change_entry("ad_degistir", wire(root_ / "Rapor.txt"), "rapor.txt", user_);
  ASSERT_TRUE(cased.ok()) << cased.error();
  EXPECT_EQ((*cased)["yol"], wire(root_ / "rapor.txt"));
  EXPECT_TRUE(fs::exists(root_ / "rapor.txt"));
  EXPECT_FALSE(fs::exists(root_ / "Rapor.txt"));

  EXPECT_EQ(change_entry("ad_degistir", wire(root_ / "rapor.txt"), "diger.txt", user_).error(),
            TEXT_NAME_TAKEN);
  // A case-only rename onto another file that exists with that case keeps both files.
  write(root_ / "RAPOR.TXT", "buyuk");
  EXPECT_EQ(change_entry("ad_degistir", wire(root_ / "rapor.txt"), "RAPOR.TXT", user_).error(),
            TEXT_NAME_TAKEN);
  std::ifstream big(root_ / "RAPOR.TXT");
  std::string text;
  big >> text;
  EXPECT_EQ(text, "buyuk");
  // Two hard links whose names differ in case only: neither replaces the other.
  fs::create_hard_link(root_ / "diger.txt", root_ / "DIGER.txt");
  EXPECT_EQ(change_entry("ad_degistir", wire(root_ / "diger.txt"), "DIGER.txt", user_).error(),
            TEXT_NAME_TAKEN);
  EXPECT_TRUE(fs::exists(root_ / "diger.txt"));

  EXPECT_EQ(change_entry("ad_degistir", "C:\\", "x", user_).error(), TEXT_DRIVE_NOT_RENAMED);
  EXPECT_EQ(change_entry("ad_degistir", wire(root_ / "yok"), "x", user_).error(),
            TEXT_ITEM_NOT_FOUND);
  EXPECT_EQ(change_entry("ad_degistir", wire(root_ / "rapor.txt"), "com1.txt", user_).error(),
            INVALID_NAME_TEXT);
}

TEST_F(TempTree, DeleteMovesToTheUsersTrashWithItsRecord) {
  const fs::path item = user_.home / "Belge 1.txt";
  write(item, "icerik");
  ASSERT_TRUE(change_entry("sil", wire(item), "", user_).ok());
  const fs::path trash = user_.data_home / "Trash";
  EXPECT_FALSE(fs::exists(item));
  EXPECT_TRUE(fs::exists(trash / "files" / "Belge 1.txt"));
  std::ifstream info(trash / "info" / "Belge 1.txt.trashinfo");
  std::string line1, line2, line3;
  std::getline(info, line1);
  std::getline(info, line2);
  std::getline(info, line3);
  EXPECT_EQ(line1, "[Trash Info]");
  EXPECT_EQ(line2, "Path=" + trash_info_path(item));
  EXPECT_NE(line2.find("Belge%201.txt"), std::string::npos);
  EXPECT_TRUE(line3.starts_with("DeletionDate=")) << line3;
  EXPECT_EQ(line3.size(), std::string("DeletionDate=2026-01-01T00:00:00").size());

  // The same name again gets a free name; a folder goes with its contents.
  write(item, "ikinci");
  fs::create_directories(user_.home / "klasor" / "alt");
  ASSERT_TRUE(change_entry("sil", wire(item), "", user_).ok());
  ASSERT_TRUE(change_entry("sil", wire(user_.home / "klasor") + "\\", "", user_).ok());
  EXPECT_TRUE(fs::exists(trash / "files" / "Belge 1 2.txt"));
  EXPECT_TRUE(fs::exists(trash / "info" / "Belge 1 2.txt.trashinfo"));
  EXPECT_TRUE(fs::is_directory(trash / "files" / "klasor" / "alt"));

  // A link goes as the link; its target stays.
  write(root_ / "hedef", "kalir");
  fs::create_symlink(root_ / "hedef", user_.home / "bag");
  ASSERT_TRUE(change_entry("sil", wire(user_.home / "bag"), "", user_).ok());
  EXPECT_TRUE(fs::is_symlink(trash / "files" / "bag"));
  EXPECT_TRUE(fs::exists(root_ / "hedef"));

  EXPECT_EQ(change_entry("sil", "C:\\", "", user_).error(), TEXT_DRIVE_NOT_DELETED);
  EXPECT_EQ(change_entry("sil", wire(user_.home / "yok"), "", user_).error(), TEXT_ITEM_NOT_FOUND);
}

TEST_F(TempTree, DeleteRefusesWhatCannotGoToTheTrashAndKeepsIt) {
  // The trash folder itself cannot move into itself; the home cannot move under itself.
  write(user_.home / "a", "x");
  ASSERT_TRUE(change_entry("sil", wire(user_.home / "a"), "", user_).ok());
  EXPECT_EQ(change_entry("sil", wire(user_.data_home / "Trash"), "", user_).error(),
            TEXT_NOT_DELETED);
  EXPECT_EQ(change_entry("sil", wire(user_.home), "", user_).error(), TEXT_NOT_DELETED);
  EXPECT_TRUE(fs::exists(user_.data_home / "Trash" / "files" / "a"));
  // Another file system (the kernel's /proc) is never copied and deleted: refused, kept.
  EXPECT_EQ(change_entry("sil", "C:\\proc\\self\\status", "", user_).error(), TEXT_NOT_DELETED);
  // A trash whose files folder is a link is not used.
  const UserPlace other = user_place_of(root_ / "baska");
  fs::create_directories(other.data_home / "Trash");
  fs::create_symlink(root_, other.data_home / "Trash" / "files");
  write(user_.home / "b", "x");
  EXPECT_EQ(change_entry("sil", wire(user_.home / "b"), "", other).error(), TEXT_NOT_DELETED);
  EXPECT_TRUE(fs::exists(user_.home / "b"));
}

TEST_F(TempTree, OpenForSendOnlyPlainFiles) {
  write(root_ / "dosya.bin", "veri");
  fs::create_symlink(root_ / "dosya.bin", root_ / "bag");
  ASSERT_EQ(::mkfifo((root_ / "boru").c_str(), 0600), 0);
  Result<UniqueFd> file = open_for_send(wire(root_ / "dosya.bin"));
  ASSERT_TRUE(file.ok()) << file.error();
  char buffer[8] = {};
  EXPECT_EQ(::read(file->get(), buffer, sizeof buffer), 4);
  EXPECT_EQ(open_for_send(wire(root_)).error(), TEXT_ONLY_FILES);
  EXPECT_EQ(open_for_send(wire(root_ / "bag")).error(), TEXT_ONLY_FILES);
  EXPECT_EQ(open_for_send(wire(root_ / "boru")).error(), TEXT_ONLY_FILES);
  EXPECT_EQ(open_for_send("C:\\dev\\zero").error(), TEXT_ONLY_FILES);
  EXPECT_EQ(open_for_send(wire(root_ / "yok")).error(), TEXT_FILE_NOT_OPENED);
}

TEST_F(TempTree, RootsAreTheUsersFoldersThenTheDrive) {
  fs::create_directories(user_.home / "Masaüstü");
  fs::create_directories(root_ / "belgeler-baska");
  fs::create_directories(user_.home / "Downloads");
  fs::create_directories(user_.config_home);
  std::ofstream(user_.config_home / "user-dirs.dirs")
      << "# yorum\nXDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\nXDG_DOCUMENTS_DIR=\""
      << (root_ / "belgeler-baska").native() << "\"\n";
  const Json roots = list_drives(resolve_known_folders(user_));
  ASSERT_EQ(roots["ogeler"].size(), 4u) << roots.dump();  // no Pictures folder
  EXPECT_EQ(roots["ogeler"][0],
            (Json{{"ad", "Masaüstü"}, {"yol", wire(user_.home / "Masaüstü")}, {"tur", "klasor"}}));
  EXPECT_EQ(roots["ogeler"][1]["yol"], wire(root_ / "belgeler-baska"));
  EXPECT_EQ(roots["ogeler"][2]["ad"], "İndirilenler");
  EXPECT_EQ(roots["ogeler"][3],
            (Json{{"ad", "Dosya sistemi (/)"}, {"yol", "C:\\"}, {"tur", "surucu"}}));
}

TEST_F(TempTree, ClipboardEntries) {
  write(root_ / "a.txt", "123");
  const Json entries = file_entry_list(
      {(root_ / "a.txt").native(), root_.native(), (root_ / "yok").native(), "/tmp/x\\y"});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(
      entries[0],
      (Json{{"yol", wire(root_ / "a.txt")}, {"ad", "a.txt"}, {"boyut", 3}, {"klasor", false}}));
  EXPECT_TRUE(entries[1]["klasor"].get<bool>());
  EXPECT_EQ(entries[2]["boyut"], 0);
  EXPECT_FALSE(entries[2]["klasor"].get<bool>());
}

}  // namespace
}  // namespace bz::gezgin
