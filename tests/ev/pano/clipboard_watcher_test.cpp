// The host's clipboard watcher and the actions for the technician's clipboard messages, on a
// clipboard held in memory.

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ev/mod/clipboard_report_session.h"
#include "ev/pano/clipboard_actions.h"
#include "ev/pano/clipboard_formats.h"
#include "ev/pano/clipboard_watcher.h"
#include "memory_clipboard.h"

namespace bz::pano {
namespace {

namespace fs = std::filesystem;

// The watcher reports into a real session record through the session's side of the report.
struct Rig {
  MemoryClipboard clipboard;
  std::shared_ptr<mod::SupportSession> session =
      std::make_shared<mod::SupportSession>(mod::SessionOptions{});
  std::shared_ptr<mod::SessionClipboardReport> report =
      std::make_shared<mod::SessionClipboardReport>(session);
  WatcherSlots slots{std::make_shared<TextSlot>(), std::make_shared<TextSlot>(), report};

  std::optional<std::string> take_text() {
    return std::exchange(*slots.outgoing_text->lock(), std::nullopt);
  }
  std::optional<Json> take_notice() {
    return std::exchange(*session->clipboard_outbox.lock(), std::nullopt);
  }
  mod::SupportStatus status() { return *session->status.lock(); }
};

TEST(ClipboardWatcherTest, SendsChangesAfterItsStartOnceAndNotWhatWasThere) {
  Rig rig;
  rig.clipboard.text = "zaten vardı";
  EXPECT_EQ(rig.session->clipboard_watchers_started.load(), 0u);
  ClipboardWatcher watcher(rig.clipboard, rig.slots);
  EXPECT_EQ(rig.session->clipboard_watchers_started.load(), 1u) << "it says it is watching";
  watcher.cycle();
  EXPECT_EQ(rig.take_text(), std::nullopt);

  rig.clipboard.copy_text("A");
  watcher.cycle();
  EXPECT_EQ(rig.take_text(), "A");
  EXPECT_EQ(rig.status().pano_degisim, 1u);
  EXPECT_EQ(rig.status().pano_sira, rig.clipboard.sequence);

  // The same text copied again moves the number but is not sent again.
  rig.clipboard.copy_text("A");
  watcher.cycle();
  EXPECT_EQ(rig.take_text(), std::nullopt);
  EXPECT_EQ(rig.status().pano_degisim, 1u);
  EXPECT_EQ(rig.status().pano_sira, rig.clipboard.sequence);

  // Two changes between cycles: the newest text replaces one not yet taken.
  rig.clipboard.copy_text("B");
  watcher.cycle();
  rig.clipboard.copy_text("C");
  watcher.cycle();
  EXPECT_EQ(rig.take_text(), "C");
  EXPECT_EQ(rig.status().pano_degisim, 3u);
}

TEST(ClipboardWatcherTest, TheTechniciansTextIsNotSentBackButIsWhenTheUserCopiesItLater) {
  Rig rig;
  ClipboardWatcher watcher(rig.clipboard, rig.slots);
  rig.clipboard.copy_text("A");
  watcher.cycle();
  EXPECT_EQ(rig.take_text(), "A");

  set_clipboard_from_remote(rig.clipboard, rig.slots.received_text, "B");
  EXPECT_EQ(rig.clipboard.text, "B");
  const auto before = rig.status().pano_degisim;
  watcher.cycle();
  EXPECT_EQ(rig.take_text(), std::nullopt) << "an echo of the technician's text";
  EXPECT_EQ(rig.status().pano_degisim, before);
  EXPECT_EQ(rig.status().pano_sira, rig.clipboard.sequence);

  // The user copies A again: it differs from the last text seen (B), so it goes.
  rig.clipboard.copy_text("A");
  watcher.cycle();
  EXPECT_EQ(rig.take_text(), "A");

  // Later the user copies the technician's B himself: no echo any more, it is sent.
  rig.clipboard.copy_text("B");
  watcher.cycle();
  EXPECT_EQ(rig.take_text(), "B");
}

TEST(ClipboardWatcherTest, ATextLongerThanTheClipboardTakesIsNotEchoedInItsCutForm) {
  Rig rig;
  ClipboardWatcher watcher(rig.clipboard, rig.slots);
  std::string whole;
  for (int i = 0; i < 70000; ++i) whole += "ş";
  set_clipboard_from_remote(rig.clipboard, rig.slots.received_text, whole);
  ASSERT_TRUE(rig.clipboard.text.has_value());
  EXPECT_EQ(rig.clipboard.text->size(), MAX_TEXT_CHARS * 2);
  watcher.cycle();
  EXPECT_EQ(rig.take_text(), std::nullopt);
  EXPECT_EQ(rig.status().pano_degisim, 0u);
}

TEST(ClipboardWatcherTest, AFailedWriteOfTheTechniciansTextLeavesNothingSuppressed) {
  Rig rig;
  ClipboardWatcher watcher(rig.clipboard, rig.slots);
  rig.clipboard.writable = false;
  set_clipboard_from_remote(rig.clipboard, rig.slots.received_text, "B");
  EXPECT_EQ(*rig.slots.received_text->lock(), std::nullopt);
  rig.clipboard.copy_text("B");
  watcher.cycle();
  EXPECT_EQ(rig.take_text(), "B");
}

TEST(ClipboardWatcherTest, AnUnreadableTextIsCountedEachCycleUntilItCanBeRead) {
  Rig rig;
  ClipboardWatcher watcher(rig.clipboard, rig.slots);
  const auto start = rig.clipboard.sequence;
  rig.clipboard.copy_text("kilitli");
  rig.clipboard.unreadable = true;
  watcher.cycle();
  watcher.cycle();
  EXPECT_EQ(rig.status().pano_okunamadi, 2u);
  EXPECT_EQ(rig.status().pano_sira, 0u) << "the new number is not taken as handled";
  EXPECT_NE(start, rig.clipboard.sequence);
  rig.clipboard.unreadable = false;
  watcher.cycle();
  EXPECT_EQ(rig.take_text(), "kilitli");
  EXPECT_EQ(rig.status().pano_sira, rig.clipboard.sequence);
}

TEST(ClipboardWatcherTest, WithoutASequenceNumberItLooksEveryOtherCycle) {
  Rig rig;
  rig.clipboard.numbered = false;
  ClipboardWatcher watcher(rig.clipboard, rig.slots);
  rig.clipboard.copy_text("bir");
  watcher.cycle();  // cycle 1: looks
  EXPECT_EQ(rig.take_text(), "bir");
  rig.clipboard.copy_text("iki");
  watcher.cycle();  // cycle 2: does not look
  EXPECT_EQ(rig.take_text(), std::nullopt);
  watcher.cycle();  // cycle 3: looks
  EXPECT_EQ(rig.take_text(), "iki");
}

TEST(ClipboardWatcherTest, CopiedFilesBecomeOneNoticeUnlessTheyWereSeenOrPutForTheTechnician) {
  Rig rig;
  ClipboardWatcher watcher(rig.clipboard, rig.slots);
  std::vector<fs::path> many;
  for (int i = 0; i < 100; ++i) many.push_back("/home/ali/Masaüstü/dosya-" + std::to_string(i));
  rig.clipboard.copy_files(many);
  watcher.cycle();
  const auto notice = rig.take_notice();
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(*notice, (Json{{"t", "pano_dosya"}, {"sayi", 100}, {"ad", "dosya-0"}}));
  EXPECT_EQ(rig.status().pano_degisim, 0u) << "only texts count as changes";

  rig.clipboard.copy_files(many);  // the same list again
  watcher.cycle();
  EXPECT_EQ(rig.take_notice(), std::nullopt);

  // A name of more than 80 characters is cut; a path without a name gives an empty one.
  const std::string long_name = std::string(90, 'x');
  rig.clipboard.copy_files({fs::path("/tmp") / long_name});
  watcher.cycle();
  EXPECT_EQ((*rig.take_notice())["ad"], std::string(80, 'x'));
  rig.clipboard.copy_files({"/"});
  watcher.cycle();
  EXPECT_EQ((*rig.take_notice())["ad"], "");

  // A list this program put on the clipboard for the technician is not offered back.
  *rig.session->received_clipboard_files.lock() = std::vector<fs::path>{"/in/a.txt"};
  rig.clipboard.copy_files({"/in/a.txt"});
  watcher.cycle();
  EXPECT_EQ(rig.take_notice(), std::nullopt);
}

// The memory clipboard behind a lock, for the watcher's own thread.
class SharedClipboard final : public Clipboard {
 public:
  explicit SharedClipboard(MemoryClipboard& inner) : inner_(inner) {}
  template <class F>
  auto with(F f) {
    std::lock_guard lock(mutex_);
    return f(inner_);
  }
  std::uint32_t sequence_number() override { return with([](auto& c) { return c.sequence_number(); }); }
  std::optional<std::string> read_text() override { return with([](auto& c) { return c.read_text(); }); }
  bool text_offered() override { return with([](auto& c) { return c.text_offered(); }); }
  Result<std::uint32_t> write_text(std::string_view t) override {
    return with([&](auto& c) { return c.write_text(t); });
  }
  std::optional<std::vector<fs::path>> read_files() override {
    return with([](auto& c) { return c.read_files(); });
  }
  bool has_files() override { return with([](auto& c) { return c.has_files(); }); }
  bool has_files_now() override { return has_files(); }
  Result<std::uint32_t> write_files(std::span<const fs::path> p) override {
    return with([&](auto& c) { return c.write_files(p); });
  }

 private:
  std::mutex mutex_;
  MemoryClipboard& inner_;
};

TEST(ClipboardWatcherTest, TheThreadSendsWhatChangesAndEndsOnItsStopFlag) {
  Rig rig;
  SharedClipboard shared(rig.clipboard);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  const ScaledClock fast(50.0);  // a cycle of 500 ms takes 10 ms
  std::thread thread([&] { clipboard_watcher(shared, rig.slots, stop, fast); });
  // Once the watcher says it is watching, the first copy is the one it sends.
  const auto until = [](auto condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return condition();
  };
  const bool watching = until([&] { return rig.session->clipboard_watchers_started.load() == 1; });
  shared.with([](MemoryClipboard& c) {
    c.copy_text("iş parçacığından");
    return 0;
  });
  std::optional<std::string> sent;
  until([&] {
    if (!sent) sent = rig.take_text();
    return sent.has_value();
  });
  stop->store(true);
  thread.join();
  EXPECT_TRUE(watching);
  EXPECT_EQ(sent, "iş parçacığından");
}

TEST(PutFilesOnClipboardTest, OnlyExistingPlainFilesOfTheIncomingFolderArePutAllOrNone) {
  const fs::path folder = fs::temp_directory_path() / ("bz-pano-koy-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "klasör");
  for (const char* name : {"a.txt", "b.txt", "x"}) std::ofstream(folder / name) << name;
  const std::string long_name = std::string(196, 'u') + ".txt";  // 200 bytes
  std::ofstream(folder / long_name) << "u";
  fs::create_symlink("/etc/hostname", folder / "bag.txt");

  struct Case {
    std::vector<std::string> names;
    bool put;
  };
  const std::vector<Case> cases{
      {{"a.txt", "b.txt"}, true},
      {{long_name}, true},
      {{long_name + "x"}, false},  // 201 bytes
      {{"a.txt", "../x"}, false},
      {{"a..txt"}, false},
      {{"a.txt", "alt/x"}, false},
      {{"a\\b"}, false},
      {{"c:x"}, false},
      {{""}, false},
      {{}, false},
      {{"yok.txt"}, false},
      {{"klasör"}, false},
      {{"bag.txt"}, false},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.clipboard.text = "önceki";
    const bool put = put_files_on_clipboard(rig.clipboard, c.names, *rig.report, folder);
    EXPECT_EQ(put, c.put) << (c.names.empty() ? "(none)" : c.names.back());
    if (c.put) {
      std::vector<fs::path> expected;
      for (const auto& n : c.names) expected.push_back(folder / n);
      EXPECT_EQ(rig.clipboard.files, expected);
      EXPECT_EQ(*rig.session->received_clipboard_files.lock(), expected);
    } else {
      EXPECT_EQ(rig.clipboard.text, "önceki") << "the clipboard is unchanged";
      EXPECT_FALSE(rig.clipboard.files.has_value());
    }
  }

  Rig rig;
  EXPECT_FALSE(put_files_on_clipboard(rig.clipboard, {"a.txt"}, *rig.report, std::nullopt));
  rig.clipboard.writable = false;
  EXPECT_FALSE(put_files_on_clipboard(rig.clipboard, {"a.txt"}, *rig.report, folder));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace bz::pano
