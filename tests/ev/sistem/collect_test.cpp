// Gathering the information object with the journal tool bounded in time and output.

#include <gtest/gtest.h>

#include <chrono>

#include "ev/sistem/system_info.h"

namespace bz::sistem {
namespace {

using namespace std::chrono_literals;

TEST(CollectSystemInfo, ThisMachineWithTheRealJournalTool) {
  const auto info = collect_system_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->size(), 16u);
  EXPECT_TRUE((*info)["olaylar"].is_array());
  EXPECT_LE((*info)["olaylar"].size(), 40u);
  EXPECT_TRUE((*info)["windows"].is_string());
}

TEST(CollectSystemInfo, EventsFromTheToolAreRebuilt) {
  const auto info = collect_system_info(
      {"/bin/sh", "-c",
       "printf '%s\\n' '{\"__REALTIME_TIMESTAMP\":\"1797207159000000\",\"PRIORITY\":\"3\","
       "\"SYSLOG_IDENTIFIER\":\"cron\",\"MESSAGE\":\"a\\tb\\n c\",\"EXTRA\":\"x\"}'; echo yakinma >&2"},
      10s);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(dump_json((*info)["olaylar"]),
            R"([{"gunluk":"System","ileti":"a b c","kaynak":"cron","kritik":false,"no":null,)"
            R"("zaman":"2026-12-14T00:12:39.0000000Z"}])");
}

TEST(CollectSystemInfo, AToolThatDoesNotAnswerInTimeFailsTheRequest) {
  const auto start = std::chrono::steady_clock::now();
  const auto info = collect_system_info({"/bin/sh", "-c", "echo '{}'; exec sleep 30"}, 1000ms);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), "Sistem bilgisi zamanında alınamadı.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
}

TEST(CollectSystemInfo, AMissingToolLeavesTheListEmpty) {
  const auto info = collect_system_info({"/yok/journalctl"}, 5s);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["olaylar"], Json::array());
}

}  // namespace
}  // namespace bz::sistem
