// The agent's question to an X server, with a time limit: the real X server of the test display
// lets it in; stand-in servers on abstract sockets of free display numbers take the connection and
// never answer, refuse it the X way, ask to authenticate, hang up, or check the cookie; nothing
// listens at an unused number.

#include "ajan/x_server_answer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "ortak/unique_fd.h"

namespace bz::ajan {
namespace {

using namespace std::chrono_literals;

// A stand-in X server on the abstract socket of the first free display number from 700: it takes
// one connection, reads the setup request and answers with what `reply` makes of it ("" keeps
// silent until the test ends, a closed connection hangs up).
class StandInServer {
 public:
  explicit StandInServer(std::function<std::string(const std::string& request)> reply) {
    for (int n = 700; n < 800 && !listener_.valid(); ++n) {
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, path.data(), path.size());
      UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
          ::listen(fd.get(), 4) == 0) {
        listener_ = std::move(fd);
        display_ = ":" + std::to_string(n);
      }
    }
    thread_ = std::thread([this, reply = std::move(reply)] {
      UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.valid()) return;
      char buffer[256];
      const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
      request_ = n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
      const std::string answer = reply(request_);
      if (answer == "hang up") return;
      if (!answer.empty()) {
        (void)::send(client.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      while (!done_) std::this_thread::sleep_for(10ms);  // holds the connection open
    });
  }
  ~StandInServer() {
    done_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  const std::string& display() const { return display_; }
  const std::string& request() const { return request_; }

 private:
  UniqueFd listener_;
  std::string display_;
  std::string request_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The first byte of a setup reply (1 Success, 0 Failed, 2 Authenticate) and seven more.
std::string reply_of(char status) { return std::string(1, status) + std::string(7, '\0'); }

TEST(XServerAnswer, SetupRequestCarriesTheCookiePadded) {
  const std::string cookie(16, '\x5a');
  const std::string request = x_setup_request(cookie);
  ASSERT_EQ(request.size(), 12u + 20u + 16u);  // the name's 18 bytes padded to 20
  EXPECT_EQ(request.substr(0, 12), std::string("l\0\x0b\0\0\0\x12\0\x10\0\0\0", 12));
  EXPECT_EQ(request.substr(12, 18), "MIT-MAGIC-COOKIE-1");
  EXPECT_EQ(request.substr(32), cookie);
  EXPECT_EQ(x_setup_request(std::nullopt), std::string("l\0\x0b\0\0\0\0\0\0\0\0\0", 12));
}

TEST(XServerAnswer, EachKindOfServerIsToldApart) {
  const std::string cookie(16, '\x11');
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> reply;
    XServerAnswer want;
  };
  const Case cases[] = {
      {"refuses", [](const std::string&) { return reply_of(0); }, XServerAnswer::REFUSED},
      {"asks to authenticate", [](const std::string&) { return reply_of(2); },
       XServerAnswer::REFUSED},
      {"hangs up", [](const std::string&) { return std::string("hang up"); },
       XServerAnswer::REFUSED},
      {"never answers", [](const std::string&) { return std::string(); }, XServerAnswer::SILENT},
      {"lets in the right cookie",
       [&](const std::string& request) { return reply_of(request.ends_with(cookie) ? 1 : 0); },
       XServerAnswer::ACCEPTED},
  };
  for (const Case& c : cases) {
    StandInServer server(c.reply);
    ASSERT_FALSE(server.display().empty()) << "no free display number";
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(ask_x_server(server.display(), cookie, 300ms), c.want) << c.name;
    // A silent server costs the limit, never more than a moment beyond it.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << c.name;
    EXPECT_EQ(server.request(), x_setup_request(cookie)) << c.name;
  }
  StandInServer checking(
      [&](const std::string& request) { return reply_of(request.ends_with(cookie) ? 1 : 0); });
  EXPECT_EQ(ask_x_server(checking.display(), std::string(16, '\x22'), 300ms),
            XServerAnswer::REFUSED);
}

TEST(XServerAnswer, TheTestDisplaysServerLetsUsInAndNobodyListensElsewhere) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(ask_x_server(display, std::nullopt, 2s), XServerAnswer::ACCEPTED) << display;
  StandInServer unused([](const std::string&) { return std::string("hang up"); });
  // The number after the stand-in's, which nothing else of this test binds.
  const std::string after = ":" + std::to_string(std::stoi(unused.display().substr(1)) + 1);
  EXPECT_EQ(ask_x_server(after, std::nullopt, 300ms), XServerAnswer::NO_SERVER);
  EXPECT_EQ(ask_x_server("127.0.0.1:0", std::nullopt, 300ms), XServerAnswer::NO_SERVER);
  EXPECT_EQ(ask_x_server(":x", std::nullopt, 300ms), XServerAnswer::NO_SERVER);
  // The stand-in is connected to once so that its thread ends.
  (void)ask_x_server(unused.display(), std::nullopt, 300ms);
}

}  // namespace
}  // namespace bz::ajan
