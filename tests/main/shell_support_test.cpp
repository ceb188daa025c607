// The shell's configuration and helpers without Qt: the compiled configuration, the embedded
// pages' encoding, notifications' rate limit, the single-instance guard, the build CA's trust.

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "bz_build_config.h"
#include "main/shell_core/app_config.h"
#include "main/shell_core/build_ca_trust.h"
#include "main/shell_core/notifications.h"
#include "main/shell_core/acilis/single_instance.h"
#include "manual_clock.h"

namespace bz::app {
namespace {

std::vector<unsigned char> compress(const std::string& data) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(data.size()) + 64);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(AppConfig, HoldsTheCompiledValues) {
  const AppConfig config = build_app_context({}, {});
  EXPECT_EQ(config.product_name, "Brisundal Duzu");
  EXPECT_EQ(config.program_file_name, "BrisundalZuza");
  EXPECT_EQ(config.version, "0.8.21");
  EXPECT_EQ(config.parsed_version, (SemanticVersion{0, 8, 21}));
  EXPECT_EQ(config.app_identifier.size(), 21u);
  EXPECT_TRUE(config.app_identifier.ends_with(".zuza"));
  EXPECT_EQ(config.package_name, "brisundal-desk");
  EXPECT_EQ(config.own_origin, "bzapp://localhost");
  EXPECT_EQ(config.support_server_origin, "https://127.0.0.1");
  EXPECT_EQ(config.security_policy,
            "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
            "connect-src https://127.0.0.1; frame-src 'self'; object-src 'none'");
  EXPECT_EQ(served_security_policy(config), config.security_policy);
  EXPECT_EQ(config.updater_endpoint, "https://127.0.0.1/indir/latest.json");
  EXPECT_EQ(config.updater_install_mode, "passive");
  ASSERT_NE(config.access_table, nullptr);
  EXPECT_EQ(config.access_table->size(), 43u);
}

TEST(AppConfig, DigestsFollowSelfInScriptSrc) {
  AppConfig config = build_app_context({}, {}, {"'sha256-AAA='", "'sha256-BBB='"});
  EXPECT_EQ(served_security_policy(config),
            "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self' "
            "'sha256-AAA=' 'sha256-BBB='; connect-src https://127.0.0.1; frame-src 'self'; "
            "object-src 'none'");
}

TEST(AppConfig, SemanticVersions) {
  EXPECT_EQ(parse_semantic_version("10.0.3"), (SemanticVersion{10, 0, 3}));
  for (const char* bad : {"0.8", "0.8.21.1", "0.08.1", "a.b.c", "1..2", "", "1.2.3-rc"})
    EXPECT_EQ(parse_semantic_version(bad), std::nullopt) << bad;
}

TEST(Assets, AreFoundByWholeKeyAndDecompressed) {
  const std::string page = "<html><head><title>x</title></head><body>\u00e7</body></html>";
  const auto compressed = compress(page);
  const Asset assets[] = {{"/index.html", compressed}};
  ASSERT_NE(find_asset(assets, "/index.html"), nullptr);
  EXPECT_EQ(find_asset(assets, "/index"), nullptr);
  EXPECT_EQ(find_asset(assets, "/"), nullptr);
  EXPECT_EQ(brotli_decode(find_asset(assets, "/index.html")->brotli), page);

  auto damaged = compressed;
  damaged.resize(damaged.size() / 2);
  EXPECT_EQ(brotli_decode(damaged), std::nullopt);
  const std::vector<unsigned char> garbage = {0xff, 0xfe, 0x00, 0x13};
  EXPECT_EQ(brotli_decode(garbage), std::nullopt);
  EXPECT_EQ(brotli_decode(compressed, 10), std::nullopt);  // larger than the limit

  EXPECT_EQ(content_type_for("/a.html"), "text/html");
  EXPECT_EQ(content_type_for("/a.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/a.css"), "text/css");
  EXPECT_EQ(content_type_for("/logo.png"), "image/png");
  EXPECT_EQ(content_type_for("/x"), "application/octet-stream");
}

TEST(Assets, PolicyGoesIntoTheHead) {
  EXPECT_EQ(with_policy_meta("<!doctype html><html><head><title>t</title>", "default-src 'self'"),
            "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" "
            "content=\"default-src 'self'\"><title>t</title>");
  EXPECT_EQ(with_policy_meta("<p>x</p>", "p"),
            "<meta http-equiv=\"Content-Security-Policy\" content=\"p\"><p>x</p>");
}

class RecordingNotifier final : public DesktopNotifier {
 public:
  void show(const std::string& title, const std::string& body) override {
    shown.push_back(title + "|" + body);
  }
  void request_attention_on_main() override { ++attention; }
  std::vector<std::string> shown;
  int attention = 0;
};

TEST(Notifications, AtMostOneInThreeSecondsAndDroppedCallsDoNotMoveTheWindow) {
  bz::testing::ManualClock clock;
  NotificationGate gate(clock);
  RecordingNotifier notifier;
  notify_user(gate, notifier, "a", "1");  // 0 s
  clock.advance(std::chrono::seconds(1));
  notify_user(gate, notifier, "b", "2");  // 1 s: dropped
  clock.advance(std::chrono::seconds(1));
  notify_user(gate, notifier, "c", "3");  // 2 s: dropped
  clock.advance(std::chrono::milliseconds(900));
  notify_user(gate, notifier, "d", "4");  // 2.9 s: dropped
  clock.advance(std::chrono::milliseconds(100));
  notify_user(gate, notifier, "e", "5");  // 3.0 s: shown
  EXPECT_EQ(notifier.shown, (std::vector<std::string>{"a|1", "e|5"}));
  EXPECT_EQ(notifier.attention, 2);
}

TEST(Notifications, TextsAreCleanedAndCut) {
  bz::testing::ManualClock clock;
  NotificationGate gate(clock);
  RecordingNotifier notifier;
  notify_user(gate, notifier, std::string(70, 'T') + "\x01", "Sat\u0131r1\nSat\u0131r2\tson");
  clock.advance(std::chrono::seconds(3));
  notify_user(gate, notifier, "\x01\x02\x1b", std::string(250, 'b'));
  ASSERT_EQ(notifier.shown.size(), 2u);
  EXPECT_EQ(notifier.shown[0], std::string(60, 'T') + "|Sat\u0131r1Sat\u0131r2son");
  EXPECT_EQ(notifier.shown[1], "|" + std::string(200, 'b'));
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() {
    folder_ = std::filesystem::temp_directory_path() / ("bz-tek-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  ~SingleInstanceTest() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(SingleInstanceTest, HandoverFrameRoundTrips) {
  const Handover handover{{"/yol/BrisundalZuza_Davet_ABCDEFGHJKLMNPQR", "--x", "iki kelime", ""},
                          "/home/\u00e7al\u0131\u015fma"};
  const std::string frame = encode_handover(handover);
  const std::uint32_t length = static_cast<unsigned char>(frame[0]) |
                               (static_cast<unsigned char>(frame[1]) << 8) |
                               (static_cast<unsigned char>(frame[2]) << 16);
  ASSERT_EQ(length + 4, frame.size());
  EXPECT_EQ(decode_handover_body(frame.substr(4)), handover);
  EXPECT_EQ(decode_handover_body("{\"argv\":[1],\"cwd\":\"/\"}"), std::nullopt);
  EXPECT_EQ(decode_handover_body("{\"argv\":[]}"), std::nullopt);
  EXPECT_EQ(decode_handover_body("[]"), std::nullopt);
}

TEST_F(SingleInstanceTest, OnlyOneHolderOfTheLock) {
  const auto lock_path = folder_ / "x.lock";
  auto first = try_instance_lock(lock_path);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->has_value());
  auto second = try_instance_lock(lock_path);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value());
  first->reset();  // the first instance ended
  auto third = try_instance_lock(lock_path);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->has_value());
}

TEST_F(SingleInstanceTest, PathsPreferTheRuntimeFolder) {
  ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  auto paths = instance_paths("tr.com.brisundal.zuza");
  ASSERT_TRUE(paths.ok());
  EXPECT_EQ(paths->socket, folder_ / "tr.com.brisundal.zuza.sock");
  EXPECT_EQ(paths->lock, folder_ / "tr.com.brisundal.zuza.lock");
  ::setenv("XDG_RUNTIME_DIR", "relative", 1);
  auto fallback = instance_paths("bz-test-app-id");
  ASSERT_TRUE(fallback.ok()) << fallback.error();
  EXPECT_EQ(fallback->socket.parent_path(),
            std::filesystem::path("/tmp/bz-test-app-id-" + std::to_string(::getuid())));
  std::filesystem::remove_all(fallback->socket.parent_path());
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(SingleInstanceTest, HandOverReachesTheListenerAndWaitsForItsAnswer) {
  const auto socket_path = folder_ / "x.sock";
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);

  std::string received;
  bool peer_ok = false;
  std::thread running_instance([&] {
    UniqueFd client(::accept(listener.get(), nullptr, nullptr));
    peer_ok = peer_is_same_user(client.get());
    char buffer[4096];
    while (received.size() < 4 || received.size() < 4u + static_cast<unsigned char>(received[0])) {
      const ssize_t got = ::recv(client.get(), buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
    ::send(client.get(), "ok", 2, MSG_NOSIGNAL);
  });
  const Handover handover{{"/a/b", "--arka-plan"}, "/tmp"};
  const auto handed = hand_over(socket_path, handover, std::chrono::seconds(5));
  running_instance.join();
  EXPECT_TRUE(handed.ok()) << handed.error();
  EXPECT_TRUE(peer_ok);
  EXPECT_EQ(received, encode_handover(handover));
}

TEST_F(SingleInstanceTest, HandOverGivesUpWhenNobodyListens) {
  const auto handed =
      hand_over(folder_ / "nobody.sock", Handover{{"x"}, "/"}, std::chrono::milliseconds(200));
  ASSERT_FALSE(handed.ok());
  EXPECT_TRUE(
      handed.error().starts_with("\u00c7al\u0131\u015fan uygulamaya ba\u011flan\u0131lamad\u0131"))
      << handed.error();
}

std::string der_of(const std::string& pem_path) {
  FILE* file = std::fopen(pem_path.c_str(), "r");
  EXPECT_NE(file, nullptr) << pem_path;
  if (!file) return {};
  X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

TEST(BuildCaTrust, OnlyTheBuildCaAndTheRightHost) {
  const std::vector<std::string> server{der_of(BZ_TEST_SERVER_CERT)};
  const std::vector<std::string> rogue{der_of(BZ_TEST_ROGUE_CERT)};
  ASSERT_FALSE(build::TRUSTED_CA_PEM.empty());
  EXPECT_TRUE(chain_trusted_by_ca(server, build::TRUSTED_CA_PEM, "127.0.0.1"));
  EXPECT_TRUE(chain_trusted_by_ca(server, build::TRUSTED_CA_PEM, "localhost"));
  EXPECT_FALSE(chain_trusted_by_ca(server, build::TRUSTED_CA_PEM, "127.0.0.2"));
  EXPECT_FALSE(chain_trusted_by_ca(server, build::TRUSTED_CA_PEM, "destek.example.com"));
  EXPECT_FALSE(chain_trusted_by_ca(rogue, build::TRUSTED_CA_PEM, "127.0.0.1"));
  EXPECT_FALSE(chain_trusted_by_ca(server, "", "127.0.0.1"));
  EXPECT_FALSE(chain_trusted_by_ca(std::vector<std::string>{}, build::TRUSTED_CA_PEM, "127.0.0.1"));
  const std::vector<std::string> broken{"bozuk"};
  EXPECT_FALSE(chain_trusted_by_ca(broken, build::TRUSTED_CA_PEM, "127.0.0.1"));
}

}  // namespace
}  // namespace bz::app
