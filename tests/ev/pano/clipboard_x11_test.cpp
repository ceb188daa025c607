// The X11 clipboard against a real X server (a private Xvfb) and real neighbours: xclip as the
// other program, a second clipboard object for answers in INCR steps, and a bare XCB client that
// takes the selection and never answers.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ev/pano/clipboard_formats.h"
#include "ev/pano/clipboard_x11.h"
#include "ortak/utf8.h"

extern char** environ;

namespace bz::pano {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "bz-pano-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path file(const std::string& name, std::string_view content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
    return path_ / name;
  }

 private:
  fs::path path_;
};

// xclip serving a file's content as the clipboard in one target, in the foreground; it ends by
// itself when another program takes the clipboard, or when the test ends.
class XclipOwner {
 public:
  XclipOwner(const fs::path& content, const std::string& target) {
    std::vector<std::string> args{"xclip", "-selection", "clipboard", "-quiet",
                                  "-t",    target,       "-i",        content.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "xclip", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~XclipOwner() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// What `xclip -o` reads from the clipboard in a target; its exit status is checked.
std::string xclip_out(const std::string& target) {
  const std::string command = "xclip -selection clipboard -o -t '" + target + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "<popen failed>";
  std::string out;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) return "<xclip failed>";
  return out;
}

// Starts xclip and waits until the clipboard has changed hands to it.
std::unique_ptr<XclipOwner> xclip_takes(X11Clipboard& clipboard, const fs::path& content,
                                        const std::string& target) {
  const std::uint32_t before = clipboard.sequence_number();
  auto owner = std::make_unique<XclipOwner>(content, target);
  EXPECT_TRUE(owner->started());
  EXPECT_TRUE(until([&] { return clipboard.sequence_number() != before; }))
      << "the owner change was not counted";
  return owner;
}

X11ClipboardOptions steps_of(std::size_t bytes) {
  X11ClipboardOptions options;
  options.incremental_above = bytes;
  return options;
}

X11ClipboardOptions answering_within(std::chrono::milliseconds time) {
  X11ClipboardOptions options;
  options.answer_time = time;
  return options;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

TEST(X11ClipboardTest, ConnectsToTheDisplayAndCountsFromOne) {
  X11Clipboard clipboard;
  ASSERT_TRUE(clipboard.connected());
  EXPECT_GE(clipboard.sequence_number(), 1u);

  X11Clipboard nowhere(X11ClipboardOptions{.display = ":4999"});
  EXPECT_FALSE(nowhere.connected());
  EXPECT_EQ(nowhere.sequence_number(), 0u);
  EXPECT_EQ(nowhere.read_text(), std::nullopt);
  EXPECT_FALSE(nowhere.write_text("x").ok());
}

TEST(X11ClipboardTest, TextWrittenHereIsWhatAnotherProgramPastesAndTheCounterMoves) {
  X11Clipboard clipboard;
  const std::uint32_t before = clipboard.sequence_number();
  const auto written = clipboard.write_text("merhaba dünya ✓ 😀");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_GT(*written, before) << "the write's own owner change is counted before it answers";
  EXPECT_EQ(clipboard.sequence_number(), *written);

  EXPECT_EQ(xclip_out("UTF8_STRING"), "merhaba dünya ✓ 😀");
  EXPECT_EQ(xclip_out("text/plain;charset=utf-8"), "merhaba dünya ✓ 😀");
  EXPECT_EQ(xclip_out("STRING"), "merhaba d\xfcnya ? ?");
  const std::string targets = xclip_out("TARGETS");
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
  EXPECT_EQ(targets.find("text/uri-list"), std::string::npos) << targets;
  // Reading back goes through the server to this program's own answer.
  EXPECT_EQ(clipboard.read_text(), "merhaba dünya ✓ 😀");
  EXPECT_TRUE(clipboard.text_offered());
  EXPECT_FALSE(clipboard.has_files());
  EXPECT_FALSE(clipboard.has_files_now());
  EXPECT_EQ(clipboard.read_files(), std::nullopt);
  // Reading changes nothing.
  EXPECT_EQ(clipboard.sequence_number(), *written);
}

TEST(X11ClipboardTest, TextCopiedInAnotherProgramIsReadAndTakesOverFromThisOne) {
  TempDir dir;
  X11Clipboard clipboard;
  ASSERT_TRUE(clipboard.write_text("önce bu").ok());
  auto xclip = xclip_takes(clipboard, dir.file("t", "sonra şu\nikinci satır"), "UTF8_STRING");
  EXPECT_EQ(clipboard.read_text(), "sonra şu\nikinci satır");
  EXPECT_TRUE(clipboard.text_offered());

  // A NUL ends the text; invalid UTF-8 becomes U+FFFD.
  auto other = xclip_takes(clipboard, dir.file("n", std::string("a\xff" "b\0c", 5)), "UTF8_STRING");
  EXPECT_EQ(clipboard.read_text(), "a\xEF\xBF\xBD" "b");
  // Latin-1 text of an owner that offers only STRING.
  auto latin = xclip_takes(clipboard, dir.file("l", "g\xfczel"), "STRING");
  EXPECT_EQ(clipboard.read_text(), "güzel");

  // Taking the clipboard back ends xclip's ownership: xclip exits by itself.
  ASSERT_TRUE(clipboard.write_files(std::vector<fs::path>{"/dosya"}).ok());
  EXPECT_TRUE(until([&] { return clipboard.has_files_now(); }));
  ASSERT_TRUE(clipboard.write_text("geri").ok());
  EXPECT_TRUE(until([&] { return !clipboard.has_files_now(); }));
  EXPECT_EQ(xclip_out("UTF8_STRING"), "geri");
}

TEST(X11ClipboardTest, AnEmptyClipboardAndAnOwnerThatNeverAnswersGiveNothing) {
  // A bare client takes the clipboard and never reads its events.
  int screen_number = 0;
  xcb_connection_t* silent = xcb_connect(nullptr, &screen_number);
  ASSERT_FALSE(xcb_connection_has_error(silent));
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(silent)).data;
  const xcb_window_t window = xcb_generate_id(silent);
  xcb_create_window(silent, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(silent, xcb_intern_atom(silent, 0, 9, "CLIPBOARD"), nullptr);
  ASSERT_NE(atom, nullptr);

  X11Clipboard clipboard(answering_within(300ms));
  const std::uint32_t before = clipboard.sequence_number();
  xcb_set_selection_owner(silent, window, atom->atom, XCB_CURRENT_TIME);
  xcb_flush(silent);
  free(atom);
  ASSERT_TRUE(until([&] { return clipboard.sequence_number() != before; }));
  EXPECT_EQ(clipboard.read_text(), std::nullopt);
  EXPECT_FALSE(clipboard.text_offered());
  EXPECT_FALSE(clipboard.has_files());

  // The owner goes away: the clipboard is empty, and that change is counted too.
  const std::uint32_t owned = clipboard.sequence_number();
  xcb_disconnect(silent);
  ASSERT_TRUE(until([&] { return clipboard.sequence_number() != owned; }));
  EXPECT_EQ(clipboard.read_text(), std::nullopt);
  EXPECT_EQ(clipboard.read_files(), std::nullopt);

  // Still serving after a read that timed out.
  ASSERT_TRUE(clipboard.write_text("yine").ok());
  EXPECT_EQ(clipboard.read_text(), "yine");
}

TEST(X11ClipboardTest, FileListsRoundTripAsUriListsBothWays) {
  TempDir dir;
  X11Clipboard clipboard;
  const std::vector<fs::path> paths{dir.path() / "rapor 2024.pdf", dir.path() / "çizim#1%.png",
                                    "/tmp/yok/başka"};
  ASSERT_TRUE(clipboard.write_files(paths).ok());
  EXPECT_EQ(xclip_out("text/uri-list"), uri_list(paths));
  EXPECT_EQ(paths_of_uri_list(xclip_out("text/uri-list")), paths);
  EXPECT_EQ(paths_of_copied_files(xclip_out("x-special/gnome-copied-files")), paths);
  EXPECT_TRUE(clipboard.has_files());
  EXPECT_TRUE(until([&] { return clipboard.has_files_now(); }));
  EXPECT_EQ(clipboard.read_files(), paths);
  EXPECT_EQ(clipboard.read_text(), std::nullopt) << "a file list is no text";
  EXPECT_FALSE(clipboard.text_offered());

  // A list copied in another program, with a comment line, a remote URI and LF line ends.
  auto xclip = xclip_takes(
      clipboard,
      dir.file("u", "# kopyalandı\nfile:///home/ali/Belgeler/not%20defteri.txt\n"
                    "https://example.invalid/x\nfile://localhost/etc/hostname\n"),
      "text/uri-list");
  EXPECT_TRUE(clipboard.has_files());
  EXPECT_EQ(clipboard.read_files(),
            (std::vector<fs::path>{"/home/ali/Belgeler/not defteri.txt", "/etc/hostname"}));
  EXPECT_EQ(clipboard.read_text(), std::nullopt);

  EXPECT_TRUE(until([&] { return clipboard.has_files_now(); }));

  // Only remote URIs: no files (the list is still offered).
  auto remote = xclip_takes(clipboard, dir.file("r", "https://example.invalid/a\r\n"),
                            "text/uri-list");
  EXPECT_TRUE(clipboard.has_files());
  EXPECT_EQ(clipboard.read_files(), std::nullopt);
}

TEST(X11ClipboardTest, AFileListOfMoreThanAHundredEntriesIsCutToAHundred) {
  X11Clipboard clipboard;
  std::vector<fs::path> paths;
  for (int i = 0; i < 150; ++i) paths.push_back("/tmp/dosya-" + std::to_string(i) + ".txt");
  ASSERT_TRUE(clipboard.write_files(paths).ok());
  const auto read = clipboard.read_files();
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 100u);
  EXPECT_EQ(read->front(), paths.front());
  EXPECT_EQ(read->back(), paths[99]);
}

TEST(X11ClipboardTest, LargeTextsTravelInIncrStepsAndAreCutTo60000Characters) {
  TempDir dir;
  // A text of 70,000 characters of four bytes each, with a marker at its start.
  const std::string large = "İ" + repeat("😀", 69999);
  const std::string first = std::string(utf8::cut_chars(large, MAX_TEXT_CHARS));

  // This program answers in steps of 4 KiB; another of its clipboards and xclip read them. The
  // reader gives each step 10 s instead of 1: what is checked here is the steps and the cut, and
  // on two busy cores under the sanitizers one step of the megabyte was seen to take longer.
  X11Clipboard small_steps(steps_of(4096));
  X11Clipboard reader(answering_within(std::chrono::seconds(10)));
  ASSERT_TRUE(small_steps.write_text(large).ok());
  EXPECT_EQ(reader.read_text(), first);
  const std::string pasted = xclip_out("UTF8_STRING");
  EXPECT_EQ(pasted.size(), first.size());
  EXPECT_TRUE(pasted == first) << "xclip read another text";

  // A whole megabyte answered in steps by the other clipboard: the reader keeps the first
  // 60,000 characters and takes the rest to the end, so the next read is clean.
  X11Clipboard writer(steps_of(16 * 1024));
  ASSERT_TRUE(writer.write_files(std::vector<fs::path>{"/a"}).ok());
  const std::string megabyte = repeat("ab", 512 * 1024);
  ASSERT_TRUE(writer.write_text(megabyte).ok());
  const auto read = reader.read_text();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, megabyte.substr(0, MAX_TEXT_CHARS));
  ASSERT_TRUE(writer.write_text("kısa").ok());
  EXPECT_EQ(reader.read_text(), "kısa");

  // A large text copied in xclip (which decides itself how it answers).
  auto xclip = xclip_takes(reader, dir.file("b", large), "UTF8_STRING");
  EXPECT_EQ(reader.read_text(), first);
}

TEST(X11ClipboardTest, ReadsFromSeveralThreadsAtOnceEachGetTheirAnswer) {
  X11Clipboard clipboard;
  X11Clipboard other(steps_of(1024));
  const std::string text = repeat("çok iş parçacıklı ", 400);
  ASSERT_TRUE(other.write_text(text).ok());
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k)
        if (clipboard.read_text() == text) right.fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(right.load(), 40);
}

}  // namespace
}  // namespace bz::pano
