// The self-update end to end in a private network namespace: the local support server publishes
// "/indir/vurire.json" and a build signed by minisign with a key made for this test; a stand-in
// service installed in a private install root runs the real updater against it. A newer build is
// installed and the service restarted from it; a tampered build is refused and the old program
// keeps running; a connected session postpones the check. Also: the program itself answers the
// updater's trial start.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../ev/guncelle/minisign_tool.h"
#include "ev/guncelle/version_probe.h"
#include "ortak/base64.h"
#include "ortak/child_process.h"
#include "ortak/json.h"
#include "support/download_files.h"
#include "support/support_server.h"
#include "support/support_server_http.h"
#include "support/tls_listener.h"

namespace {

using namespace std::chrono_literals;
using bz::testing::MinisignKeyPair;
using bz::testing::read_file;
using bz::testing::write_file;
namespace fs = std::filesystem;

const std::string NEW_NAME = "BrisundalZuza_x86_64-0.8.22.bin";

// Waits up to `limit` for `ready`, looking every 20 ms. An install downloads, checks and copies a
// stand of tens of MB: under the sanitizers on a busy machine that took over 20 s.
template <class F>
bool wait_for(F ready, std::chrono::milliseconds limit = 90s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class SelfUpdate : public ::testing::Test {
 protected:
  bz::testing::ScratchFolder scratch;
  fs::path indir = scratch / "indir";
  fs::path root = scratch / "kok";
  fs::path exe = root / "opt" / "Brisundal Duzu Vurire" / "BrisundalZuza";
  fs::path log = scratch / "gunluk";
  MinisignKeyPair publisher{scratch / "anahtar"};
  bz::testing::SupportServer server;
  bz::testing::DownloadFiles downloads{indir};
  bz::testing::TlsListener listener{
      {.cert_path = BZ_TEST_SERVER_CERT, .key_path = BZ_TEST_SERVER_KEY},
      [this](httplib::Server& http) {
        bz::testing::mount_support_server(http, server);
        downloads.mount(http);
      }};
  std::optional<bz::Child> stand;

  void SetUp() override {
    fs::create_directories(indir);
    fs::create_directories(exe.parent_path());
    fs::create_directories(root / "var" / "Brisundal Duzu");
    fs::copy_file(STAND_OLD, exe);
  }
  void TearDown() override {
    if (stand) {
      bz::kill_child_tree(*stand);
      bz::wait_child(*stand, -1);
    }
    server.stop();
  }

  // Publishes `build` signed as 0.8.22 (the signature is made over `signed_bytes`).
  void publish(const std::string& build, const std::string& signed_bytes) {
    write_file(indir / NEW_NAME, signed_bytes);
    const std::string signature = publisher.sign(indir / NEW_NAME);
    write_file(indir / NEW_NAME, build);
    const bz::Json manifest = {{"version", "0.8.22"},
                               {"url", "https://127.0.0.1/indir/" + NEW_NAME},
                               {"signature", bz::base64_encode(signature)}};
    write_file(indir / "vurire.json", manifest.dump());
  }

  void start_stand() {
    bz::ChildStart start;
    start.argv = {exe.string(), root.string(), log.string(), publisher.public_line};
    start.output_fd = 1;
    start.error_fd = 2;
    auto child = bz::start_child(start);
    ASSERT_TRUE(child) << child.error();
    stand = std::move(*child);
  }

  bool logged(const std::string& line) {
    return ("\n" + read_file(log)).find("\n" + line + "\n") != std::string::npos;
  }
  bool stand_running() { return stand && !bz::wait_child(*stand, 0); }
  std::size_t downloads_of(const std::string& name) {
    std::size_t n = 0;
    for (const auto& r : downloads.requests()) n += r.name == name ? 1 : 0;
    return n;
  }
};

TEST_F(SelfUpdate, NewerSignedBuildIsInstalledAndTheServiceRestartsFromIt) {
  const std::string build = read_file(STAND_NEW);
  publish(build, build);
  start_stand();
  ASSERT_TRUE(wait_for([&] { return logged("basladi 0.8.22"); })) << read_file(log);
  EXPECT_TRUE(logged("basladi 0.8.21"));
  EXPECT_TRUE(logged("kuruldu"));
  EXPECT_EQ(read_file(exe), build);
  // The new program removed the old one at its start; nothing is left over.
  EXPECT_TRUE(wait_for([&] { return !fs::exists(exe.string() + ".eski"); }));
  EXPECT_FALSE(fs::exists(exe.string() + ".yeni"));
  EXPECT_TRUE(stand_running());
  for (const auto& r : downloads.requests()) EXPECT_EQ(r.user_agent, "BrisundalZuza-vurire");
  EXPECT_EQ(downloads_of(NEW_NAME), 1u);
}

TEST_F(SelfUpdate, TamperedBuildIsRefusedAndTheOldProgramKeepsRunning) {
  const std::string build = read_file(STAND_NEW);
  std::string tampered = build;
  tampered[tampered.size() / 2] ^= 0x20;
  publish(tampered, build);
  const std::string old_program = read_file(exe);
  start_stand();
  ASSERT_TRUE(wait_for([&] { return logged("hata İMZA TUTMADI — güncelleme kurulmadı"); }))
      << read_file(log);
  EXPECT_TRUE(stand_running());
  EXPECT_EQ(read_file(exe), old_program);
  // The service checks again every 1.8 s on the test's clock, and on a slow build the next check
  // may already be writing its own ".yeni": what counts is that each refusal removes it.
  EXPECT_TRUE(wait_for([&] { return !fs::exists(exe.string() + ".yeni"); }));
  EXPECT_FALSE(fs::exists(exe.string() + ".eski"));
  EXPECT_FALSE(logged("basladi 0.8.22"));
}

TEST_F(SelfUpdate, ConnectedSessionPostponesTheCheck) {
  const std::string build = read_file(STAND_NEW);
  publish(build, build);
  const auto status = root / "var" / "Brisundal Duzu" / "vurire-durum.json";
  write_file(status, R"({"asama":"bagli","bagli":true})");
  start_stand();
  // The check fell due and was skipped: nothing was asked of the server.
  ASSERT_TRUE(wait_for([&] { return logged("bagli"); })) << read_file(log);
  EXPECT_EQ(downloads.requests().size(), 0u);
  EXPECT_EQ(read_file(exe), read_file(STAND_OLD));
  // The session ends; the next check (30 service minutes later) installs.
  write_file(status, R"({"asama":"bitti","bagli":false})");
  ASSERT_TRUE(wait_for([&] { return logged("basladi 0.8.22"); })) << read_file(log);
  EXPECT_EQ(read_file(exe), build);
}

TEST(TrialStart, TheProgramAnswersWithItsVersion) {
  EXPECT_TRUE(bz::guncelle::trial_start(PROGRAM, PROGRAM_VERSION));
  const auto other = bz::guncelle::trial_start(PROGRAM, "0.8.99");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "yeni program başka bir sürüm bildirdi");
}

}  // namespace
