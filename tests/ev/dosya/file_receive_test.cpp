#include "ev/dosya/file_receive.h"

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "ev/dosya/file_names.h"
#include "temp_folder.h"

namespace bz::dosya {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::tree;
using testing::write_file;

constexpr const char* SHA_EMPTY =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* SHA_ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class FileReceiveTest : public ::testing::Test {
 protected:
  FileReceiveTest() {
    fs::create_directories(root_.path() / "Downloads");
    write_file(root_.path() / "disarida.txt", "dokunulmaz");
    context_.incoming_folder = [this]() -> Result<fs::path> { return incoming(); };
  }

  fs::path incoming() const { return root_.path() / "Downloads" / "Brisundal Duzu"; }

  // The messages as the file channel hands them on: a text parsed once, a binary one as a chunk.
  ReceiveOutcome text(const Json& message, std::optional<fs::path> target = std::nullopt) {
    return handle_file_receive_message(state_, message, target, context_);
  }
  ReceiveOutcome chunk(const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto error = write_file_chunk(state_, std::span(data, bytes.size()));
    if (!error) return {};
    return ReceiveOutcome{std::move(*error), std::nullopt, {}};
  }
  static Json bas(const std::string& id, const std::string& ad, Json boyut) {
    return Json{{"t", "bas"}, {"id", id}, {"ad", ad}, {"boyut", std::move(boyut)}};
  }
  static Json son(const std::string& id) { return Json{{"t", "son"}, {"id", id}}; }
  static Json hata(const std::string& id, std::string_view text) {
    return file_error_reply(id, text);
  }

  // Sends a whole file; the "tamam" outcome or the failure.
  ReceiveOutcome send_file(const std::string& id, const std::string& ad, const std::string& data) {
    const auto ready = text(bas(id, ad, data.size()));
    if (ready.reply != Json({{"id", id}, {"t", "hazir"}})) return ready;
    if (!data.empty()) {
      const auto written = chunk(data);
      if (written.reply) return written;
    }
    return text(son(id));
  }

  // Nothing was written outside the receiving folder.
  void expect_outside_untouched() {
    EXPECT_EQ(read_file(root_.path() / "disarida.txt"), "dokunulmaz");
    for (const auto& entry : tree(root_.path())) {
      const bool inside = entry.starts_with("Downloads");
      EXPECT_TRUE(inside || entry == "disarida.txt" || entry.starts_with("secilen") ||
                  entry.starts_with("hedef"))
          << "unexpected entry " << entry;
    }
  }

  TempFolder root_;
  ReceiveContext context_;
  FileReceiveState state_;
};

TEST_F(FileReceiveTest, AFileArrivesUnderItsNameWithTheDigestOfItsBytes) {
  const auto ready = text(bas("a", "rapor.pdf", 3));
  EXPECT_EQ(ready.reply, Json({{"id", "a"}, {"t", "hazir"}}));
  EXPECT_TRUE(fs::exists(incoming() / "rapor.pdf.brisundal-indiriliyor"));
  EXPECT_EQ(chunk("abc"), ReceiveOutcome{});
  const auto done = text(son("a"));
  EXPECT_EQ(done.reply,
            Json({{"ad", "rapor.pdf"}, {"id", "a"}, {"sha256", SHA_ABC}, {"t", "tamam"}}));
  EXPECT_EQ(done.saved_name, "rapor.pdf");
  EXPECT_EQ(done.saved_path, incoming() / "rapor.pdf");
  EXPECT_EQ(read_file(incoming() / "rapor.pdf"), "abc");
  EXPECT_EQ(tree(incoming()), std::set<std::string>{"rapor.pdf"});
  EXPECT_EQ(state_.accepted_bytes->load(), 3u);
  EXPECT_FALSE(state_.current);

  // An empty file, and chunks split anywhere.
  const auto empty = send_file("b", "bos.txt", "");
  EXPECT_EQ(empty.reply->at("sha256"), SHA_EMPTY);
  EXPECT_EQ(read_file(incoming() / "bos.txt"), "");
  ASSERT_EQ(text(bas("c", "parca.bin", 3)).reply->at("t"), "hazir");
  EXPECT_FALSE(chunk("a").reply);
  EXPECT_FALSE(chunk("bc").reply);
  EXPECT_EQ(text(son("c")).reply->at("sha256"), SHA_ABC);
}

TEST_F(FileReceiveTest, DeclaredSizesOutsideTheLimitsAreRefused) {
  EXPECT_EQ(text(bas("a", "x", 4294967296ULL)).reply->at("t"), "hazir");
  const Json refused[] = {4294967297ULL, -1, 1.5, "3", nullptr, Json::array()};
  for (const auto& boyut : refused) {
    EXPECT_EQ(text(bas("b", "x", boyut)).reply, hata("b", TEXT_TOO_LARGE)) << boyut.dump();
  }
  Json no_size{{"t", "bas"}, {"id", "c"}, {"ad", "x"}};
  EXPECT_EQ(text(no_size).reply, hata("c", TEXT_TOO_LARGE));
  // The refusals ended the transfer of the accepted "bas": its partial file is gone.
  EXPECT_FALSE(state_.current);
  EXPECT_TRUE(tree(incoming()).empty());
}

TEST_F(FileReceiveTest, TheConnectionTakesAtMostTwentyGigabytesOfDeclaredSizes) {
  // Refused and abandoned files do not count.
  ASSERT_EQ(text(bas("a", "x", 4294967296ULL)).reply->at("t"), "hazir");
  text(Json{{"t", "iptal"}});
  EXPECT_EQ(state_.accepted_bytes->load(), 0u);
  // Five completed 4 GiB files, counted as the receiver counts them.
  *state_.accepted_bytes = 5 * MAX_FILE_BYTES;
  EXPECT_EQ(text(bas("b", "x", 1)).reply, hata("b", TEXT_CONNECTION_LIMIT));
  EXPECT_EQ(send_file("c", "sifir", "").reply->at("t"), "tamam");
  // A fresh state (a new connection) starts from 0.
  FileReceiveState fresh;
  EXPECT_EQ(handle_file_receive_message(fresh, bas("d", "x", 1), std::nullopt, context_)
                .reply->at("t"),
            "hazir");
}

TEST_F(FileReceiveTest, EveryBrokenTransferLeavesNoFileBehind) {
  // A chunk past the declared size: refused unwritten, later messages of it get nothing.
  ASSERT_EQ(text(bas("a", "fazla.bin", 2)).reply->at("t"), "hazir");
  EXPECT_EQ(chunk("abc").reply, hata("a", TEXT_WRITE_FAILED));
  EXPECT_EQ(chunk("abc"), ReceiveOutcome{});
  EXPECT_EQ(text(son("a")), ReceiveOutcome{});
  EXPECT_TRUE(tree(incoming()).empty());

  // "son" before every byte, and "son" with another id.
  ASSERT_EQ(text(bas("b", "eksik.bin", 3)).reply->at("t"), "hazir");
  chunk("ab");
  EXPECT_EQ(text(son("b")).reply, hata("b", TEXT_INCOMPLETE));
  ASSERT_EQ(text(bas("c", "baska.bin", 1)).reply->at("t"), "hazir");
  chunk("a");
  EXPECT_EQ(text(son("z")).reply, hata("z", TEXT_INCOMPLETE));
  EXPECT_TRUE(tree(incoming()).empty());

  // "iptal" with any id or none, and a new "bas" over an unfinished file: silent.
  ASSERT_EQ(text(bas("d", "iptal.bin", 3)).reply->at("t"), "hazir");
  EXPECT_EQ(text(Json{{"t", "iptal"}, {"id", 7}}), ReceiveOutcome{});
  ASSERT_EQ(text(bas("e", "ilk.bin", 3)).reply->at("t"), "hazir");
  ASSERT_EQ(text(bas("f", "ikinci.bin", 1)).reply->at("t"), "hazir");
  EXPECT_EQ(tree(incoming()), std::set<std::string>{"ikinci.bin.brisundal-indiriliyor"});
  chunk("x");
  EXPECT_EQ(text(son("f")).saved_name, "ikinci.bin");

  // The state ends mid-transfer (the channel closed).
  {
    FileReceiveState closing;
    handle_file_receive_message(closing, bas("g", "yarim.bin", 9), std::nullopt, context_);
    EXPECT_TRUE(fs::exists(incoming() / "yarim.bin.brisundal-indiriliyor"));
  }
  EXPECT_EQ(tree(incoming()), std::set<std::string>{"ikinci.bin"});
  EXPECT_EQ(state_.accepted_bytes->load(), 1u);
}

TEST_F(FileReceiveTest, AStatedDigestThatDiffersRefusesTheFileBeforeItIsSaved) {
  context_.check_sender_digest = true;
  const std::string upper = [] {
    std::string s = SHA_ABC;
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  for (const std::string& stated : {std::string("0") + std::string(SHA_ABC).substr(1), upper,
                                    std::string()}) {
    ASSERT_EQ(text(bas("a", "b.txt", 3)).reply->at("t"), "hazir");
    chunk("abc");
    EXPECT_EQ(text(Json{{"t", "son"}, {"id", "a"}, {"sha256", stated}}).reply,
              hata("a", TEXT_CORRUPT));
    EXPECT_TRUE(tree(incoming()).empty());
  }
  EXPECT_EQ(state_.accepted_bytes->load(), 0u);
  ASSERT_EQ(text(bas("b", "b.txt", 3)).reply->at("t"), "hazir");
  chunk("abc");
  EXPECT_EQ(text(Json{{"t", "son"}, {"id", "b"}, {"sha256", SHA_ABC}}).saved_name, "b.txt");
  EXPECT_EQ(state_.accepted_bytes->load(), 3u);
}

TEST_F(FileReceiveTest, QuietMessagesGetNoReply) {
  // (A text that is no JSON never gets here: the channel drops it, file_channel_test.)
  const std::string quiet[] = {"[]", "\"bas\"", R"({"t":1})", R"({"t":"ver"})",
                               R"({"id":"a"})", R"({"t":"bilinmez"})", R"({"t":"son","id":"a"})",
                               R"({"t":"iptal"})"};
  for (const auto& payload : quiet) EXPECT_EQ(text(Json::parse(payload)), ReceiveOutcome{}) << payload;
  EXPECT_EQ(chunk("bytes with no transfer"), ReceiveOutcome{});
  EXPECT_FALSE(fs::exists(incoming()));
}

TEST_F(FileReceiveTest, IdsAreCutToFortyCharactersAndStillMatch) {
  const std::string long_id(50, 'k');
  const std::string cut(40, 'k');
  EXPECT_EQ(text(bas(long_id, "a.txt", 0)).reply, Json({{"id", cut}, {"t", "hazir"}}));
  EXPECT_EQ(text(son(long_id)).reply->at("id"), cut);
  // A non-text id answers with the empty one.
  EXPECT_EQ(text(Json{{"t", "bas"}, {"id", 5}, {"ad", "b"}, {"boyut", -1}}).reply,
            hata("", TEXT_TOO_LARGE));
  // 40 characters, not bytes.
  std::string wide;
  for (int i = 0; i < 45; ++i) wide += "ğ";
  EXPECT_EQ(text(bas(wide, "c", 0)).reply->at("id").get<std::string>().size(), 80u);
}

TEST_F(FileReceiveTest, TakenNamesGetTheNextFreeNumber) {
  fs::create_directories(incoming());
  write_file(incoming() / "rapor.pdf", "eski");
  write_file(incoming() / "rapor (2).pdf", "eski2");
  EXPECT_EQ(send_file("a", "rapor.pdf", "yeni").saved_name, "rapor (3).pdf");
  EXPECT_EQ(send_file("b", "arsiv.tar.gz", "1").saved_name, "arsiv.tar.gz");
  EXPECT_EQ(send_file("c", "arsiv.tar.gz", "2").saved_name, "arsiv.tar (2).gz");
  EXPECT_EQ(send_file("d", "OKUBENI", "1").saved_name, "OKUBENI");
  EXPECT_EQ(send_file("e", "OKUBENI", "2").saved_name, "OKUBENI (2)");
  EXPECT_EQ(read_file(incoming() / "rapor.pdf"), "eski");
  EXPECT_EQ(read_file(incoming() / "rapor (3).pdf"), "yeni");
}

// A file named like another's partial file: the later file's start must not take it for a
// leftover of its own and delete it.
TEST_F(FileReceiveTest, AFileNamedLikeAPartialFileStaysWhenThatFileComes) {
  const auto first = send_file("a", "rapor.pdf.brisundal-indiriliyor", "ilk");
  ASSERT_TRUE(first.saved_name);
  EXPECT_EQ(send_file("b", "rapor.pdf", "ikinci").saved_name, "rapor.pdf");
  EXPECT_EQ(read_file(first.saved_path), "ilk");
  EXPECT_EQ(read_file(incoming() / "rapor.pdf"), "ikinci");
}

TEST_F(FileReceiveTest, WhenEveryNumberIsTakenNothingIsOverwritten) {
  fs::create_directories(incoming());
  write_file(incoming() / "dolu.txt", "ilk");
  for (unsigned n = 2; n <= MAX_NAME_NUMBER; ++n) write_file(incoming() / numbered_name("dolu.txt", n), "");
  EXPECT_EQ(send_file("a", "dolu.txt", "yeni").reply, hata("a", TEXT_NOT_SAVED));
  EXPECT_EQ(read_file(incoming() / "dolu.txt"), "ilk");
  EXPECT_FALSE(fs::exists(incoming() / "dolu.txt.brisundal-indiriliyor"));
}

TEST_F(FileReceiveTest, AWriteThatFailsEndsTheTransfer) {
  // The file size limit makes the write fail as a full disk would (EFBIG instead of ENOSPC).
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous{};
  ::sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  ASSERT_EQ(text(bas("a", "buyuk.bin", 1 << 20)).reply->at("t"), "hazir");
  rlimit small = old;
  small.rlim_cur = 1000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto written = chunk(std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(written.reply, hata("a", TEXT_WRITE_FAILED));
  EXPECT_TRUE(tree(incoming()).empty());
}

TEST_F(FileReceiveTest, FolderFailuresHaveTheirOwnTexts) {
  context_.incoming_folder = []() -> Result<fs::path> { return fail("yok"); };
  EXPECT_EQ(text(bas("a", "x", 1)).reply, hata("a", TEXT_NO_INCOMING_FOLDER));
  // A file where the incoming folder should be made.
  write_file(root_.path() / "Downloads" / "engel", "");
  context_.incoming_folder = [this]() -> Result<fs::path> {
    return root_.path() / "Downloads" / "engel" / "Brisundal Duzu";
  };
  EXPECT_EQ(text(bas("b", "x", 1)).reply, hata("b", TEXT_INCOMING_NOT_CREATED));
  // A chosen folder is never made.
  EXPECT_EQ(text(bas("c", "x", 1), root_.path() / "secilen-yok").reply,
            hata("c", TEXT_FOLDER_NOT_FOUND));
  EXPECT_FALSE(fs::exists(root_.path() / "secilen-yok"));
  EXPECT_EQ(text(bas("d", "x", 1), root_.path() / "disarida.txt").reply,
            hata("d", TEXT_FOLDER_NOT_FOUND));
}

TEST_F(FileReceiveTest, AFolderWithoutWritePermissionIsRefused) {
  if (::geteuid() == 0) {
    // Root passes every permission check: the work runs as "nobody", as it would as the user.
    context_.identity = [](const std::function<void()>& work) -> Result<void> {
      ::setfsgid(65534);
      ::setfsuid(65534);
      work();
      ::setfsuid(0);
      ::setfsgid(0);
      return {};
    };
    fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::others_read |
                                      fs::perms::others_exec);
  }
  const fs::path locked = root_.path() / "secilen";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  if (::geteuid() != 0) fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(text(bas("a", "x", 1), locked).reply, hata("a", TEXT_NO_WRITE_PERMISSION));
  EXPECT_TRUE(tree(locked).empty());
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(FileReceiveTest, FileWorkRunsUnderTheGivenIdentity) {
  std::vector<std::string> calls;
  bool refuse = false;
  context_.identity = [&](const std::function<void()>& work) -> Result<void> {
    if (refuse) return fail("Kullanıcı kimliğine geçilemedi.");
    calls.push_back("as-user");
    work();
    return {};
  };
  const fs::path chosen = root_.path() / "secilen";
  fs::create_directories(chosen);
  const auto done = send_file("a", "k.txt", "abc");
  EXPECT_EQ(done.saved_path, incoming() / "k.txt");
  // folder, creation, rename
  EXPECT_EQ(calls.size(), 3u);
  ASSERT_EQ(text(bas("b", "k.txt", 3), chosen).reply->at("t"), "hazir");
  EXPECT_EQ(text(Json{{"t", "iptal"}}), ReceiveOutcome{});
  // folder, creation, deletion
  EXPECT_EQ(calls.size(), 6u);
  EXPECT_TRUE(tree(chosen).empty());
  refuse = true;
  EXPECT_EQ(text(bas("c", "k.txt", 3), chosen).reply, hata("c", "Kullanıcı kimliğine geçilemedi."));
  EXPECT_EQ(text(bas("d", "k.txt", 3)).reply, hata("d", "Kullanıcı kimliğine geçilemedi."));
}

// Names and entries planted by someone else: the file lands in the receiving folder under a
// safe, free name, or is refused with the receiver's text; nothing is written anywhere else.
struct Attack {
  const char* what;
  std::string ad;
  // Prepares the receiving folder (incoming) before the "bas", and the root for links.
  std::function<void(const fs::path& folder, const fs::path& root)> plant_before;
  std::function<void(const fs::path& folder, const fs::path& root)> plant_during;
  bool chosen_folder = false;
  std::string expected_name;      // empty: refused
  std::string_view expected_text;  // the refusal
};

TEST_F(FileReceiveTest, PathAttacksStayInsideTheFolderOrAreRefused) {
  const auto none = [](const fs::path&, const fs::path&) {};
  const auto link_final = [](const fs::path& folder, const fs::path& root) {
    fs::create_symlink(root / "disarida.txt", folder / "hedef.txt");
  };
  const auto link_part = [](const fs::path& folder, const fs::path& root) {
    fs::create_symlink(root / "disarida.txt", folder / "hedef.txt.brisundal-indiriliyor");
  };
  const auto hard_link_part = [](const fs::path& folder, const fs::path& root) {
    fs::create_hard_link(root / "disarida.txt", folder / "hedef.txt.brisundal-indiriliyor");
  };
  const auto dangling = [](const fs::path& folder, const fs::path& root) {
    fs::create_symlink(root / "yok" / "dosya", folder / "hedef.txt");
  };
  const auto hard_link_final = [](const fs::path& folder, const fs::path& root) {
    fs::create_hard_link(root / "disarida.txt", folder / "hedef.txt");
  };
  const Attack attacks[] = {
      {"parent steps", "../../disarida.txt", none, none, false, "disarida.txt", {}},
      {"windows parent steps", "..\\..\\disarida.txt", none, none, false, "disarida.txt", {}},
      {"absolute path", "/tmp/bz-saldiri.txt", none, none, false, "bz-saldiri.txt", {}},
      {"drive path", "C:\\Windows\\win.ini", none, none, false, "win.ini", {}},
      {"dot dot alone", "..", none, none, false, "dosya_", {}},
      {"dot alone", ".", none, none, false, "dosya_", {}},
      {"NUL inside", std::string("a\0/../b", 7), none, none, false, "b", {}},
      {"control characters", "a\x01\x1f\x7f.txt", none, none, false, "a___.txt", {}},
      {"reserved characters", "\\/:*?\"<>|", none, none, false, "_______", {}},
      {"reserved characters kept name", "x:*?\"<>|.txt", none, none, false, "x_______.txt", {}},
      {"reserved device", "NUL.txt", none, none, false, "dosya_NUL.txt", {}},
      {"reserved device com", "com7", none, none, false, "dosya_com7", {}},
      {"hidden file", ".profile", none, none, false, "dosya_.profile", {}},
      {"300-byte name", std::string(300, 'u'), none, none, false, std::string(150, 'u'), {}},
      {"symlink at the final name", "hedef.txt", link_final, none, false, "hedef (2).txt", {}},
      {"dangling symlink at the final name", "hedef.txt", dangling, none, false, "hedef (2).txt",
       {}},
      {"hard link at the final name", "hedef.txt", hard_link_final, none, false, "hedef (2).txt",
       {}},
      {"symlink at the partial name", "hedef.txt", link_part, none, false, "hedef.txt", {}},
      {"hard link at the partial name", "hedef.txt", hard_link_part, none, false, "hedef.txt", {}},
      {"symlink at the partial name of a chosen folder", "hedef.txt", link_part, none, true, "",
       TEXT_NOT_CREATED},
      {"symlink planted at the final name during the transfer", "hedef.txt", none, link_final,
       false, "", TEXT_NOT_SAVED},
      {"file planted at the final name during the transfer", "hedef.txt", none,
       [](const fs::path& folder, const fs::path&) { write_file(folder / "hedef.txt", "baskasi"); },
       false, "", TEXT_NOT_SAVED},
      {"partial file swapped for a symlink during the transfer", "hedef.txt", none,
       [](const fs::path& folder, const fs::path& root) {
         fs::remove(folder / "hedef.txt.brisundal-indiriliyor");
         fs::create_symlink(root / "disarida.txt", folder / "hedef.txt.brisundal-indiriliyor");
       },
       false, "", TEXT_NOT_SAVED},
      {"folder moved away and replaced by a symlink during the transfer", "hedef.txt", none,
       [](const fs::path& folder, const fs::path& root) {
         fs::rename(folder, root / "hedef-tasindi");
         fs::create_symlink(root, folder);
       },
       false, "hedef.txt", {}},
  };
  int n = 0;
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.what);
    const fs::path folder =
        attack.chosen_folder ? root_.path() / "secilen" : incoming();
    fs::remove_all(folder);
    fs::remove_all(root_.path() / "hedef-tasindi");
    fs::create_directories(folder);
    attack.plant_before(folder, root_.path());
    const std::string id = "s" + std::to_string(++n);
    std::optional<fs::path> target;
    if (attack.chosen_folder) target = folder;
    const auto ready = text(bas(id, attack.ad, 4), target);
    if (attack.expected_name.empty() && ready.reply->at("t") == "hata") {
      EXPECT_EQ(ready.reply, hata(id, attack.expected_text));
    } else {
      ASSERT_EQ(ready.reply->at("t"), "hazir");
      chunk("veri");
      attack.plant_during(folder, root_.path());
      const auto done = text(son(id));
      if (attack.expected_name.empty()) {
        EXPECT_EQ(done.reply, hata(id, attack.expected_text));
      } else {
        EXPECT_EQ(done.saved_name, attack.expected_name);
        // Where the folder was moved, the file is in the folder it was set up in.
        const fs::path where = fs::is_symlink(folder) ? root_.path() / "hedef-tasindi" : folder;
        EXPECT_EQ(read_file(where / attack.expected_name), "veri");
        EXPECT_FALSE(fs::is_symlink(where / attack.expected_name));
      }
    }
    if (fs::is_symlink(folder)) fs::remove(folder);
    expect_outside_untouched();
  }
  EXPECT_GE(n, 20);
  fs::remove_all(root_.path() / "hedef-tasindi");
}

TEST_F(FileReceiveTest, APlantedLinkAsTheIncomingFolderIsNotFollowed) {
  fs::create_directories(root_.path() / "hedef");
  fs::create_symlink(root_.path() / "hedef", incoming());
  EXPECT_EQ(text(bas("a", "x", 1)).reply, hata("a", TEXT_INCOMING_NOT_CREATED));
  EXPECT_TRUE(tree(root_.path() / "hedef").empty());
}

}  // namespace
}  // namespace bz::dosya
