// The technician's local files through the whole road of a page's call (grant, arguments, the
// commands' bodies): recordings, CSV exports, print documents, the folder commands, and what a
// host gives to a tab (alinan_metin / alinan_parca). Real files in a private home folder; the
// shell is a recording stand-in.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ortak/base64.h"
#include "ortak/sha256.h"
#include "shell_command_fixture.h"
#include "whole_file.h"

namespace bz::app {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

class LocalFilesTest : public testing::ShellCommandTest {
 protected:
  LocalFilesTest() {
    char pattern[] = "/tmp/bz-yerel-XXXXXX";
    home_ = ::mkdtemp(pattern);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    ::unsetenv("USERPROFILE");
    fs::create_directories(home_ / "Downloads");
    fs::create_directories(home_ / "Videos");
  }
  ~LocalFilesTest() override { fs::remove_all(home_); }

  fs::path videos() const { return home_ / "Videos" / "Brisundal Duzu"; }
  fs::path received() const { return home_ / "Downloads" / "Brisundal Duzu"; }
  std::vector<std::string> names(const fs::path& folder) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path home_;
};

// ---- recordings

TEST_F(LocalFilesTest, RecordingsTakeFreeNamesAndNeverOverwriteOrFollowALink) {
  EXPECT_EQ(text(call("kayit_bas", {{"ad", "toplanti.webm"}})), "toplanti.webm");
  EXPECT_EQ(text(call("kayit_bas", {{"ad", "toplanti.webm"}, {"sekme", "s2"}})),
            "toplanti (2).webm");
  EXPECT_EQ(text(call("kayit_bas", {{"ad", "toplanti.WEBM"}}, "uzak-2")), "toplanti.WEBM.webm");
  // A name planted as a link to a file elsewhere is taken, not followed.
  std::ofstream(home_ / "hedef.txt") << "dokunma";
  fs::create_symlink(home_ / "hedef.txt", videos() / "tuzak.webm");
  EXPECT_EQ(text(call("kayit_bas", {{"ad", "../tuzak"}})), "tuzak (2).webm");
  EXPECT_EQ(read_file(home_ / "hedef.txt"), "dokunma");
  // Every name taken.
  std::ofstream(videos() / "x.webm");
  for (int i = 2; i <= 999; ++i) std::ofstream(videos() / ("x (" + std::to_string(i) + ").webm"));
  const CommandAnswer full = call("kayit_bas", {{"ad", "x"}});
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(text(full), "Kayıt dosyası açılamadı.");
}

TEST_F(LocalFilesTest, RecordingChunksFinishAndTheirRefusals) {
  struct Case {
    Json args;
    std::string rejection;
  };
  // Before kayit_bas, and the chunk checks that come before the table.
  const std::vector<Case> refused = {
      {{{"p", base64_encode(std::string_view("abc"))}}, "Kayıt açık değil."},
      {{{"p", std::string(8388609, 'A')}}, "Kayıt parçası çok büyük."},
      {{{"p", "abc"}}, "Kayıt parçası bozuk."},
      {{{"p", "QUJD\n"}}, "Kayıt parçası bozuk."},
  };
  for (const auto& c : refused) {
    const CommandAnswer a = call("kayit_parca", c.args);
    EXPECT_FALSE(a.ok) << dump_json(c.args).substr(0, 40);
    EXPECT_EQ(text(a), c.rejection);
  }
  EXPECT_TRUE(call("kayit_bitir", Json::object()).value.is_null());

  // kayit_bitir right after kayit_bas: the empty file goes.
  EXPECT_EQ(text(call("kayit_bas", {{"ad", "bos"}})), "bos.webm");
  EXPECT_TRUE(call("kayit_bitir", Json::object()).value.is_null());
  EXPECT_FALSE(fs::exists(videos() / "bos.webm"));

  EXPECT_EQ(text(call("kayit_bas", {{"ad", "kayit"}})), "kayit.webm");
  // 8,388,608 characters of Base64 are accepted (6 MiB of bytes).
  EXPECT_TRUE(call("kayit_parca", {{"p", std::string(8388608, 'A')}}).ok);
  EXPECT_TRUE(call("kayit_parca", {{"p", base64_encode(std::string_view("son"))}}).ok);
  // Another tab's chunk does not reach this recording.
  EXPECT_EQ(text(call("kayit_parca", {{"p", "QUJD"}, {"sekme", "s1"}})), "Kayıt açık değil.");
  const CommandAnswer done = call("kayit_bitir", Json::object());
  EXPECT_EQ(dump_json(done.value),
            R"({"ad":"kayit.webm","boyut":6291459,"klasor":")" + videos().string() + R"("})");
  EXPECT_EQ(fs::file_size(videos() / "kayit.webm"), 6291459u);
  EXPECT_EQ(read_file(videos() / "kayit.webm").substr(6291456), "son");
  EXPECT_TRUE(call("kayit_bitir", Json::object()).value.is_null());
}

// Refused chunks never count: the size answered is what the file holds.
TEST_F(LocalFilesTest, RefusedChunksDoNotCountInTheSize) {
  EXPECT_EQ(text(call("kayit_bas", {{"ad", "sinir"}})), "sinir.webm");
  EXPECT_TRUE(call("kayit_parca", {{"p", "QUJD"}}).ok);  // "ABC"
  // Pretend the recording is 3 bytes short of 8 GiB.
  recording_table().with_lock([](auto& entries) { entries["uzak-1"].total = (8ull << 30) - 3; });
  EXPECT_EQ(text(call("kayit_parca", {{"p", "QUJDRA=="}})), "Kayıt 8 GB sınırına ulaştı.");
  // Once capped, every later chunk is refused, even one that would still fit.
  EXPECT_EQ(text(call("kayit_parca", {{"p", "QQ=="}})), "Kayıt 8 GB sınırına ulaştı.");
  EXPECT_EQ(call("kayit_bitir", Json::object()).value["boyut"], (8ull << 30) - 3);

  // A failed write counts nothing either (a full disk).
  EXPECT_EQ(text(call("kayit_bas", {{"ad", "dolu"}})), "dolu.webm");
  recording_table().with_lock([](auto& entries) {
    entries["uzak-1"].file = UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  });
  EXPECT_EQ(text(call("kayit_parca", {{"p", "QUJD"}})), "Kayıt yazılamadı (disk dolu olabilir).");
  // The recording stays open and, with nothing written, finishes as empty.
  EXPECT_TRUE(call("kayit_bitir", Json::object()).value.is_null());
  EXPECT_FALSE(fs::exists(videos() / "dolu.webm"));
}

TEST_F(LocalFilesTest, RecordingsNeedARemoteViewAndFallBackWithoutVideos) {
  // "main" is refused by the grant; a label that only looks like a remote view by the handler.
  EXPECT_EQ(text(call("kayit_bas", {{"ad", "x"}}, "main")),
            "Command kayit_bas not allowed by ACL");
  std::optional<CommandAnswer> answer;
  command_dispatcher(context_, {"kayit_bas", {{"ad", "x"}}, "uzak"},
                     [&](CommandAnswer a) { answer = a; });
  ASSERT_TRUE(answer);
  EXPECT_EQ(text(*answer), "izin yok");
  // Without a Videos folder recordings go with the received files, and the answer says so.
  fs::remove(home_ / "Videos");
  EXPECT_EQ(text(call("kayit_bas", {{"ad", "x"}})), "x.webm");
  EXPECT_TRUE(call("kayit_parca", {{"p", "QUJD"}}).ok);
  const CommandAnswer done = call("kayit_bitir", Json::object());
  EXPECT_EQ(done.value.value("klasor", ""), received().string());
  EXPECT_TRUE(fs::exists(received() / "x.webm"));
}

// ---- CSV exports, print documents, folders

TEST_F(LocalFilesTest, CsvExportsAreCheckedSavedNewAndShown) {
  for (const std::string& bad : std::vector<std::string>{"Brisundal-x.csv", "brisundal-x.CSV", "brisundal-a b.csv",
                                "brisundal-..csv", "brisundal", "brisundal-" + std::string(67, 'a') + ".csv",
                                "brisundal-ğ.csv", "brisundal-x.csv/"}) {
    const CommandAnswer a = call("csv_kaydet", {{"ad", bad}, {"metin", "a"}}, "main");
    EXPECT_EQ(text(a), "geçersiz") << bad;
  }
  EXPECT_EQ(text(call("csv_kaydet", {{"ad", "brisundal-x.csv"}, {"metin", std::string(8388609, 'a')}},
                      "main")),
            "geçersiz");
  const std::string ad = "brisundal-bilgisayarlar_2026-12-12.csv";
  const std::string metin = "Ad;Kimlik\r\nÇalışma;123 456 789\r\n";
  EXPECT_EQ(text(call("csv_kaydet", {{"ad", ad}, {"metin", metin}}, "main")), ad);
  EXPECT_EQ(text(call("csv_kaydet", {{"ad", ad}, {"metin", ""}}, "main")),
            "brisundal-bilgisayarlar_2026-12-12 (2).csv");
  EXPECT_EQ(read_file(received() / ad), metin);
  EXPECT_EQ(fs::file_size(received() / "brisundal-bilgisayarlar_2026-12-12 (2).csv"), 0u);
  EXPECT_EQ(shell_.items, (std::vector<fs::path>{
                              received() / ad,
                              received() / "brisundal-bilgisayarlar_2026-12-12 (2).csv"}));
}

TEST_F(LocalFilesTest, PrintDocumentsOpenByTheirTypeOnly) {
  fs::create_directories(received() / "z.pdf");
  std::ofstream(received() / "Fatura (3).PDF") << "%PDF-1.4";
  for (const std::string& bad : std::vector<std::string>{"..\\x.pdf", "a/b.pdf", "c:x.pdf", "x.txt", "", ".pdf.txt",
                                std::string(197, 'a') + ".pdf"}) {
    EXPECT_EQ(text(call("yazdir_ac", {{"ad", bad}})), "geçersiz") << bad;
  }
  EXPECT_EQ(text(call("yazdir_ac", {{"ad", "y.pdf"}})), "Belge bulunamadı.");
  EXPECT_EQ(text(call("yazdir_ac", {{"ad", "z.pdf"}})), "Belge bulunamadı.");
  EXPECT_TRUE(call("yazdir_ac", {{"ad", "Fatura (3).PDF"}}).value.is_null());
  EXPECT_EQ(shell_.documents,
            std::vector<std::string>{(received() / "Fatura (3).PDF").string() + "|application/pdf"});
  shell_.opener_works = false;
  EXPECT_EQ(text(call("yazdir_ac", {{"ad", "Fatura (3).PDF"}})), "Belge açılamadı.");
}

TEST_F(LocalFilesTest, FolderCommandsCreateAndShowTheirFolder) {
  EXPECT_TRUE(call("dosya_klasoru_ac", Json::object(), "main").value.is_null());
  EXPECT_TRUE(call("kayit_klasoru_ac", Json::object()).value.is_null());
  EXPECT_TRUE(fs::is_directory(received()));
  EXPECT_TRUE(fs::is_directory(videos()));
  EXPECT_EQ(shell_.folders, (std::vector<fs::path>{received(), videos()}));
}

// ---- what a host gives to a tab

// The host's messages as the page hands them over: "ver", chunks, "ver_son".
class ReceivedFilesTest : public LocalFilesTest {
 protected:
  Json text_of(const Json& message, const std::string& label = "uzak-1") {
    return call("alinan_metin", {{"v", message}}, label).value;
  }
  Json chunk(std::string_view bytes, const std::string& label = "uzak-1") {
    return call("alinan_parca", {{"p", base64_encode(bytes)}}, label).value;
  }
  static Json ver(const std::string& id, const std::string& ad, std::uint64_t boyut) {
    return {{"t", "ver"}, {"id", id}, {"ad", ad}, {"boyut", boyut}};
  }
  static Json ver_son(const std::string& id, const std::string& sha256) {
    return {{"t", "ver_son"}, {"id", id}, {"sha256", sha256}};
  }
};

TEST_F(ReceivedFilesTest, AFileArrivesWithTheHostsDigestUnderAFreeName) {
  const std::string bytes = "abc";
  EXPECT_EQ(dump_json(text_of(ver("a", "rapor.pdf", 3))), R"({"id":"a","t":"ver_hazir"})");
  EXPECT_TRUE(chunk(bytes).is_null());
  // The answer names the folder the file was saved in, as the person knows it (under "~").
  EXPECT_EQ(text_of(ver_son("a", sha256_hex(bytes))),
            (Json{{"t", "ver_tamam"},
                  {"id", "a"},
                  {"ad", "rapor.pdf"},
                  {"klasor", "~/Downloads/Brisundal Duzu"},
                  {"sha256", sha256_hex(bytes)}}));
  EXPECT_EQ(read_file(received() / "rapor.pdf"), bytes);
  // The same name again; an id of 50 characters is answered with its first 40.
  const std::string id(50, 'i');
  EXPECT_EQ(text_of(ver(id, "rapor.pdf", 0))["id"], std::string(40, 'i'));
  EXPECT_EQ(text_of(ver_son(id, sha256_hex("")))["ad"], "rapor (2).pdf");
  EXPECT_EQ(names(received()), (std::vector<std::string>{"rapor (2).pdf", "rapor.pdf"}));
}

TEST_F(ReceivedFilesTest, ADigestThatDiffersNeverLeavesAFile) {
  const std::string bytes = "veri";
  std::string upper = sha256_hex(bytes);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& digest : {upper, sha256_hex("baska"), std::string()}) {
    EXPECT_EQ(text_of(ver("b", "bozuk.bin", 4))["t"], "ver_hazir");
    EXPECT_TRUE(chunk(bytes).is_null());
    EXPECT_EQ(text_of(ver_son("b", digest)),
              (Json{{"t", "ver_hata"}, {"id", "b"}, {"ileti", "Dosya bozuk ulaştı; yeniden gönderin."}}))
        << digest;
    EXPECT_TRUE(names(received()).empty()) << digest;
  }
  // A digest check that failed took no name: the next good file is "bozuk.bin".
  EXPECT_EQ(text_of(ver("c", "bozuk.bin", 4))["t"], "ver_hazir");
  EXPECT_TRUE(chunk(bytes).is_null());
  EXPECT_EQ(text_of(ver_son("c", sha256_hex(bytes)))["ad"], "bozuk.bin");
}

TEST_F(ReceivedFilesTest, DamagedChunksAreAnsweredAndTheTransferGoesOn) {
  EXPECT_EQ(text_of(ver("d", "parca.bin", 3))["t"], "ver_hazir");
  const Json corrupt{{"t", "ver_hata"}, {"ileti", "Dosya parçası bozuk ulaştı; yeniden gönderin."}};
  EXPECT_EQ(call("alinan_parca", {{"p", std::string(4194305, 'A')}}).value, corrupt);
  EXPECT_EQ(call("alinan_parca", {{"p", "YW*j"}}).value, corrupt);
  EXPECT_TRUE(chunk("xyz").is_null());
  EXPECT_EQ(text_of(ver_son("d", sha256_hex("xyz")))["t"], "ver_tamam");
  // A chunk past the announced size ends the file with the receiver's text.
  EXPECT_EQ(text_of(ver("e", "kisa.bin", 2))["t"], "ver_hazir");
  EXPECT_EQ(chunk("uzun"),
            (Json{{"t", "ver_hata"}, {"id", "e"}, {"ileti", "Dosya yazılamadı (disk dolu olabilir)."}}));
  EXPECT_TRUE(chunk("x").is_null());
  EXPECT_TRUE(text_of(ver_son("e", sha256_hex("uz"))).is_null());
  EXPECT_EQ(names(received()), std::vector<std::string>{"parca.bin"});
}

TEST_F(ReceivedFilesTest, OtherMessagesAbortAndOnlyRemoteViewsReceive) {
  for (const Json& other : {Json{{"t", "ver_iptal"}, {"id", "f"}}, Json{{"t", "ver_baska"}},
                            Json{{"id", "f"}}, Json{{"t", 5}}}) {
    EXPECT_EQ(text_of(ver("f", "yarim.bin", 10))["t"], "ver_hazir");
    EXPECT_TRUE(chunk("12345").is_null());
    EXPECT_TRUE(text_of(other).is_null()) << dump_json(other);
    EXPECT_TRUE(names(received()).empty()) << dump_json(other);
    EXPECT_TRUE(chunk("67890").is_null());
    EXPECT_TRUE(text_of(ver_son("f", sha256_hex("1234567890"))).is_null());
  }
  EXPECT_EQ(text(call("alinan_metin", {{"v", ver("g", "x", 1)}}, "main")),
            "Command alinan_metin not allowed by ACL");
  std::optional<CommandAnswer> answer;
  command_dispatcher(context_, {"alinan_metin", {{"v", ver("g", "x", 1)}}, "uzak"},
                     [&](CommandAnswer a) { answer = a; });
  io_.restart();
  io_.run();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->value.is_null());
  EXPECT_TRUE(names(received()).empty());  // no partial file of "x" either
}

TEST_F(ReceivedFilesTest, TabsReceiveApartAndClosingATabDropsItsPartialFile) {
  EXPECT_EQ(text_of(ver("1", "bir.bin", 6), "uzak-1")["t"], "ver_hazir");
  EXPECT_EQ(call("alinan_metin", {{"v", ver("2", "iki.bin", 6)}, {"sekme", "s2"}}).value["t"],
            "ver_hazir");
  EXPECT_TRUE(chunk("bir", "uzak-1").is_null());
  EXPECT_TRUE(call("alinan_parca", {{"p", base64_encode(std::string_view("iki"))}, {"sekme", "s2"}})
                  .value.is_null());
  EXPECT_TRUE(chunk("BIR", "uzak-1").is_null());
  EXPECT_EQ(text_of(ver_son("1", sha256_hex("birBIR")), "uzak-1")["ad"], "bir.bin");
  // Closing tab s2 deletes its partial file; the window's other tab goes on.
  EXPECT_TRUE(call("uzak_kapat", {{"sekme", "s2"}}).value.is_null());
  EXPECT_EQ(names(received()), std::vector<std::string>{"bir.bin"});
  EXPECT_TRUE(call("alinan_metin", {{"v", ver_son("2", sha256_hex("iki"))}, {"sekme", "s2"}})
                  .value.is_null());
}

}  // namespace
}  // namespace bz::app
