// The remote-view window's clipboard commands on a clipboard held in memory and real files:
// callers, text limits, the prepared file lists per tab, slices, and files put on the clipboard.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../ev/pano/memory_clipboard.h"
#include "ortak/base64.h"
#include "ortak/incoming_folder.h"
#include "shell_command_fixture.h"

namespace bz::app {
namespace {

namespace fs = std::filesystem;

// The commands' own caller checks are under test, so calls go to the dispatcher past the grant.
class ClipboardCommandsTest : public testing::ShellCommandTest {
 protected:
  ClipboardCommandsTest() {
    context_.clipboard = &clipboard_;
    fs::create_directories(root_);
  }
  ~ClipboardCommandsTest() override { fs::remove_all(root_); }

  CommandAnswer call(const std::string& name, Json args, const std::string& label = "uzak-1") {
    return dispatch(name, std::move(args), label);
  }
  fs::path file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  const fs::path root_ = fs::temp_directory_path() / ("bz-pano-komut-" + std::to_string(::getpid()));
  pano::MemoryClipboard clipboard_;
};

TEST_F(ClipboardCommandsTest, OtherWindowsGetNothingOfTheClipboard) {
  clipboard_.text = "gizli";
  clipboard_.files = std::vector<fs::path>{file(root_ / "a", "a")};
  for (const std::string label : {"main", "uzak", "pencere-1"}) {
    EXPECT_EQ(call("pano_dosya_var", Json::object(), label).value, false) << label;
    EXPECT_TRUE(call("pano_oku", Json::object(), label).value.is_null()) << label;
    const auto written = call("pano_yaz", {{"metin", "yaz"}}, label);
    EXPECT_TRUE(written.ok && written.value.is_null()) << label;
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"pano_dosya_yaz", {{"adlar", {"a"}}}},
             {"pano_dosyalari_hazirla", Json::object()},
             {"pano_dosya_parca", {{"no", 0}, {"konum", 0}, {"uzunluk", 1}}}}) {
      const auto answer = call(name, args, label);
      EXPECT_FALSE(answer.ok) << name;
      EXPECT_EQ(text(answer), "geçersiz") << name;
    }
  }
  EXPECT_EQ(clipboard_.text, "gizli") << "nothing was written";
  EXPECT_TRUE(clipboard_.files.has_value());
}

TEST_F(ClipboardCommandsTest, TextsUpTo60000CharactersGoBothWays) {
  EXPECT_TRUE(call("pano_oku", Json::object()).value.is_null());
  clipboard_.copy_text("karşıdan ✓");
  EXPECT_EQ(call("pano_oku", Json::object()).value, "karşıdan ✓");
  clipboard_.copy_files({"/x"});
  EXPECT_TRUE(call("pano_oku", Json::object()).value.is_null());
  EXPECT_EQ(call("pano_dosya_var", Json::object()).value, true);

  std::string exact;
  for (int i = 0; i < 60000; ++i) exact += "ğ";  // 120,000 bytes
  EXPECT_TRUE(call("pano_yaz", {{"metin", exact}}).value.is_null());
  EXPECT_EQ(clipboard_.text, exact);
  EXPECT_EQ(call("pano_dosya_var", Json::object()).value, false);
  EXPECT_TRUE(call("pano_yaz", {{"metin", exact + "x"}}).value.is_null());
  EXPECT_EQ(clipboard_.text, exact) << "60,001 characters are not written";
  clipboard_.writable = false;
  EXPECT_TRUE(call("pano_yaz", {{"metin", "yazılamaz"}}).ok);
}

TEST_F(ClipboardCommandsTest, PreparedListsNumberTheFilesPerTabAndSlicesReadThem) {
  const fs::path a = file(root_ / "a.txt", "0123456789");
  const fs::path b = file(root_ / "b.bin", "");
  fs::create_directories(root_ / "klasör1");
  fs::create_directories(root_ / "klasör2");
  const fs::path c = file(root_ / "alt" / std::string(160, 'n'), "c");
  fs::create_symlink(a, root_ / "bag");
  clipboard_.copy_files({root_ / "klasör1", a, root_ / "yok", b, root_ / "klasör2", c,
                         root_ / "bag"});

  const auto prepared = call("pano_dosyalari_hazirla", {{"sekme", "s1"}});
  ASSERT_TRUE(prepared.ok) << text(prepared);
  EXPECT_EQ(prepared.value["klasor"], 2);
  const Json& files = prepared.value["dosyalar"];
  ASSERT_EQ(files.size(), 4u) << dump_json(prepared.value);
  EXPECT_EQ(files[0], (Json{{"ad", "a.txt"}, {"boyut", 10}, {"no", 0}}));
  EXPECT_EQ(files[1], (Json{{"ad", "b.bin"}, {"boyut", 0}, {"no", 1}}));
  EXPECT_EQ(files[2]["ad"], std::string(150, 'n'));
  EXPECT_EQ(files[3], (Json{{"ad", "bag"}, {"boyut", 10}, {"no", 3}})) << "a link is followed";

  auto slice = [&](Json args) {
    args["sekme"] = "s1";
    return call("pano_dosya_parca", std::move(args));
  };
  EXPECT_EQ(slice({{"no", 0}, {"konum", 0}, {"uzunluk", 4}}).value, base64_encode("0123"));
  EXPECT_EQ(slice({{"no", 0}, {"konum", 8}, {"uzunluk", 1048576}}).value, base64_encode("89"));
  EXPECT_EQ(slice({{"no", 0}, {"konum", 10}, {"uzunluk", 5}}).value, "");
  EXPECT_EQ(slice({{"no", 0}, {"konum", 1ull << 62}, {"uzunluk", 5}}).value, "");
  EXPECT_EQ(slice({{"no", 1}, {"konum", 0}, {"uzunluk", 5}}).value, "");
  EXPECT_EQ(text(slice({{"no", 0}, {"konum", 0}, {"uzunluk", 1048577}})), "geçersiz");
  EXPECT_EQ(text(slice({{"no", 4}, {"konum", 0}, {"uzunluk", 1}})), "Dosya listede yok.");
  fs::remove(b);
  EXPECT_EQ(text(slice({{"no", 1}, {"konum", 0}, {"uzunluk", 1}})), "Dosya açılamadı.");

  // The other tab, and the window itself without a valid "sekme", have lists of their own.
  EXPECT_EQ(text(call("pano_dosya_parca", {{"sekme", "s2"}, {"no", 0}, {"konum", 0}, {"uzunluk", 1}})),
            "Dosya listede yok.");
  EXPECT_EQ(text(call("pano_dosya_parca", {{"sekme", "x"}, {"no", 0}, {"konum", 0}, {"uzunluk", 1}})),
            "Dosya listede yok.");
  clipboard_.copy_files({c});
  ASSERT_TRUE(call("pano_dosyalari_hazirla", {{"sekme", "yanlis"}}).ok);
  EXPECT_EQ(call("pano_dosya_parca", {{"no", 0}, {"konum", 0}, {"uzunluk", 9}}).value,
            base64_encode("c"));
  EXPECT_EQ(slice({{"no", 0}, {"konum", 0}, {"uzunluk", 4}}).value, base64_encode("0123"))
      << "tab s1 keeps its list";

  // Nothing on the clipboard empties the tab's list.
  clipboard_.copy_text("metin");
  const auto none = call("pano_dosyalari_hazirla", {{"sekme", "s1"}});
  EXPECT_EQ(none.value, (Json{{"dosyalar", Json::array()}, {"klasor", 0}}));
  EXPECT_EQ(text(slice({{"no", 0}, {"konum", 0}, {"uzunluk", 1}})), "Dosya listede yok.");
}

TEST_F(ClipboardCommandsTest, ReceivedFilesArePutOnTheClipboardOnlyWhenEveryNameIsAPlainFile) {
  const fs::path folder = incoming_folder_or_temp();
  const std::string tag = std::to_string(::getpid());
  const std::string one = "pano-bir-" + tag + ".txt", two = "pano-iki-" + tag + ".txt";
  file(folder / one, "1");
  file(folder / two, "2");
  fs::create_directories(folder / ("pano-klasor-" + tag));

  clipboard_.copy_text("önceki");
  struct Case {
    std::vector<std::string> names;
    std::string rejection;  // empty: put
  };
  const std::vector<Case> cases{
      {{one, two}, ""},
      {{}, "geçersiz"},
      {std::vector<std::string>(101, one), "geçersiz"},
      {{one, "../" + two}, "geçersiz"},
      {{"a:b"}, "geçersiz"},
      {{"a\\b"}, "geçersiz"},
      {{std::string(201, 'x')}, "geçersiz"},
      {{one, "yok-" + tag}, "Dosya bulunamadı."},
      {{"pano-klasor-" + tag}, "Dosya bulunamadı."},
  };
  for (const auto& c : cases) {
    clipboard_.copy_text("önceki");
    const auto answer = call("pano_dosya_yaz", {{"adlar", c.names}});
    if (c.rejection.empty()) {
      EXPECT_TRUE(answer.ok && answer.value.is_null()) << text(answer);
      EXPECT_EQ(clipboard_.files, (std::vector<fs::path>{folder / one, folder / two}));
    } else {
      EXPECT_EQ(text(answer), c.rejection) << (c.names.empty() ? "(none)" : c.names.back());
      EXPECT_EQ(clipboard_.text, "önceki");
    }
  }
  clipboard_.writable = false;
  EXPECT_EQ(text(call("pano_dosya_yaz", {{"adlar", {one}}})), "Pano açılamadı.");
  fs::remove(folder / one);
  fs::remove(folder / two);
  fs::remove(folder / ("pano-klasor-" + tag));
}

}  // namespace
}  // namespace bz::app
