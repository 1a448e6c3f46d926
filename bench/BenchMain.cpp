// The benchmarks' main: Google Benchmark's report in the format asked for,
// then, after a console report, every benchmark's time per frame as a ratio
// to BM_RecurrenceLatencyBound from the same run, and each BM_RenderSteady
// beside its stereo run. With repetitions the ratios are of the medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kFloor = "BM_RecurrenceLatencyBound";

class RatioReporter : public benchmark::BenchmarkReporter {
public:
    RatioReporter() : report_(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context& context) override { return report_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        report_->ReportRuns(runs);
        for (const Run& run : runs) {
            const auto counter = run.counters.find("time/frame");
            if (run.error_occurred || counter == run.counters.end()) continue;
            const bool median = run.aggregate_name == "median";
            const std::string name = run.run_name.str();
            // A median stands for its repetitions; other aggregates are skipped.
            if (!median && (!run.aggregate_name.empty() || medians_.count(name) != 0)) continue;
            perFrame_[name] = counter->second.value;
            if (median) medians_.insert(name);
        }
    }

    void Finalize() override
    {
        report_->Finalize();
        if (dynamic_cast<benchmark::ConsoleReporter*>(report_.get()) == nullptr) return;
        const auto floor = perFrame_.find(kFloor);
        if (floor == perFrame_.end() || !(floor->second > 0.0)) return;
        std::printf("\nns per frame, and as a ratio to %s (%.3f ns) from this run%s\n", kFloor,
                    floor->second * 1e9, medians_.count(kFloor) != 0 ? ", medians" : "");
        for (const auto& [name, t] : perFrame_) {
            std::printf("%-60s %8.3f ns %7.2f x floor", name.c_str(), t * 1e9, t / floor->second);
            const std::string stereo = stereoOf(name);
            const auto stereoRun = perFrame_.find(stereo);
            if (!stereo.empty() && stereo != name && stereoRun != perFrame_.end())
                std::printf(" %6.2f x stereo", t / stereoRun->second);
            std::printf("\n");
        }
    }

private:
    // BM_RenderSteady/format:F/channels:N/bands:B -> the same with channels:2.
    static std::string stereoOf(const std::string& name)
    {
        if (name.rfind("BM_RenderSteady/", 0) != 0) return {};
        const std::size_t at = name.find("channels:");
        if (at == std::string::npos) return {};
        const std::size_t end = name.find('/', at);
        return name.substr(0, at) + "channels:2" + (end == std::string::npos ? "" : name.substr(end));
    }

    std::unique_ptr<benchmark::BenchmarkReporter> report_;
    std::map<std::string, double> perFrame_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
