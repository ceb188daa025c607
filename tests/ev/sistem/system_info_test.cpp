// The rebuilding rules of the information object, the journal's events and the reg-tool texts.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "ev/sistem/journal_events.h"
#include "ev/sistem/system_info.h"

namespace bz::sistem {
namespace {

Json j(const char* text) { return Json::parse(text); }

TEST(ClampText, Table) {
  const struct {
    Json value;
    std::size_t n;
    Json expected;
  } cases[] = {
      {"  ThinkPad\tT14  ", 120, "ThinkPadT14"},      // trimmed, tab inside dropped
      {"a\x01" "b\x7f" "c\xc2\x85" "d", 120, "abcd"},  // C0, DEL and C1 controls dropped
      {"çğüşöı", 3, "çğü"},                            // characters, not bytes
      {"", 10, ""},
      {"\n\t  ", 10, ""},
      {5, 10, nullptr},
      {nullptr, 10, nullptr},
      {Json::array({"x"}), 10, nullptr},
      {true, 10, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_text(c.value, c.n), c.expected) << c.value.dump();
  }
}

TEST(ClampNumber, Table) {
  EXPECT_EQ(dump_json(clamp_number(j("12"))), "12.0");
  EXPECT_EQ(dump_json(clamp_number(j("15.7"))), "15.7");
  EXPECT_EQ(dump_json(clamp_number(j("0"))), "0.0");
  EXPECT_TRUE(clamp_number(j("-0.0")).is_number());  // zero of either sign is kept
  EXPECT_TRUE(clamp_number(j("-1")).is_null());
  EXPECT_TRUE(clamp_number(j("-0.1")).is_null());
  EXPECT_TRUE(clamp_number(j("\"12\"")).is_null());
  EXPECT_TRUE(clamp_number(j("null")).is_null());
  EXPECT_TRUE(clamp_number(Json(std::numeric_limits<double>::infinity())).is_null());
}

TEST(RebuildSystemInfo, KeepsExactlyTheKnownKeysWithTheirKinds) {
  const Json raw = j(R"J({
    "windows":"Debian GNU/Linux","surum":"12 (bookworm)","derleme":"6.1.0","mimari":"x86_64",
    "ad":"ofis-pc","kullanici":"ayse","uretici":7,"model":"Vostro\t3400","islemci":"Intel",
    "acilis":"2026-12-14T01:00:00.0000000Z","bellek_gb":15.5,"bos_bellek_gb":-3,
    "son_guncelleme":{"kb":"KB5031354-with-a-very-long-tail","tarih":"2026-11-01T00:00:00Z","x":1},
    "diskler":{"ad":"/","etiket":"root","toplam_gb":100.0,"bos_gb":40.5},
    "ag":[{"ad":"eth0","dhcp":"yes","ip":["192.168.1.5","fe80::1","10.0.0.7","2001:db8::1"]}],
    "olaylar":[], "gizli":"sızdırılmamalı"})J");
  const Json info = rebuild_system_info(raw);
  EXPECT_EQ(dump_json(info),
            R"({"acilis":"2026-12-14T01:00:00.0000000Z","ad":"ofis-pc",)"
            R"("ag":[{"ad":"eth0","dhcp":null,"ip":["192.168.1.5","10.0.0.7"]}],)"
            R"("bellek_gb":15.5,"bos_bellek_gb":null,"derleme":"6.1.0",)"
            R"("diskler":[{"ad":"/","bos_gb":40.5,"etiket":"root","toplam_gb":100.0}],)"
            R"("islemci":"Intel","kullanici":"ayse","mimari":"x86_64","model":"Vostro3400",)"
            R"("olaylar":[],"son_guncelleme":{"kb":"KB5031354-with-a-ver","tarih":"2026-11-01T00:00:00Z"},)"
            R"J("surum":"12 (bookworm)","uretici":null,"windows":"Debian GNU/Linux"})J");
}

TEST(RebuildSystemInfo, ListsAreCappedAndOddElementsBecomeEmptyEntries) {
  Json raw = Json::object();
  for (int i = 0; i < 50; ++i) raw["diskler"].push_back(Json{{"ad", std::to_string(i)}});
  for (int i = 0; i < 60; ++i) raw["olaylar"].push_back(Json{{"no", i}});
  raw["ag"] = Json::array({"eth0", Json{{"ip", "10.1.2.3"}}});
  const Json info = rebuild_system_info(raw);
  EXPECT_EQ(info["diskler"].size(), 26u);
  EXPECT_EQ(info["diskler"][25]["ad"], "25");
  EXPECT_EQ(info["olaylar"].size(), 40u);
  EXPECT_EQ(dump_json(info["ag"][0]), R"({"ad":null,"dhcp":null,"ip":[]})");
  EXPECT_EQ(dump_json(info["ag"][1]["ip"]), "[]");  // a lone text is no list
  EXPECT_TRUE(info["son_guncelleme"].is_null());
  EXPECT_TRUE(info["windows"].is_null());

  const Json none = rebuild_system_info(j(R"({"diskler":"C:","ag":5,"olaylar":null})"));
  EXPECT_EQ(none["diskler"], Json::array());
  EXPECT_EQ(none["ag"], Json::array());
  EXPECT_EQ(none["olaylar"], Json::array());
  EXPECT_EQ(rebuild_system_info(j("[1,2]")).size(), 16u);
}

TEST(RebuildSystemInfo, OnlyDottedDecimalIpv4AndAtMostFour) {
  const Json raw = j(R"({"ag":{"ip":["01.2.3.4","256.1.1.1","1.2.3","1.2.3.4.5","0.0.0.0",
      " 1.2.3.4","1.2.3.4 ","1..3.4","255.255.255.255",7,"10.0.0.1","10.0.0.2","10.0.0.3"]}})");
  EXPECT_EQ(dump_json(rebuild_system_info(raw)["ag"][0]["ip"]),
            R"(["0.0.0.0","255.255.255.255","10.0.0.1","10.0.0.2"])");
}

TEST(RebuildSystemInfo, EventRules) {
  std::string long_message(400, 'x');
  const Json raw = Json{{"olaylar",
                         Json::array({Json{{"zaman", "2026-12-13T10:00:00.0000000Z"},
                                           {"kaynak", "kernel"},
                                           {"no", 41},
                                           {"gunluk", "System"},
                                           {"kritik", true},
                                           {"ileti", "  disk\r\n\tfailed \n\n again  "}},
                                      Json{{"no", -5}, {"kritik", "true"}, {"ileti", long_message}},
                                      Json{{"no", 1.5}, {"ileti", 12}}})}};
  const Json events = rebuild_system_info(raw)["olaylar"];
  EXPECT_EQ(dump_json(events[0]),
            R"({"gunluk":"System","ileti":"disk failed again","kaynak":"kernel","kritik":true,)"
            R"("no":41,"zaman":"2026-12-13T10:00:00.0000000Z"})");
  EXPECT_TRUE(events[1]["no"].is_null());
  EXPECT_EQ(events[1]["kritik"], false);
  EXPECT_EQ(events[1]["ileti"].get<std::string>().size(), 300u);
  EXPECT_TRUE(events[2]["no"].is_null());
  EXPECT_TRUE(events[2]["ileti"].is_null());
}

TEST(JournalEvents, FromJournalctlJsonLines) {
  const std::string lines =
      R"({"__REALTIME_TIMESTAMP":"1797207159123456","PRIORITY":"2","SYSLOG_IDENTIFIER":"kernel",)"
      R"("_TRANSPORT":"kernel","MESSAGE":"EXT4-fs error\non vda"})"
      "\n"
      R"({"__REALTIME_TIMESTAMP":"1797207000000000","PRIORITY":"3","_COMM":"gedit","_UID":"1000",)"
      R"("MESSAGE":[104,105,255]})"
      "\nnot json\n"
      R"({"PRIORITY":"x","_SYSTEMD_UNIT":"cron.service","_UID":"0","MESSAGE":"failed"})"
      "\n";
  const Json events = journal_events(lines);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(dump_json(events[0]),
            R"({"gunluk":"System","ileti":"EXT4-fs error\non vda","kaynak":"kernel",)"
            R"("kritik":true,"zaman":"2026-12-14T00:12:39.1234560Z"})");
  EXPECT_EQ(events[1]["gunluk"], "Application");
  EXPECT_EQ(events[1]["kaynak"], "gedit");
  EXPECT_EQ(events[1]["kritik"], false);
  EXPECT_TRUE(events[1]["ileti"].is_null());
  EXPECT_EQ(events[2]["kaynak"], "cron.service");
  EXPECT_EQ(events[2]["gunluk"], "System");
  EXPECT_FALSE(events[2].contains("zaman"));
  // Through the rebuilding rules the message becomes one line.
  EXPECT_EQ(rebuild_system_info(Json{{"olaylar", events}})["olaylar"][0]["ileti"],
            "EXT4-fs error on vda");
}

TEST(RoundTripTime, SevenFractionDigitsInUtc) {
  using namespace std::chrono;
  EXPECT_EQ(round_trip_time(system_clock::time_point(seconds(0))), "1970-01-01T00:00:00.0000000Z");
  EXPECT_EQ(round_trip_time(system_clock::time_point(microseconds(1797207159123456))),
            "2026-12-14T00:12:39.1234560Z");
}

// ---- The reg tool's texts (Windows backend) ----

constexpr const char* REG_OUTPUT =
    "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\r\n"
    "    SystemRoot    REG_SZ    C:\\WINDOWS\r\n"
    "    CurrentBuild    REG_SZ    22631\r\n"
    "    ProductName    REG_SZ    Windows 10 Pro\r\n"
    "    DisplayVersion    REG_SZ    23H2\r\n"
    "    InstallDate    REG_DWORD    0x6523f1a2\r\n";

TEST(RegTexts, OsName) {
  EXPECT_EQ(reg_sz_value(REG_OUTPUT, "ProductName"), "Windows 10 Pro");
  EXPECT_EQ(reg_sz_value(REG_OUTPUT, "InstallDate"), "");
  EXPECT_EQ(reg_sz_value(REG_OUTPUT, "Missing"), "");
  EXPECT_EQ(windows_os_name(REG_OUTPUT), "Windows 11 Pro 23H2 (22631)");
  EXPECT_EQ(windows_os_name("    ProductName    REG_SZ    Windows 10 Home\n"
                            "    CurrentBuild    REG_SZ    19045\n"),
            "Windows 10 Home (19045)");
  EXPECT_EQ(windows_os_name("    ProductName    REG_SZ    Windows 10 Pro\n"
                            "    CurrentBuild    REG_SZ    2x\n"),
            "Windows 10 Pro");  // no readable build: no parentheses, no renaming
  EXPECT_EQ(windows_os_name(""), "Windows");
  EXPECT_EQ(windows_os_name("    ProductName    REG_SZ    " + std::string(100, 'W') + "\n")
                .size(),
            80u);
}

TEST(RegTexts, CpuNameAndSystemDrive) {
  EXPECT_EQ(windows_cpu_name("\nHKEY_LOCAL_MACHINE\\...\\0\n    ProcessorNameString    REG_SZ    "
                             "Intel(R)  Core(TM)   i7-8650U CPU @ 1.90GHz   \n"),
            "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz");
  EXPECT_EQ(windows_cpu_name("ERROR: nothing\n"), "");
  EXPECT_EQ(system_drive_root("D:"), "D:\\");
  EXPECT_EQ(system_drive_root("D"), "C:\\");
  EXPECT_EQ(system_drive_root("D:\\"), "C:\\");
  EXPECT_EQ(system_drive_root(nullptr), "C:\\");
}

}  // namespace
}  // namespace bz::sistem
