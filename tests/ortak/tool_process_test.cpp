// System tools and the elevated start of this program, with real processes; the elevation tool
// is a stand-in script put in pkexec's place, which records how it was called.

#include "ortak/tool_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_folder.h"

namespace bz {
namespace {

namespace fs = std::filesystem;

TEST(RunTool, SuccessIsExitCodeZeroAndOnlyStandardOutputIsKept) {
  const ToolOutcome ok = run_tool("/bin/sh", {"-c", "printf 'a b\\377'; echo hata >&2", "sh"});
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "a b\xEF\xBF\xBD");
  const ToolOutcome arguments = run_tool("printf", {"%s|", "bir iki", "'\"$x"});
  EXPECT_TRUE(arguments.ok);
  EXPECT_EQ(arguments.text, "bir iki|'\"$x|");
  const ToolOutcome failed = run_tool("/bin/sh", {"-c", "echo yarim; exit 3"});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "yarim\n");
  EXPECT_FALSE(run_tool("/yok/boyle-bir-arac", {}).ok);
}

TEST(RunTool, TheToolGetsACleanEnvironment) {
  ::setenv("LD_LIBRARY_PATH", "/yok", 1);
  ::setenv("BZ_SINAMA_GIZLI", "1", 1);
  const ToolOutcome env = run_tool("/usr/bin/env", {});
  ::unsetenv("LD_LIBRARY_PATH");
  ::unsetenv("BZ_SINAMA_GIZLI");
  ASSERT_TRUE(env.ok);
  EXPECT_EQ(env.text, "PATH=/usr/sbin:/usr/bin:/sbin:/bin\nLANG=C.UTF-8\n");
}

class RunElevated : public ::testing::Test {
 protected:
  void SetUp() override { set_elevation_tool((scratch_ / "pkexec").string()); }
  void TearDown() override { set_elevation_tool("/usr/bin/pkexec"); }

  void stand_in(const std::string& body) {
    const fs::path script = scratch_ / "pkexec";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms(0755));
  }

  testing::ScratchFolder scratch_;
};

TEST_F(RunElevated, RunsThisProgramWithTheArgumentsAndGivesItsExitCode) {
  const fs::path record = scratch_ / "called";
  stand_in("printf '%s\\n' \"$@\" > '" + record.string() + "'; printf 'LD=%s\\n' \"${LD_LIBRARY_PATH-yok}\" >> '" +
           record.string() + "'; exit 7");
  ::setenv("LD_LIBRARY_PATH", "/yok", 1);
  const Result<int> code = run_elevated({"--vurire-kur", "/tmp/a b.json"});
  ::unsetenv("LD_LIBRARY_PATH");
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, 7);
  std::ifstream in(record);
  std::stringstream called;
  called << in.rdbuf();
  EXPECT_EQ(called.str(),
            fs::read_symlink("/proc/self/exe").string() +
                "\n--vurire-kur\n/tmp/a b.json\nLD=yok\n");
}

TEST_F(RunElevated, ARefusalOrAnUnaskableUserIsSaid) {
  for (const int code : {126, 127}) {
    stand_in("exit " + std::to_string(code));
    EXPECT_EQ(run_elevated({}).error(), TEXT_ELEVATION_REFUSED) << code;
  }
  stand_in("exit 0");
  EXPECT_EQ(run_elevated({}).value(), 0);
}

}  // namespace
}  // namespace bz
