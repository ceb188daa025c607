// Inside a private headless GNOME compositor (scripts/with-mutter.sh): the clipboard through the
// compositor's remote-desktop session, with wl-copy and wl-paste as the other program. Texts both
// ways with Turkish letters, a file list both ways, and another program's copy counted; the
// remote-desktop session lasts as long as the support sessions that use the clipboard; the
// technician's application (an X client of XWayland) uses the X clipboard and shares nothing.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ev/host/desktop_backend.h"
#include "ev/masaustu/wayland_session.h"
#include "ev/pano/clipboard.h"
#include "ev/pano/clipboard_formats.h"
#include "ev/pano/clipboard_wayland.h"

namespace bz::pano {
namespace {

using namespace std::chrono_literals;

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Runs a command with `input` on its stdin; its stdout, or none when it failed or took longer
// than `limit` (then it is killed: a paste left waiting must fail the test, not hang it).
std::optional<std::string> run(const std::vector<std::string>& argv, const std::string& input,
                               std::chrono::milliseconds limit = 20s) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  std::string output;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, n);
  });
  int status = 0;
  const bool exited = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // wl-copy leaves a child serving the copy, which keeps the pipe open: read what came, then stop.
  close(out[0]);
  reader.join();
  if (!exited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// The compositor's remote-desktop sessions as its bus lists them; none when it cannot be asked.
std::optional<int> remote_desktop_sessions() {
  const auto listed =
      run({"busctl", "--user", "tree", "--list", "org.gnome.Mutter.RemoteDesktop"}, "");
  if (!listed) return std::nullopt;
  int sessions = 0;
  std::size_t at = 0;
  while ((at = listed->find("/RemoteDesktop/Session/", at)) != std::string::npos) {
    ++sessions;
    ++at;
  }
  return sessions;
}

// The selection of GNOME's compositor's session, as the host hands it to the clipboard.
masaustu::RemoteSelectionSource mutter_selection() {
  return masaustu::wayland_face_source<masaustu::RemoteSelection>(
      masaustu::WaylandInterface::MUTTER);
}

// Each test is one support session using the clipboard, as the host's watcher marks it.
class WaylandClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { clipboard_.session_starts(); }
  void TearDown() override { clipboard_.session_ends(); }
  WaylandClipboard clipboard_{mutter_selection()};
};

constexpr const char* TURKISH = "Çağrı şöyle: ığüşöç İĞÜŞÖÇ — 2 satır\nikinci satır";

TEST_F(WaylandClipboardTest, AnotherProgramsTextIsReadAndItsCopyCounted) {
  const std::uint32_t before = clipboard_.sequence_number();
  ASSERT_NE(before, 0u) << "the session's clipboard could not be enabled";
  ASSERT_TRUE(run({"wl-copy", "--type", "text/plain;charset=utf-8"}, TURKISH));
  ASSERT_TRUE(wait_for([&] { return clipboard_.sequence_number() != before; }))
      << "no owner change counted";
  EXPECT_TRUE(clipboard_.text_offered());
  EXPECT_FALSE(clipboard_.has_files());
  EXPECT_EQ(clipboard_.read_text(), std::optional<std::string>(TURKISH));

  // A second copy is a second change.
  const std::uint32_t after_first = clipboard_.sequence_number();
  ASSERT_TRUE(run({"wl-copy", "--type", "text/plain;charset=utf-8"}, "ikinci"));
  ASSERT_TRUE(wait_for([&] { return clipboard_.sequence_number() != after_first; }));
  EXPECT_EQ(clipboard_.read_text(), std::optional<std::string>("ikinci"));
}

TEST_F(WaylandClipboardTest, OurTextIsPastedByAnotherProgramInEveryType) {
  const std::uint32_t before = clipboard_.sequence_number();
  const auto written = clipboard_.write_text(TURKISH);
  ASSERT_TRUE(written) << written.error();
  EXPECT_NE(*written, before);
  EXPECT_EQ(clipboard_.sequence_number(), *written);
  // Pasted more than once, and as each text type: every request is answered (none hangs).
  for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"}) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(run({"wl-paste", "--no-newline", "--type", type}, ""),
                std::optional<std::string>(TURKISH))
          << type;
    }
  }
  // Plain wl-paste picks a type itself.
  EXPECT_EQ(run({"wl-paste", "--no-newline"}, ""), std::optional<std::string>(TURKISH));
  // Our own write is no change of anybody else's.
  EXPECT_EQ(clipboard_.sequence_number(), *written);
  EXPECT_EQ(clipboard_.read_text(), std::optional<std::string>(TURKISH));
}

TEST_F(WaylandClipboardTest, FileListsBothWays) {
  const std::vector<std::filesystem::path> ours{"/tmp/rapor ğ.txt", "/tmp/çizim.png"};
  ASSERT_TRUE(clipboard_.write_files(ours));
  EXPECT_TRUE(clipboard_.has_files_now());
  const auto pasted = run({"wl-paste", "--no-newline", "--type", "text/uri-list"}, "");
  ASSERT_TRUE(pasted);
  EXPECT_EQ(paths_of_uri_list(*pasted), ours);

  const std::vector<std::filesystem::path> theirs{"/home/kullanıcı/Belgeler/özet.odt"};
  const std::uint32_t before = clipboard_.sequence_number();
  ASSERT_TRUE(run({"wl-copy", "--type", "text/uri-list"}, uri_list(theirs)));
  ASSERT_TRUE(wait_for([&] { return clipboard_.sequence_number() != before; }));
  EXPECT_TRUE(clipboard_.has_files());
  EXPECT_EQ(clipboard_.read_files(), std::optional(theirs));
  // A file list counts as no text.
  EXPECT_FALSE(clipboard_.text_offered());
  EXPECT_EQ(clipboard_.read_text(), std::nullopt);
}

// The desktop is shared only while support sessions use the clipboard: the remote-desktop session
// outlives the first of two that end, ends with the last one, and the next opens its own.
TEST(WaylandClipboardSessions, TheRemoteDesktopSessionEndsWithTheLastSupportSession) {
  ASSERT_TRUE(wait_for([] { return remote_desktop_sessions() == 0; }, 5s))
      << "a session of an earlier test is still open";
  WaylandClipboard clipboard(mutter_selection());
  for (const std::string text : {"birinci bağlantı", "ikinci bağlantı"}) {
    clipboard.session_starts();
    clipboard.session_starts();
    ASSERT_TRUE(clipboard.write_text(text));
    EXPECT_EQ(remote_desktop_sessions(), std::optional(1));
    EXPECT_EQ(run({"wl-paste", "--no-newline"}, ""), std::optional(text));
    clipboard.session_ends();
    EXPECT_EQ(remote_desktop_sessions(), std::optional(1)) << "one support session still uses it";
    clipboard.session_ends();
    EXPECT_TRUE(wait_for([] { return remote_desktop_sessions() == 0; }, 5s))
        << "the desktop stays shared after the last support session";
  }
}

// The technician's windowed application on GNOME's Wayland session is an X client of XWayland:
// its clipboard is the X one, which the compositor keeps in step with the Wayland one, and using
// it opens no remote-desktop session of the technician's own screen (its own ctest, with
// XWayland).
TEST(ApplicationClipboard, OnWaylandItIsXWaylandsAndSharesNothing) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run with-mutter.sh --xwayland";
  // The session's programs find XWayland's cookie in XAUTHORITY, as GNOME's session gives it.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(runtime, nullptr);
  for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
    if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth.")) {
      ::setenv("XAUTHORITY", entry.path().c_str(), 1);
    }
  }
  ASSERT_NE(std::getenv("XAUTHORITY"), nullptr) << "XWayland's cookie is not in the runtime folder";
  Clipboard& clipboard = application_clipboard();
  EXPECT_NE(&clipboard, &host::desktop_clipboard())
      << "the host's side goes through the compositor";
  ASSERT_TRUE(clipboard.write_text(TURKISH));
  EXPECT_EQ(remote_desktop_sessions(), std::optional(0)) << "the technician's screen is shared";
  // Another X program pastes it; so does the Wayland side, through the compositor.
  EXPECT_EQ(run({"xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"}, ""),
            std::optional<std::string>(TURKISH));
  WaylandClipboard wayland(mutter_selection());
  wayland.session_starts();
  EXPECT_TRUE(wait_for([&] { return wayland.read_text() == std::optional<std::string>(TURKISH); }))
      << wayland.read_text().value_or("(nothing)");
  wayland.session_ends();
}

}  // namespace
}  // namespace bz::pano
