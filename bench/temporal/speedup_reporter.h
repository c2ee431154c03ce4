// Console reporter that also prints, at the end, the speed-up of every benchmark named
// "<kernel>/vector..." over its twin "<kernel>/scalar..." with the same arguments.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace benchsupport {

class SpeedupReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows such as mean or median are left out, as are runs without iterations,
            // which have no time per iteration.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            // With repetitions the last one replaces the earlier ones. The time is in the unit of
            // the benchmark itself, so twins must be registered with the same unit for their ratio
            // to mean anything.
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nspeed-up of the vector kernels over their scalar twins:\n");
        for (const auto& [name, vectorTime] : times_) {
            const auto at = name.find("/vector");
            if (at == std::string::npos) continue;
            // The 7 is the length of "/vector"; whatever follows it is kept, so "K/vector/64"
            // looks up "K/scalar/64". Times of 12 and 3 print as 4.00x.
            const std::string twin = name.substr(0, at) + "/scalar" + name.substr(at + 7);
            const auto it = times_.find(twin);
            // A twin can be absent, for example when a filter selected only the vector benchmarks.
            if (it == times_.end() || vectorTime <= 0) continue;
            std::printf("  %-48s %6.2fx\n", name.c_str(), it->second / vectorTime);
        }
    }

private:
    std::map<std::string, double> times_;
};

inline int RunWithSpeedups(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SpeedupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchsupport
