#include "main/role/startup_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "main/role/program_path.h"

namespace bz::app {

// Shown by GoogleTest when a row fails.
void PrintTo(const StartupDecision& d, std::ostream* os) {
  *os << "{mode " << static_cast<int>(d.mode) << ", args [";
  for (const auto& a : d.mode_args) *os << '"' << a << "\" ";
  *os << "], key " << d.enrollment_key.value_or("-") << ", code " << d.invitation_code.value_or("-")
      << "}";
}

namespace {

// A run of n key characters using every kind of them.
std::string key(std::size_t n) {
  static const std::string alphabet = "aZ9_-Qx3";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += alphabet[i % alphabet.size()];
  return out;
}

const std::string INVITATION_CODE = "Ab3_-Ab3_-Ab3_-Z";  // 16 key characters

StartupDecision windowed(std::optional<std::string> code = std::nullopt) {
  return {StartupMode::WINDOWED_APPLICATION, {}, std::nullopt, std::move(code)};
}

StartupDecision enrol(std::string k) {
  return {StartupMode::HOST_ENROLLMENT, {}, std::move(k), std::nullopt};
}

StartupDecision mode(StartupMode m, std::vector<std::string> args = {},
                     std::optional<std::string> code = std::nullopt) {
  return {m, std::move(args), std::nullopt, std::move(code)};
}

struct Row {
  const char* what;
  std::vector<std::string> args;
  std::optional<std::string> file_name;
  StartupDecision expected;
};

TEST(DecideStartupTest, Table) {
  const std::string prog = "/opt/Brisundal Duzu/BrisundalZuza";
  const std::vector<Row> rows = {
      // Enrolment by file name, only without arguments.
      {"19 key characters", {prog}, "BrisundalZuza_Host_" + key(19) + ".exe", windowed()},
      {"20 key characters", {prog}, "BrisundalZuza_Host_" + key(20) + ".exe", enrol(key(20))},
      {"100 key characters", {prog}, "BrisundalZuza_Host_" + key(100) + ".exe", enrol(key(100))},
      {"101 key characters", {prog}, "BrisundalZuza_Host_" + key(101) + ".exe", windowed()},
      {"key ends at a blank", {prog}, "BrisundalZuza_Host_" + key(30) + " (1).exe", enrol(key(30))},
      {"first marker short, second never tried", {prog}, "Host_ab.Host_" + key(30), windowed()},
      {"marker in lower case", {prog}, "BrisundalZuza_host_" + key(30), windowed()},
      {"marker in a folder of the path",
       {prog},
       last_path_component("/home/ayse/Host_" + key(30) + "/BrisundalZuza"),
       windowed()},
      {"valid key with an argument", {prog, "--arka-plan"}, "Host_" + key(30), windowed()},
      {"valid key with a mode option",
       {prog, "--vurire"},
       "Host_" + key(30),
       mode(StartupMode::SERVICE)},
      {"enrolment wins over the invitation",
       {prog},
       "Host_" + key(30) + " Davet_" + INVITATION_CODE,
       enrol(key(30))},
      {"invitation kept when enrolment does not run",
       {prog, "--arka-plan"},
       "Host_" + key(30) + " Davet_" + INVITATION_CODE,
       windowed(INVITATION_CODE)},
      {"no file name", {prog}, std::nullopt, windowed()},
      {"no argument list at all", {}, "Host_" + key(30), enrol(key(30))},

      // Invitation by file name, in every mode.
      {"invitation, windowed", {prog}, "BrisundalZuza_Davet_" + INVITATION_CODE + ".exe", windowed(INVITATION_CODE)},
      {"invitation, agent",
       {prog, "--ajan"},
       "BrisundalZuza_Davet_" + INVITATION_CODE + ".exe",
       mode(StartupMode::AGENT, {}, INVITATION_CODE)},
      {"invitation too long", {prog}, "Davet_" + INVITATION_CODE + "_x", windowed()},

      // The first argument, byte for byte against the whole option.
      {"--vurire", {prog, "--vurire"}, "BrisundalZuza", mode(StartupMode::SERVICE)},
      {"--ajan", {prog, "--ajan", "ignored"}, "BrisundalZuza", mode(StartupMode::AGENT)},
      {"--toplu-kur with both",
       {prog, "--toplu-kur", "tok", "Ofis PC", "ignored"},
       "BrisundalZuza",
       mode(StartupMode::MASS_INSTALL, {"tok", "Ofis PC"})},
      {"--toplu-kur alone",
       {prog, "--toplu-kur"},
       "BrisundalZuza",
       mode(StartupMode::MASS_INSTALL, {"", ""})},
      {"--toplu-kur with a token only",
       {prog, "--toplu-kur", "tok"},
       "BrisundalZuza",
       mode(StartupMode::MASS_INSTALL, {"tok", ""})},
      {"--vurire-kur",
       {prog, "--vurire-kur", "/tmp/kayit.json"},
       "BrisundalZuza",
       mode(StartupMode::INSTALL_FROM_RECORD, {"/tmp/kayit.json"})},
      {"--vurire-kur alone",
       {prog, "--vurire-kur"},
       "BrisundalZuza",
       mode(StartupMode::INSTALL_FROM_RECORD, {""})},
      {"--vurire-kaldir",
       {prog, "--vurire-kaldir"},
       "BrisundalZuza",
       mode(StartupMode::REMOVE_SERVICE)},
      {"--karart-sinama",
       {prog, "--karart-sinama", "rapor.json"},
       "BrisundalZuza",
       mode(StartupMode::BLANKING_SELF_TEST, {"rapor.json"})},
      {"--karart-sinama alone",
       {prog, "--karart-sinama"},
       "BrisundalZuza",
       mode(StartupMode::BLANKING_SELF_TEST, {"karart-sinama.json"})},
      {"letter case", {prog, "--Vurire"}, "BrisundalZuza", windowed()},
      {"appended value", {prog, "--vurire=1"}, "BrisundalZuza", windowed()},
      {"further characters", {prog, "--ajanx"}, "BrisundalZuza", windowed()},
      {"prefix of an option", {prog, "--vurire-k"}, "BrisundalZuza", windowed()},
      {"trailing blank", {prog, "--ajan "}, "BrisundalZuza", windowed()},
      {"empty first argument", {prog, ""}, "BrisundalZuza", windowed()},
      {"option only as second argument",
       {prog, "--arka-plan", "--ajan"},
       "BrisundalZuza",
       windowed()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(decide_startup(row.args, row.file_name), row.expected);
  }
}

TEST(ProgramPathTest, LastComponent) {
  EXPECT_EQ(last_path_component("/opt/bz/BrisundalZuza"), "BrisundalZuza");
  EXPECT_EQ(last_path_component("BrisundalZuza"), "BrisundalZuza");
  EXPECT_EQ(last_path_component("/opt/bz/"), std::nullopt);
  EXPECT_EQ(last_path_component(""), std::nullopt);
}

TEST(ProgramPathTest, ReportsTheRunningExecutable) {
  const auto path = own_executable_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->front(), '/');
  EXPECT_EQ(program_file_name(), "startup_decision_test");
}

}  // namespace
}  // namespace bz::app
