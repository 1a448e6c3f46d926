// A band's response in dB, against |H| evaluated independently in long
// double from the same coefficients, and the point-count edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "UiTestSupport.h"
#include "dsp/BandDesign.h"
#include "ui/GraphGeometry.h"
#include "ui/ResponseCurve.h"

namespace {

using namespace ui_test;
using hostsim::MathFunction;
using tonvane::BandCoefficients;
using tonvane::kTopFrequency;
using tonvane::kResponsePoints;

// 20 log10 |B(e^-jw)| / |A(e^-jw)| at w = pi i / (n - 1), in long double.
long double referenceDb(const BandCoefficients& c, int i, int n)
{
    using C = std::complex<long double>;
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double w = pi * i / (n - 1);
    const C z1 = std::polar(1.0L, -w), z2 = std::polar(1.0L, -2.0L * w);
    const C num = (long double)c.b0 + (long double)c.b1 * z1 + (long double)c.b2 * z2;
    const C den = 1.0L + (long double)c.a1 * z1 + (long double)c.a2 * z2;
    const long double magnitude = std::abs(num) / std::abs(den);
    return 20.0L * std::log10(std::max(magnitude, 0.0001L));
}

class ResponseCurveTest : public GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        beginDirectCalls();
    }

    BandCoefficients design(double frequency, double bandwidth, double boostCut)
    {
        BandCoefficients c{};
        tonvane::designBandHz(&in, kTopFrequency, frequency, bandwidth, boostCut, &c);
        return c;
    }

    std::vector<double> response(const BandCoefficients& c, int32_t n = kResponsePoints)
    {
        std::vector<double> r(std::size_t(std::max(n, 0)));
        tonvane::bandResponseDb(&in, &c, n, r.data());
        return r;
    }
};

struct BandCase {
    double frequency;
    double bandwidth;
    double boostCut;
    double toleranceDb = 1e-9;
};

TEST_F(ResponseCurveTest, MatchesLongDoubleEvaluationAtEveryPoint)
{
    const BandCase cases[] = {
        {1000, 20, 50},   {5000, 20, 100},  {5000, 20, -100}, {100, 0.1, 100}, {20000, 99, -50},
        {10000, 50, 25},  {15000, 1, -100}, {3000, 70, -12},
        // Near 0 Hz the denominator 1 + a1 + a2 is a difference of nearly
        // equal numbers, and double precision keeps fewer of its digits.
        {1, 5, 100, 1e-6},
    };
    for (const BandCase& b : cases) {
        SCOPED_TRACE(::testing::Message() << b.frequency << " Hz, bandwidth " << b.bandwidth << ", boost "
                                          << b.boostCut);
        const BandCoefficients c = design(b.frequency, b.bandwidth, b.boostCut);
        const std::vector<double> r = response(c);
        for (int i = 0; i < kResponsePoints; ++i)
            EXPECT_NEAR(r[std::size_t(i)], double(referenceDb(c, i, kResponsePoints)), b.toleranceDb)
                << "point " << i;
    }
}

TEST_F(ResponseCurveTest, FlatBandIsZeroDecibelsEverywhere)
{
    for (double frequency : {1.0, 1000.0, 5000.0, 21609.0}) {
        const std::vector<double> r = response(design(frequency, 20, 0));
        for (int i = 0; i < kResponsePoints; ++i)
            EXPECT_NEAR(r[std::size_t(i)], 0.0, 1e-12) << frequency << " Hz, point " << i;
    }
}

TEST_F(ResponseCurveTest, PointZeroIsZeroHertzAndUnity)
{
    // At w = 0 every band of the peaking form has a magnitude of 1.
    for (double boost : {-100.0, -30.0, 40.0, 100.0}) {
        const std::vector<double> r = response(design(800, 30, boost));
        EXPECT_NEAR(r[0], 0.0, 1e-12) << boost;
        // The last point is w = pi, also unity for a band well below it.
        EXPECT_NEAR(r[kResponsePoints - 1], 0.0, 1e-9) << boost;
    }
}

TEST_F(ResponseCurveTest, BandAt5000HertzPeaksAtPoint29)
{
    const std::vector<double> boost = response(design(5000, 20, 50));
    const auto peak = std::max_element(boost.begin(), boost.end());
    EXPECT_EQ(peak - boost.begin(), 29);
    EXPECT_NEAR(*peak, 6.018, 0.0005);

    const std::vector<double> cut = response(design(5000, 20, -50));
    const auto low = std::min_element(cut.begin(), cut.end());
    EXPECT_EQ(low - cut.begin(), 29);
    EXPECT_NEAR(*low, -6.009, 0.0005);
}

TEST_F(ResponseCurveTest, PointCounts)
{
    const BandCoefficients c = design(5000, 20, 50);
    constexpr double kUnwritten = 12345.0;

    // None or fewer: nothing written, no maths asked of the host.
    for (int32_t n : {0, -1, -128, INT32_MIN}) {
        std::vector<double> r(4, kUnwritten);
        const uint64_t mathsBefore = host.utilsCalls().mathTotal();
        tonvane::bandResponseDb(&in, &c, n, r.data());
        EXPECT_EQ(host.utilsCalls().mathTotal(), mathsBefore) << n;
        EXPECT_EQ(r, std::vector<double>(4, kUnwritten)) << n;
    }

    // One point: its angle is 0 / 0, not a number, floored to -80 dB.
    std::vector<double> one(2, kUnwritten);
    tonvane::bandResponseDb(&in, &c, 1, one.data());
    EXPECT_EQ(one[0], -80.0);
    EXPECT_EQ(one[1], kUnwritten);

    // Two points: 0 and pi.
    std::vector<double> two(3, kUnwritten);
    tonvane::bandResponseDb(&in, &c, 2, two.data());
    EXPECT_NEAR(two[0], 0.0, 1e-12);
    EXPECT_NEAR(two[1], double(referenceDb(c, 1, 2)), 1e-9);
    EXPECT_EQ(two[2], kUnwritten);
}

TEST_F(ResponseCurveTest, EveryPointCostsSixHostCallsInOrder)
{
    const BandCoefficients c = design(2000, 20, 50);
    host.utilsCalls().reset();
    response(c);
    EXPECT_EQ(host.utilsCalls().mathCount(MathFunction::Cos), 2u * kResponsePoints);
    EXPECT_EQ(host.utilsCalls().mathCount(MathFunction::Sin), 2u * kResponsePoints);
    EXPECT_EQ(host.utilsCalls().mathCount(MathFunction::Sqrt), 1u * kResponsePoints);
    EXPECT_EQ(host.utilsCalls().mathCount(MathFunction::Log10), 1u * kResponsePoints);
    EXPECT_EQ(host.utilsCalls().mathTotal(), 6u * kResponsePoints);
}

TEST_F(ResponseCurveTest, BandAtTheTopFrequencyStaysANumber)
{
    // Numerator and denominator both vanish at w = pi: that point is set by
    // rounding, but never NaN.
    for (double boost : {-100.0, 50.0, 100.0}) {
        const std::vector<double> r = response(design(21609, 20, boost));
        for (int i = 0; i < kResponsePoints; ++i) {
            EXPECT_FALSE(std::isnan(r[std::size_t(i)])) << "point " << i;
            EXPECT_GE(r[std::size_t(i)], -80.0) << "point " << i;
        }
        for (int i = 0; i + 1 < kResponsePoints; ++i)
            EXPECT_NEAR(r[std::size_t(i)], double(referenceDb(design(21609, 20, boost), i, kResponsePoints)), 1e-6)
                << "point " << i;
    }
}

TEST_F(ResponseCurveTest, DeepCutIsFlooredAtMinus80Decibels)
{
    // A record whose numerator vanishes at w = pi/2 (b0 + b2 z^-2 with b2 = b0).
    const BandCoefficients c{1.0, 0.0, 0.0, 0.0, 1.0};
    const std::vector<double> r = response(c, 3);
    EXPECT_NEAR(r[0], 20.0 * std::log10(2.0), 1e-12);
    EXPECT_EQ(r[1], -80.0);
    EXPECT_NEAR(r[2], 20.0 * std::log10(2.0), 1e-12);
}

}  // namespace
