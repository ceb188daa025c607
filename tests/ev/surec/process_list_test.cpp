// The reply's shape and order, the processor figure, the protected names and the "pid" check.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ev/surec/process_list.h"

namespace bz::surec {
namespace {

ProcessEntry entry(std::uint32_t pid, std::string name, std::string title, std::uint64_t bytes) {
  ProcessEntry e;
  e.pid = pid;
  e.name = std::move(name);
  e.window_title = std::move(title);
  e.working_set = bytes;
  return e;
}

std::vector<std::uint32_t> pids(const std::vector<ProcessEntry>& list) {
  std::vector<std::uint32_t> out;
  for (const auto& e : list) out.push_back(e.pid);
  return out;
}

TEST(ProcessOrder, TitledFirstThenLargerMemoryAndTiesKeepSnapshotOrder) {
  std::vector<ProcessEntry> list = {
      entry(1, "a", "", 900), entry(2, "b", "Pencere", 10), entry(3, "c", "", 5000),
      entry(4, "d", "Başka", 10), entry(5, "e", "Üçüncü", 20), entry(6, "f", "", 900)};
  key_desc_order(list);
  EXPECT_EQ(pids(list), (std::vector<std::uint32_t>{5, 2, 4, 3, 1, 6}));
}

TEST(ProcessReply, CutsTo400ButCountsAllMemory) {
  std::vector<ProcessEntry> list;
  for (std::uint32_t i = 0; i < 600; ++i) list.push_back(entry(i + 10, "p", "", 1048576));
  list[599].window_title = "Son";  // the last in the snapshot, first in the reply
  const Json reply = processes_reply(list);
  ASSERT_EQ(reply["surecler"].size(), 400u);
  EXPECT_EQ(reply["toplam_mb"], 600);
  EXPECT_EQ(reply["surecler"][0]["pid"], 609);
  EXPECT_EQ(reply["surecler"][1]["pid"], 10);
}

TEST(ProcessReply, EntryObject) {
  ProcessEntry e = entry(4242, "Gedit", "Belge — ç", 1572864 + 52429);  // 1.55 MiB → 1.6
  e.processor_use = 12.34f;
  ProcessEntry p = entry(77, "SystemD", "", 0);  // protected whatever its letter case
  const Json reply = processes_reply({e, p});
  EXPECT_EQ(dump_json(reply),
            R"({"surecler":[{"ad":"Gedit","bellek_mb":1.6,"islemci":12.3,"kapatilir":true,)"
            R"("pencere":"Belge — ç","pid":4242},{"ad":"SystemD","bellek_mb":0.0,"islemci":null,)"
            R"("kapatilir":false,"pencere":"","pid":77}],"toplam_mb":1})");
}

TEST(ProcessReply, InitIsNeverOfferedForEnding) {
  const Json reply = processes_reply({entry(1, "process_api", "", 0)});
  EXPECT_EQ(reply["surecler"][0]["kapatilir"], false);
}

TEST(ProcessorUse, Figures) {
  struct Case {
    std::uint64_t old_time, new_time;
    double elapsed;
    unsigned processors;
    std::optional<float> expected;
  };
  const Case cases[] = {
      {0, 20'000'000, 1.0, 8, 25.0f},        // 2 s over 1 s on 8 processors
      {0, 50'000'000, 1.0, 2, 100.0f},       // never above 100
      {5'000'000, 4'000'000, 1.0, 1, std::nullopt},  // reused id with less time
      {0, 1'000'000, 0.2, 1, std::nullopt},          // 0.2 s is too short
      {0, 0, 0.21, 4, 0.0f},
      {0, 1'000'000, 1.0, 0, 10.0f},         // no processor count reads as one
  };
  for (const Case& c : cases) {
    const auto got = processor_use(c.old_time, c.new_time, c.elapsed, c.processors);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.new_time << " " << c.elapsed;
    if (got) {
      EXPECT_FLOAT_EQ(*got, *c.expected);
    }
  }
}

TEST(ProtectedNames, SystemDesktopAndThisProgramInAnyCase) {
  for (const char* name : {"systemd", "Systemd", "XORG", "dbus-daemon", "BrisundalZuza",
                           "brisundalzuza-vurire", "sshd",
                           // the Wayland compositors, XWayland and the desktop's session
                           "gnome-shell", "mutter", "Xwayland", "kwin_wayland", "gnome-session-binary",
                           "sway", "weston"}) {
    EXPECT_TRUE(is_protected_process_name(name)) << name;
  }
  for (const char* name : {"sleep", "gedit", "systemd2", "", "brisundal", "gnome-shell-calendar-server",
                           "gnome-terminal-server"}) {
    EXPECT_FALSE(is_protected_process_name(name)) << name;
  }
}

TEST(KillRequest, PidMustBeAnIntegerBelow2To32) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {R"({"pid":1234})", 1234u},
      {R"({"pid":0})", 0u},
      {R"({"pid":4294967295})", 4294967295u},
      {R"({"pid":4294967296})", std::nullopt},
      {R"({"pid":-1})", std::nullopt},
      {R"({"pid":12.5})", std::nullopt},
      {R"({"pid":12.0})", std::nullopt},
      {R"({"pid":"12"})", std::nullopt},
      {R"({"pid":"abc"})", std::nullopt},
      {R"({"pid":null})", std::nullopt},
      {R"({"pid":true})", std::nullopt},
      {R"({"pid":[1]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(kill_request_pid(Json::parse(text)), expected) << text;
  }
}

}  // namespace
}  // namespace bz::surec
