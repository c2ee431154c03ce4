// The kernel benchmark program: every table entry at every level (registered by the
// areas' files through RegisterKernelBench), then the speed-ups over the scalar twins.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kernel_bench.h"

namespace {

// Keeps the median real time of every "<Entry>/<level>/<case>" (the fastest iteration
// run when there are no repetitions) and prints the ratios at the end.
class SpeedupReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = run.GetAdjustedRealTime();
            } else if (run.iterations > 0) {
                const double t = run.GetAdjustedRealTime();
                auto it = single_.find(name);
                if (it == single_.end() || t < it->second) single_[name] = t;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::map<std::string, double> times = single_;
        for (const auto& [name, t] : medians_) times[name] = t;
        std::printf("\nspeed-up over the scalar twins (%s):\n", medians_.empty() ? "fastest run" : "medians");
        for (const auto& [name, t] : times) {
            const auto first = name.find('/');
            const auto second = name.find('/', first + 1);
            if (first == std::string::npos || second == std::string::npos) continue;
            const std::string level = name.substr(first + 1, second - first - 1);
            if (level == "scalar") continue;
            const std::string twin = name.substr(0, first) + "/scalar" + name.substr(second);
            const auto it = times.find(twin);
            if (it == times.end() || t <= 0) continue;
            std::printf("  %-56s %8.2fx\n", name.c_str(), it->second / t);
        }
    }

private:
    std::map<std::string, double> medians_, single_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SpeedupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
