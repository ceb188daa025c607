// The main of a grouped test program: one program holds the tests of a whole test folder, and each
// ctest entry names its own files (--bz-test-sources=<file>,<file>) so that it runs exactly the
// tests its own program would, in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kSourcesFlag = "--bz-test-sources=";

std::vector<std::string> split_sources(std::string_view list) {
  std::vector<std::string> sources;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const auto item = list.substr(0, comma);
    if (!item.empty()) sources.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return sources;
}

// Takes the flag out of argv, so that GoogleTest sees only its own.
std::vector<std::string> take_sources(int& argc, char** argv) {
  std::vector<std::string> sources;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kSourcesFlag)) {
      auto more = split_sources(arg.substr(kSourcesFlag.size()));
      sources.insert(sources.end(), more.begin(), more.end());
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return sources;
}

// Full names of the tests written in the given files, as a GoogleTest filter.
std::string filter_for(const std::vector<std::string>& sources) {
  std::string filter;
  const auto& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const auto& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const auto& test = *suite.GetTestInfo(j);
      if (std::ranges::find(sources, test.file()) == sources.end()) continue;
      if (!filter.empty()) filter += ':';
      filter += suite.name();
      filter += '.';
      filter += test.name();
    }
  }
  return filter;
}

}  // namespace

int main(int argc, char** argv) {
  const auto sources = take_sources(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (!sources.empty()) {
    if (GTEST_FLAG_GET(filter) != "*") {
      std::cerr << "Give either --bz-test-sources or --gtest_filter, not both.\n";
      return 2;
    }
    const auto filter = filter_for(sources);
    // A misspelt or moved file would otherwise pass having run nothing.
    if (filter.empty()) {
      std::cerr << "No test of this program is written in";
      for (const auto& source : sources) std::cerr << ' ' << source;
      std::cerr << ".\n";
      return 2;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
