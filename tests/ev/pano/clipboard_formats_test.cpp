// The clipboard's byte formats: text limits, Latin-1, and the two file-list encodings.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ev/pano/clipboard_formats.h"

namespace bz::pano {
namespace {

namespace fs = std::filesystem;

TEST(ClipboardFormatsTest, TextIsCutAtNulAndAt60000CharactersAndMadeValid) {
  EXPECT_EQ(clipboard_text(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(clipboard_text("a\xC3"), "a\xEF\xBF\xBD");
  std::string many;
  for (int i = 0; i < 70000; ++i) many += "ğ";
  const std::string cut = clipboard_text(many);
  EXPECT_EQ(cut.size(), 60000u * 2);
  std::string exact(60000, 'x');
  EXPECT_EQ(clipboard_text(exact), exact);
}

TEST(ClipboardFormatsTest, Latin1BothWays) {
  EXPECT_EQ(latin1_to_utf8("g\xfczel \xa9"), "güzel ©");
  EXPECT_EQ(utf8_to_latin1("güzel © ş 😀"), "g\xfczel \xa9 ? ?");
}

TEST(ClipboardFormatsTest, UriListsEncodeEveryByteThatIsNotPlainAndDecodeBack) {
  const std::vector<fs::path> paths{"/home/ali/a b.txt", "/tmp/%#?;ç", "/x/\n\r"};
  const std::string list = uri_list(paths);
  EXPECT_EQ(list,
            "file:///home/ali/a%20b.txt\r\nfile:///tmp/%25%23%3F%3B%C3%A7\r\nfile:///x/%0A%0D\r\n");
  EXPECT_EQ(paths_of_uri_list(list), paths);
  EXPECT_EQ(paths_of_copied_files(copied_files_list(paths)), paths);
  EXPECT_EQ(copied_files_list(paths).substr(0, 5), "copy\n");
}

TEST(ClipboardFormatsTest, UriListReadingSkipsWhatIsNoLocalFile) {
  struct Case {
    std::string list;
    std::vector<fs::path> paths;
  };
  const std::vector<Case> cases{
      {"# yorum\r\nfile:///a\r\n", {"/a"}},
      {"FILE:///a\nfile://localhost/b\n", {"/a", "/b"}},
      {"file://sunucu/paylasim/c\nhttp://x/y\nfile:/tek-egik\n", {}},
      {"file:///bozuk%zz%4\n", {"/bozuk%zz%4"}},
      {"file:///nul%00ici\nfile:///\n", {"/"}},
      {"", {}},
      {"file:///son-satir-sonsuz", {"/son-satir-sonsuz"}},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_of_uri_list(c.list), c.paths) << c.list;
  EXPECT_EQ(paths_of_copied_files("cut\nfile:///k\n"), std::vector<fs::path>{"/k"});
}

TEST(ClipboardFormatsTest, UriListsKeepAHundredEntriesOfAtMost32000Characters) {
  std::string list;
  list += "file:///" + std::string(32000, 'u') + "\n";  // 32,001 characters with the slash
  list += "file:///" + std::string(31999, 'k') + "\n";  // 32,000
  for (int i = 0; i < 120; ++i) list += "file:///f" + std::to_string(i) + "\n";
  const auto paths = paths_of_uri_list(list);
  ASSERT_EQ(paths.size(), 100u);
  EXPECT_EQ(paths[0].native().size(), 32000u);
  EXPECT_EQ(paths[1], "/f0");
  EXPECT_EQ(paths[99], "/f98");
}

}  // namespace
}  // namespace bz::pano
