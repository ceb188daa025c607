#pragma once
// Keys and signatures made at test time by Debian's minisign tool (never stored in the tree).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ortak/command_runner.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace bz::testing {

inline bool run_minisign(std::vector<std::string> args) {
  CommandSpec spec;
  spec.argv = {"minisign"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.time_limit = std::chrono::seconds(30);
  const auto run = run_command(spec);
  EXPECT_TRUE(run && run->exit_code == 0) << (run ? run->output : run.error());
  return run && run->exit_code == 0;
}

// A key pair without a password in its own folder.
struct MinisignKeyPair {
  std::filesystem::path secret, public_file;
  std::string public_line;  // the Base64 line the program compiles in

  explicit MinisignKeyPair(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    secret = folder / "minisign.key";
    public_file = folder / "minisign.pub";
    run_minisign({"-G", "-W", "-p", public_file.string(), "-s", secret.string()});
    const std::string text = read_file(public_file);
    const auto start = text.find('\n') + 1;
    public_line = text.substr(start, text.find('\n', start) - start);
  }

  // Signs `file` (extra minisign options such as "-l" or "-t" first); the signature file's text.
  std::string sign(const std::filesystem::path& file, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"-S",          "-s", secret.string(),           "-m",
                                     file.string(), "-x", file.string() + ".minisig"};
    args.insert(args.end(), extra.begin(), extra.end());
    run_minisign(args);
    return read_file(file.string() + ".minisig");
  }
};

}  // namespace bz::testing
