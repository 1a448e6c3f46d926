// The highest and lowest levels of all bands together against those of the
// long-double cascade, found there by its own dense scan and search, for
// bands far narrower than the spacing of the log-spaced frequencies; and
// the CSV's rows reaching the same extremes.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "AnalyzeTestSupport.h"
#include "vthost/analyze/AnalysisFiles.h"

namespace analyzetest {
namespace {

using vthost::analyze::Analysis;
using vthost::analyze::AnalysisRequest;
using vthost::analyze::ResponsePoint;

constexpr double kLevelToleranceDb = 0.01;

long double levelDb(const Bands& bands, double rate, long double f)
{
    return 20.0L * std::log10(std::abs(audiotest::responseLongDouble(bands, rate, f)));
}

// The cascade's extreme level from fmin to fmax (sign +1 the highest, -1 the
// lowest): the best of 2^18 log-spaced frequencies, then a ternary search
// between its neighbours.
long double cascadeExtremeDb(const Bands& bands, double rate, double fmin, double fmax, int sign)
{
    const std::size_t steps = 1 << 18;
    const long double ratio = std::log((long double)fmax / fmin);
    auto frequency = [&](long double i) { return fmin * std::exp(ratio * i / (long double)steps); };
    std::size_t best = 0;
    long double bestDb = sign * levelDb(bands, rate, fmin);
    for (std::size_t i = 1; i <= steps; ++i) {
        const long double db = sign * levelDb(bands, rate, frequency((long double)i));
        if (db > bestDb) {
            bestDb = db;
            best = i;
        }
    }
    long double low = best == 0 ? 0.0L : best - 1.0L, high = best == steps ? (long double)steps : best + 1.0L;
    for (int step = 0; step < 100; ++step) {
        const long double a = low + (high - low) / 3.0L, b = high - (high - low) / 3.0L;
        if (sign * levelDb(bands, rate, frequency(a)) > sign * levelDb(bands, rate, frequency(b)))
            high = b;
        else
            low = a;
    }
    return std::max(bestDb, sign * levelDb(bands, rate, frequency((low + high) / 2.0L))) * sign;
}

struct ExtremeCase {
    const char* name;
    double rate;
    Bands bands;
};

const ExtremeCase kCases[] = {
    {"a 0.1 % cut under a wide boost", 48000.0, {{true, 1000, 99, 50}, {true, 5000, 0.1, -100}, {false, 1, 20, 50}}},
    {"a 0.1 % boost over a wide cut", 48000.0, {{true, 2000, 99, -50}, {true, 7100, 0.1, 100}, {false, 1, 20, 50}}},
    {"two narrow cuts, the shallower first", 44100.0,
     {{true, 300, 0.2, -60}, {true, 3330, 0.1, -100}, {true, 12000, 40, 30}}},
    {"a narrow cut near the top", 44100.0, {{true, 19000, 0.1, -100}, {true, 15000, 99, 100}, {false, 1, 20, 50}}},
};

TEST(AnalyzeExtremes, HighestAndLowestMatchTheLongDoubleCascade)
{
    for (const ExtremeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        AnalysisRequest request;
        request.sampleRate = c.rate;
        request.fmin = 20.0;
        request.fmax = 0.45 * c.rate;
        request.points = 64;
        Analysis analysis;
        const auto outcome = analyseLibrary(PLUGIN_FILE, c.bands, request, analysis);
        ASSERT_EQ(outcome.status, vthost::ExitOk) << outcome.failure;

        const double highest = double(cascadeExtremeDb(c.bands, c.rate, request.fmin, request.fmax, +1));
        const double lowest = double(cascadeExtremeDb(c.bands, c.rate, request.fmin, request.fmax, -1));
        for (const auto& [found, expected] : {std::pair{analysis.highest, highest},
                                              std::pair{analysis.lowest, lowest}}) {
            EXPECT_NEAR(found.magnitudeDb, expected, kLevelToleranceDb) << "at " << found.frequency << " Hz";
            // Where it is said to be, the cascade has that level too.
            EXPECT_NEAR(double(levelDb(c.bands, c.rate, found.frequency)), expected, kLevelToleranceDb);
        }
        const ResponsePoint& farther =
            std::fabs(lowest) > std::fabs(highest) ? analysis.lowest : analysis.highest;
        EXPECT_EQ(analysis.combined.extreme.frequency, farther.frequency);

        // The CSV's rows reach both, and every row is the cascade's level there.
        double csvLow = 1e300, csvHigh = -1e300;
        std::istringstream csv(vthost::analyze::analysisCsv(analysis));
        std::string row;
        std::getline(csv, row);
        while (std::getline(csv, row)) {
            double f = 0.0, db = 0.0;
            ASSERT_EQ(std::sscanf(row.c_str(), "%lf,%lf", &f, &db), 2) << row;
            csvLow = std::min(csvLow, db);
            csvHigh = std::max(csvHigh, db);
        }
        EXPECT_NEAR(csvLow, lowest, kLevelToleranceDb);
        EXPECT_NEAR(csvHigh, highest, kLevelToleranceDb);
        EXPECT_LT(deviationFrom(analysis.combined.points, c.bands, c.rate).magnitudeDb, kLevelToleranceDb);
    }
}

}  // namespace
}  // namespace analyzetest
