// bz-support-server: the local in-memory support server for the demo and the end-to-end tests.
//
//   bz-support-server [--listen ADDR:PORT] [--state-dir DIR] [--cert PEM --key PEM] [--ui DIR]
//                     [--yonetici EPOSTA]... [--indir DIR] [--baglanti-dakika N]
//
// Prints one line with the address it serves, serves until SIGINT or SIGTERM, then exits 0.
// With --state-dir it writes that address into DIR/adres for scripts; sessions and accounts stay
// in memory. The e-mail codes of accounts are printed as "e-posta kodu: <e-posta> <amaç> <kod>".
// It also serves the product's pages from --ui (the source tree's ui/ by default) for a plain
// browser: "/uzak?o=<handle>" is the remote view, "/ayarlar.js" names this server's API base.
// Each --yonetici names an account that may open the administration panel.
// With --indir, "/indir/<name>" serves the files of DIR (update manifests and signed builds).
// --baglanti-dakika sets how many "/bilgisayarlarim/baglan" requests an account may make per
// minute (10 unless given), so a test reaches the limit with a few computers.

#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "stop_signals.h"
#include "support/download_files.h"
#include "support/page_files.h"
#include "support/support_server.h"
#include "support/support_server_http.h"
#include "support/tls_listener.h"

namespace {

constexpr std::string_view USAGE =
    "kullanım: bz-support-server [--listen ADDR:PORT] [--state-dir DIR] [--cert PEM --key PEM] "
    "[--ui DIR] [--yonetici EPOSTA]... [--indir DIR] [--baglanti-dakika N]\n";

struct Arguments {
  std::string address = "127.0.0.1";
  int port = 443;
  std::string state_dir;
  std::string cert = BZ_TEST_SERVER_CERT;
  std::string key = BZ_TEST_SERVER_KEY;
  std::string ui_dir = BZ_UI_DIR;
  std::vector<std::string> administrators;
  std::string download_dir;
  std::optional<std::size_t> connects_per_minute;
};

// "127.0.0.1:443", "[::1]:8443"; port 0 lets the system choose.
bool parse_listen(std::string_view text, Arguments& out) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  if (port.empty() || port.size() > 5) return false;
  int value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  out.address = std::string(host);
  out.port = value;
  return true;
}

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments args;
  bool cert_given = false;
  bool key_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    if (option == "--listen") {
      if (!parse_listen(value, args)) return std::nullopt;
    } else if (option == "--state-dir" && !value.empty()) {
      args.state_dir = value;
    } else if (option == "--cert" && !value.empty()) {
      args.cert = value;
      cert_given = true;
    } else if (option == "--yonetici" && !value.empty()) {
      args.administrators.emplace_back(value);
    } else if (option == "--indir" && !value.empty()) {
      args.download_dir = value;
    } else if (option == "--baglanti-dakika") {
      if (value.empty() || value.size() > 4 ||
          value.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
      const auto n = static_cast<std::size_t>(std::stoul(std::string(value)));
      if (n == 0) return std::nullopt;
      args.connects_per_minute = n;
    } else if (option == "--ui" && !value.empty()) {
      args.ui_dir = value;
    } else if (option == "--key" && !value.empty()) {
      args.key = value;
      key_given = true;
    } else {
      return std::nullopt;
    }
  }
  // A certificate without its own key (or the reverse) is a mistake, not a mix with the defaults.
  if (cert_given != key_given) return std::nullopt;
  return args;
}

std::string origin_of(const std::string& address, int port) {
  const std::string host = address.find(':') == std::string::npos ? address : "[" + address + "]";
  return "https://" + host + ":" + std::to_string(port);
}

// Writes the served address into DIR/adres through a rename, so a reader never sees half a line.
bool write_address_file(const std::filesystem::path& dir, const std::string& url) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  const auto fresh = dir / "adres.yeni";
  {
    std::ofstream out(fresh, std::ios::trunc);
    out << url << '\n';
    if (!out.flush()) return false;
  }
  std::filesystem::rename(fresh, dir / "adres", ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = parse_arguments(argc, argv);
  if (!args) {
    std::cerr << USAGE;
    return 2;
  }

  // Blocked before any thread starts, so every thread inherits the mask and only sigwait below
  // receives the two signals.
  const sigset_t stop_signals = bz::tools::block_stop_signals();

  // No mail leaves the machine: the codes that accounts need are printed here instead.
  bz::testing::SupportServerOptions options;
  options.administrators = args->administrators;
  if (args->connects_per_minute) options.device_connects_per_minute = *args->connects_per_minute;
  options.on_mail = [](const bz::testing::SentMail& mail) {
    std::cout << "e-posta kodu: " << mail.eposta << " " << mail.amac << " " << mail.kod
              << std::endl;
  };
  bz::testing::SupportServer server(std::move(options));
  bz::testing::PageFiles pages(args->ui_dir);
  bz::testing::DownloadFiles downloads(args->download_dir);
  try {
    bz::testing::TlsListener listener(
        {.address = args->address,
         .port = args->port,
         .cert_path = args->cert,
         .key_path = args->key},
        [&server, &pages, &downloads](httplib::Server& http) {
          bz::testing::mount_support_server(http, server);
          pages.mount(http);
          downloads.mount(http);
        });
    const std::string origin = origin_of(args->address, listener.port());
    server.set_download_origin(origin);
    const std::string url = origin + "/api";
    pages.set_api_base(url);
    if (!args->state_dir.empty() && !write_address_file(args->state_dir, url)) {
      std::cerr << "bz-support-server: " << args->state_dir << "/adres yazılamadı\n";
      server.stop();
      return 1;
    }
    std::cout << "bz-support-server dinliyor: " << url << std::endl;

    int received = 0;
    sigwait(&stop_signals, &received);
    // Held long-polls must return before the listener joins its worker threads.
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "bz-support-server: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
