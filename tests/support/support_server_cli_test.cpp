// Runs the real bz-support-server inside the test's private network namespace on 127.0.0.1:443
// and asks it with curl, trusting only the build's test CA.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ortak/json.h"

extern char** environ;

namespace bz::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child process whose standard output is read through a pipe; killed if still running at the
// end of the test.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The first line of output (without its end), or nothing when none came within the limit.
  std::optional<std::string> read_line(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (!read_some(deadline)) return std::nullopt;
    }
  }

  // Everything until the child closes its output.
  std::string read_all(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (read_some(deadline)) {
    }
    return std::exchange(buffer_, {});
  }

  // The exit status, or nothing when the child did not end within the limit.
  std::optional<int> wait_exit(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  bool read_some(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

struct CurlReply {
  int exit_code = -1;
  long status = 0;
  Json body;
};

// POSTs a JSON body with curl; the status comes on a line of its own after the body.
CurlReply curl_post(const std::string& url, const std::string& body, bool trust_test_ca = true) {
  std::vector<std::string> argv{"curl",
                                "-sS",
                                "--max-time",
                                "20",
                                "-X",
                                "POST",
                                "-H",
                                "Content-Type: application/json",
                                "--data-binary",
                                body,
                                "-w",
                                "\n%{http_code}"};
  if (trust_test_ca) {
    argv.insert(argv.end(), {"--cacert", BZ_TEST_CA_PEM});
  }
  argv.push_back(url);
  Child curl(argv);
  EXPECT_TRUE(curl.started());
  const std::string out = curl.read_all(30s);
  CurlReply reply;
  reply.exit_code = curl.wait_exit(30s).value_or(-1);
  const auto last = out.rfind('\n');
  if (last == std::string::npos) return reply;
  reply.status = std::strtol(out.c_str() + last + 1, nullptr, 10);
  auto parsed = parse_json(out.substr(0, last));
  if (parsed) reply.body = *parsed;
  return reply;
}

TEST(SupportServerExecutable, ServesTheApiOverTlsAndEndsCleanlyOnSigterm) {
  const std::filesystem::path state = std::filesystem::temp_directory_path() /
                                      ("bz-support-server-test-" + std::to_string(getpid()));
  std::filesystem::remove_all(state);

  Child server({BZ_SUPPORT_SERVER_EXE, "--listen", "127.0.0.1:443", "--state-dir", state.string()});
  ASSERT_TRUE(server.started());
  const auto line = server.read_line(30s);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "bz-support-server dinliyor: https://127.0.0.1:443/api");
  {
    std::ifstream adres(state / "adres");
    std::stringstream text;
    text << adres.rdbuf();
    EXPECT_EQ(text.str(), "https://127.0.0.1:443/api\n");
  }

  // The product's own base: no port, the test CA as the only trust.
  const CurlReply opened = curl_post("https://127.0.0.1/api/oturum/ac", R"({"uzun":false})");
  ASSERT_EQ(opened.exit_code, 0);
  EXPECT_EQ(opened.status, 200);
  EXPECT_THAT(json_text(opened.body, "kimlik"), ::testing::MatchesRegex("[1-9][0-9]{8}"));
  EXPECT_THAT(json_text(opened.body, "parola"), ::testing::MatchesRegex("[a-z0-9]{6}"));
  EXPECT_EQ(json_text(opened.body, "ev_anahtari").size(), 64u);

  const CurlReply refused = curl_post("https://127.0.0.1/api/oturum/bekle",
                                      R"({"anahtar":"yanlis","durum":"bekliyor","son":0})");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, (Json{{"hata", "Oturum anahtarı geçersiz."}}));

  const CurlReply unknown = curl_post("https://127.0.0.1/api/yok", "{}");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_TRUE(unknown.body.at("hata").is_string());

  // No mail leaves the machine: an account's code is printed to the server's log.
  const CurlReply registered =
      curl_post("https://127.0.0.1/api/kayit",
                R"({"eposta":"a@ornek.test","ad":"A","parola":"parola-1234"})");
  EXPECT_EQ(registered.status, 200);
  const auto mailed = server.read_line(30s);
  ASSERT_TRUE(mailed.has_value());
  EXPECT_THAT(*mailed, ::testing::MatchesRegex("e-posta kodu: a@ornek\\.test kayit [0-9]{6}"));

  // Without the test CA the certificate is not trusted.
  EXPECT_NE(curl_post("https://127.0.0.1/api/oturum/ac", "{}", false).exit_code, 0);

  ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
  EXPECT_EQ(server.wait_exit(30s), 0);
  std::filesystem::remove_all(state);
}

struct CurlGet {
  long status = 0;
  std::string headers;
  std::string body;
};

// GETs an address exactly as written (no path clean-up), trusting the test CA.
CurlGet curl_get(const std::string& url, const std::filesystem::path& headers_file) {
  Child curl({"curl", "-sS", "--max-time", "20", "--path-as-is", "--cacert", BZ_TEST_CA_PEM, "-D",
              headers_file.string(), "-w", "\n%{http_code}", url});
  EXPECT_TRUE(curl.started());
  const std::string out = curl.read_all(30s);
  (void)curl.wait_exit(30s);
  CurlGet reply;
  const auto last = out.rfind('\n');
  if (last == std::string::npos) return reply;
  reply.status = std::strtol(out.c_str() + last + 1, nullptr, 10);
  reply.body = out.substr(0, last);
  std::ifstream in(headers_file);
  std::stringstream text;
  text << in.rdbuf();
  reply.headers = text.str();
  return reply;
}

TEST(SupportServerExecutable, ServesThePagesForAPlainBrowser) {
  const std::filesystem::path work = std::filesystem::temp_directory_path() /
                                     ("bz-support-pages-test-" + std::to_string(getpid()));
  std::filesystem::remove_all(work);
  const auto ui = work / "ui";
  std::filesystem::create_directories(ui / "alt");
  const auto write = [](const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  write(ui / "uzak.html", "<p>uzak</p>");
  write(ui / "uzak.js", "'use strict';");
  write(ui / "alt" / "ic.js", "alt");
  write(work / "gizli.js", "gizli");
  std::filesystem::create_symlink(work / "gizli.js", ui / "bag.js");

  Child server({BZ_SUPPORT_SERVER_EXE, "--listen", "127.0.0.1:443", "--ui", ui.string()});
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.read_line(30s).has_value());
  const auto headers = work / "basliklar.txt";

  for (const char* path : {"/uzak", "/uzak/", "/uzak?o=0123456789abcdef0123456789abcdef"}) {
    const CurlGet page = curl_get(std::string("https://127.0.0.1") + path, headers);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(page.body, "<p>uzak</p>") << path;
    EXPECT_THAT(page.headers, ::testing::HasSubstr("Content-Security-Policy: default-src 'self';"))
        << path;
  }
  const CurlGet script = curl_get("https://127.0.0.1/uzak.js", headers);
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, "'use strict';");
  EXPECT_THAT(script.headers, ::testing::HasSubstr("text/javascript"));

  const CurlGet settings = curl_get("https://127.0.0.1/ayarlar.js", headers);
  EXPECT_EQ(settings.status, 200);
  EXPECT_EQ(settings.body,
            "globalThis.BZ_AYARLAR = Object.freeze({ api: \"https://127.0.0.1:443/api\" });\n");

  // Only plain files directly in the folder, by plain names.
  for (const char* path : {"/bag.js", "/alt/ic.js", "/../gizli.js", "/ui/../gizli.js",
                           "/UZAK.js", "/yok.js", "/.uzak.js"}) {
    const CurlGet refused = curl_get(std::string("https://127.0.0.1") + path, headers);
    EXPECT_EQ(refused.status, 404) << path;
    EXPECT_EQ(refused.body.find("gizli"), std::string::npos) << path;
    EXPECT_EQ(refused.body.find("alt"), std::string::npos) << path;
  }

  ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
  EXPECT_EQ(server.wait_exit(30s), 0);
  std::filesystem::remove_all(work);
}

TEST(SupportServerExecutable, RefusesBadArguments) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--listen", "127.0.0.1"},
        std::vector<std::string>{"--listen", "127.0.0.1:99999"},
        std::vector<std::string>{"--cert", "/tmp/yalniz-sertifika.pem"},
        std::vector<std::string>{"--bilinmeyen", "x"}, std::vector<std::string>{"--state-dir"},
        std::vector<std::string>{"--baglanti-dakika", "0"},
        std::vector<std::string>{"--baglanti-dakika", "-3"}}) {
    std::vector<std::string> argv{BZ_SUPPORT_SERVER_EXE};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Child child(argv);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait_exit(30s), 2) << extra[0];
  }
}

}  // namespace
}  // namespace bz::testing
