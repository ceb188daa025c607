// The service's update check and its restart around a connected session, on fakes; the agent
// status file as the service reads it.

#include "vurire/service_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../ev/guncelle/minisign_tool.h"

namespace {

using bz::vurire::ServiceUpdater;
using bz::vurire::ServiceUpdateResult;

struct Service {
  bool connected = false;
  int checks = 0;
  std::vector<bz::Result<ServiceUpdateResult>> results;  // one per check, then nothing_to_do
  std::function<void()> during_update;
  ServiceUpdater updater{{[this]() -> bz::Result<ServiceUpdateResult> {
                            ++checks;
                            if (during_update) during_update();
                            if (results.empty()) return ServiceUpdateResult::nothing_to_do;
                            auto r = results.front();
                            results.erase(results.begin());
                            return r;
                          },
                          [this] { return connected; }}};
};

TEST(ServiceUpdateCheck, ConnectedAgentSkipsTheCheck) {
  Service service;
  service.connected = true;
  EXPECT_FALSE(service.updater.check_due());
  EXPECT_EQ(service.checks, 0);
  service.connected = false;
  EXPECT_FALSE(service.updater.check_due());  // nothing newer
  EXPECT_EQ(service.checks, 1);
}

TEST(ServiceUpdateCheck, FailureIsKeptForALookAndNothingRestarts) {
  Service service;
  service.results.push_back(bz::fail("İMZA TUTMADI — güncelleme kurulmadı"));
  EXPECT_FALSE(service.updater.check_due());
  EXPECT_EQ(service.updater.last_failure().value_or(""), "İMZA TUTMADI — güncelleme kurulmadı");
  EXPECT_FALSE(service.updater.installed());
  EXPECT_FALSE(service.updater.check_due());  // the next check tries again
  EXPECT_EQ(service.checks, 2);
  EXPECT_FALSE(service.updater.last_failure());
}

TEST(ServiceUpdateCheck, InstalledUpdateRestartsAtOnceWhenNobodyIsConnected) {
  Service service;
  service.results.push_back(ServiceUpdateResult::installed);
  EXPECT_TRUE(service.updater.check_due());
}

TEST(ServiceUpdateCheck, SessionThatStartedDuringTheDownloadIsNotCutOff) {
  Service service;
  service.results.push_back(ServiceUpdateResult::installed);
  // Free when the check begins; a technician connects while the build downloads.
  service.during_update = [&service] { service.connected = true; };
  EXPECT_FALSE(service.updater.check_due());
  EXPECT_TRUE(service.updater.installed());
  EXPECT_FALSE(service.updater.check_due());  // still connected at the next check
  service.connected = false;
  EXPECT_TRUE(service.updater.check_due());
  EXPECT_EQ(service.checks, 1);  // the build in place is not fetched again
}

TEST(AgentStatusFile, OnlyABooleanTrueMeansConnected) {
  bz::testing::ScratchFolder scratch;
  const auto file = scratch / "vurire-durum.json";
  EXPECT_FALSE(bz::vurire::agent_connected(file));  // missing
  const std::pair<const char*, bool> cases[] = {
      {R"({"asama":"bagli","bagli":true})", true},
      {R"({"bagli":false})", false},
      {R"({"bagli":"true"})", false},
      {R"({"bagli":1})", false},
      {R"([true])", false},
      {R"({"bagli":tru)", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) {
    bz::testing::write_file(file, text);
    EXPECT_EQ(bz::vurire::agent_connected(file), expected) << text;
  }
}

}  // namespace
