// The facts of the machine the test runs on, checked against independent readings (the shell's
// reading of os-release, uname(2), sysinfo(2), statvfs(3), getifaddrs(3)).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "ev/sistem/system_facts.h"
#include "ev/sistem/system_info.h"

namespace bz::sistem {
namespace {

std::string shell_output(const char* command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command, "r"), ::pclose);
  std::string out;
  char buf[256];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get()) != nullptr) out += buf;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(ThisMachine, InformationObjectHoldsThisMachinesFacts) {
  const Json info = rebuild_system_info(read_system_facts());
  ASSERT_EQ(info.size(), 16u);
  EXPECT_EQ(info["windows"], shell_output(". /etc/os-release && echo \"$NAME\""));
  EXPECT_EQ(info["surum"], shell_output(". /etc/os-release && echo \"$VERSION\""));
  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  EXPECT_EQ(info["derleme"], u.release);
  EXPECT_EQ(info["mimari"], u.machine);
  EXPECT_EQ(info["ad"], u.nodename);
  EXPECT_EQ(info["kullanici"], shell_output("id -un"));
  EXPECT_EQ(info["islemci"], shell_output("grep -m1 '^model name' /proc/cpuinfo | "
                                          "sed 's/^[^:]*: *//; s/  */ /g; s/ *$//'"));
  struct sysinfo si {};
  ASSERT_EQ(::sysinfo(&si), 0);
  const double total_gb = static_cast<double>(si.totalram) * si.mem_unit / (1 << 30);
  EXPECT_NEAR(info["bellek_gb"].get<double>(), total_gb, 0.051);
  EXPECT_LE(info["bos_bellek_gb"].get<double>(), info["bellek_gb"].get<double>());
  // Boot time: now minus the uptime, within a few seconds of the kernel's btime.
  const std::string boot = info["acilis"];
  EXPECT_EQ(boot.size(), 28u);
  EXPECT_EQ(boot.back(), 'Z');
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  EXPECT_EQ(boot.substr(0, 19),
            round_trip_time(std::chrono::system_clock::time_point(
                                std::chrono::seconds(std::stoll(shell_output(
                                    "awk '/^btime/ {print $2}' /proc/stat")))))
                .substr(0, 19));
  EXPECT_LT(std::abs(now - si.uptime - std::stoll(shell_output(
                                           "awk '/^btime/ {print $2}' /proc/stat"))),
            5);

  // The root file system is a listed disk with statvfs's figures.
  struct statvfs st {};
  ASSERT_EQ(::statvfs("/", &st), 0);
  bool root_found = false;
  for (const Json& d : info["diskler"]) {
    if (d["ad"] != "/") continue;
    root_found = true;
    EXPECT_NEAR(d["toplam_gb"].get<double>(),
                static_cast<double>(st.f_blocks) * st.f_frsize / (1 << 30), 0.051);
    EXPECT_FALSE(d["etiket"].get<std::string>().empty());
  }
  if (shell_output("awk '$2 == \"/\" {print $1}' /proc/self/mounts").starts_with("/dev/")) {
    EXPECT_TRUE(root_found) << info["diskler"].dump();
  }

  // Every interface that is up (not loopback) with its IPv4 addresses.
  std::set<std::string> expected;
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text,
              sizeof text);
    expected.insert(std::string(a->ifa_name) + " " + text);
  }
  ::freeifaddrs(list);
  std::set<std::string> got;
  for (const Json& a : info["ag"]) {
    EXPECT_TRUE(a["dhcp"].is_null());
    for (const Json& ip : a["ip"]) got.insert(a["ad"].get<std::string>() + " " + ip.get<std::string>());
  }
  EXPECT_EQ(got, expected);
}

TEST(ThisMachine, QuickSummaryAndOsName) {
  const Json summary = quick_system_summary();
  struct statvfs st {};
  ASSERT_EQ(::statvfs("/", &st), 0);
  struct sysinfo si {};
  ASSERT_EQ(::sysinfo(&si), 0);
  EXPECT_EQ(summary["bellek_mb"], static_cast<std::uint64_t>(si.totalram) * si.mem_unit / 1048576);
  EXPECT_EQ(summary["disk_toplam_mb"],
            static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize / 1048576);
  EXPECT_NEAR(summary["disk_bos_mb"].get<double>(),
              static_cast<double>(st.f_bavail) * st.f_frsize / 1048576, 64.0);
  EXPECT_EQ(summary["islemci"], cached_cpu_name());
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  EXPECT_LT(std::abs(now - si.uptime - summary["acilis"].get<long long>()), 3);
  for (const auto& [key, value] : summary.items()) {
    EXPECT_TRUE(key == "acilis" || key == "bellek_mb" || key == "disk_bos_mb" ||
                key == "disk_toplam_mb" || key == "islemci")
        << key;
  }
  EXPECT_EQ(os_name(), shell_output(". /etc/os-release && echo \"$PRETTY_NAME\" | cut -c1-80"));
  EXPECT_EQ(&cached_cpu_name(), &cached_cpu_name());
}

}  // namespace
}  // namespace bz::sistem
