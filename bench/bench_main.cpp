// The main of the micro-benchmarks: Google Benchmark's own, except that a benchmark which could
// not measure (it called SkipWithError) makes the process exit with 1 instead of 0, so that a
// run that measured nothing does not pass for a result.

#include <benchmark/benchmark.h>

#include <iostream>
#include <vector>

namespace {

class FailureNotingReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        ++failures_;
        std::cerr << "ölçülemedi: " << run.benchmark_name() << ": " << run.error_message << '\n';
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  int failures() const { return failures_; }

 private:
  int failures_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FailureNotingReporter reporter;
  const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (ran == 0) {
    std::cerr << "hiçbir ölçüm çalışmadı\n";
    return 1;
  }
  return reporter.failures() == 0 ? 0 : 1;
}
