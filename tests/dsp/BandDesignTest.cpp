// Band design against the exact values the band must have and against an
// independent evaluation of its response in long double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "dsp/BandDesign.h"
#include "hostsim/Host.h"

namespace tonvane {
namespace {

constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// |H(e^jw)| of the biquad, evaluated in long double.
long double magnitude(const BandCoefficients& c, long double omega)
{
    using Complex = std::complex<long double>;
    const Complex z1 = std::polar(1.0L, -omega);
    const Complex z2 = z1 * z1;
    const Complex numerator = (long double)c.b0 + (long double)c.b1 * z1 + (long double)c.b2 * z2;
    const Complex denominator = 1.0L + (long double)c.a1 * z1 + (long double)c.a2 * z2;
    return std::abs(numerator / denominator);
}

// The frequency in [low, high] where |H|^2 crosses level, by bisection; the
// response is monotonic on each side of the centre.
long double crossing(const BandCoefficients& c, long double level, long double low, long double high)
{
    const bool lowAbove = magnitude(c, low) * magnitude(c, low) > level;
    for (int i = 0; i < 200; ++i) {
        const long double mid = (low + high) / 2;
        const long double m = magnitude(c, mid);
        if ((m * m > level) == lowAbove)
            low = mid;
        else
            high = mid;
    }
    return (low + high) / 2;
}

bool sameBits(const BandCoefficients& x, const BandCoefficients& y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

class BandDesignTest : public ::testing::Test {
protected:
    BandCoefficients designHz(double frequency, double bandwidth, double boostCut)
    {
        BandCoefficients c{};
        designBandHz(&in, kTopFrequency, frequency, bandwidth, boostCut, &c);
        return c;
    }
    BandCoefficients design(double nu, double bandwidth, double boostCut)
    {
        BandCoefficients c{};
        designBand(&in, nu, bandwidth, boostCut, &c);
        return c;
    }

    hostsim::Host host;
    hostsim::HostScope scope{host};
    InData in = host.makeInData();
};

TEST_F(BandDesignTest, CentreGainAndUnityAtTheEndsForTheDocumentedBand)
{
    const long double centre = kPiL * 1000 / 21609;
    struct Case {
        double boostCut;
        long double centreGain;
    };
    for (const Case& k : {Case{100, 4.0L}, Case{-100, 0.25L}, Case{50, 2.0L}}) {
        SCOPED_TRACE(k.boostCut);
        const BandCoefficients c = designHz(1000, 20, k.boostCut);
        EXPECT_NEAR(double(magnitude(c, centre)), double(k.centreGain), 1e-12);
        EXPECT_NEAR(double(magnitude(c, 0)), 1.0, 1e-12);
        EXPECT_NEAR(double(magnitude(c, kPiL)), 1.0, 1e-12);
        EXPECT_EQ(c.a1, c.b1);
    }
    // 100 percent is 20*log10(4) dB.
    const BandCoefficients c = designHz(1000, 20, 100);
    EXPECT_NEAR(double(20 * std::log10(magnitude(c, centre))), 12.0412, 1e-4);
}

TEST_F(BandDesignTest, FlatAtZeroBoostForEveryBandwidth)
{
    for (double bandwidth : {0.1, 1.0, 5.1, 8.2, 20.0, 50.0, 63.0, 99.0}) {
        for (double nu : {0.0, 0.001, 0.1, 0.5, 0.999, 1.0}) {
            SCOPED_TRACE(::testing::Message() << "bandwidth " << bandwidth << " nu " << nu);
            const BandCoefficients c = design(nu, bandwidth, 0);
            EXPECT_EQ(c.b2, c.a2);
            // b0 is (t + 1) * (1 / (t + 1)): 1 to within the last bit only
            // (bandwidth 5.1 gives 1 - 2^-53).
            EXPECT_LE(std::fabs(c.b0 - 1.0), 0x1p-52);
            // At nu 0 and 1 a pole sits on the unit circle at the centre,
            // cancelled by a zero: the response there is 0/0, so the sweep
            // stays inside the open interval.
            for (int i = 1; i < 64; ++i)
                EXPECT_NEAR(double(magnitude(c, kPiL * i / 64)), 1.0, 1e-12) << i;
        }
    }
}

TEST_F(BandDesignTest, AtOrAboveTheTopFrequencyTheCentreIsPi)
{
    for (double frequency : {21609.0, 21610.0, 30000.0}) {
        for (double bandwidth : {0.1, 20.0, 99.0}) {
            SCOPED_TRACE(::testing::Message() << frequency << " Hz, bandwidth " << bandwidth);
            const BandCoefficients c = designHz(frequency, bandwidth, 100);
            const double t = std::tan(bandwidth * 3.141592653589793 * 0.01 * 0.5);
            EXPECT_EQ(c.a1, 2.0 / (1.0 + t));
            EXPECT_EQ(c.b1, c.a1);
            EXPECT_TRUE(sameBits(c, design(1.0, bandwidth, 100)));
            // The gain is 4 just below pi (at pi itself pole and zero meet),
            // and the one band edge below the centre lies a bandwidth below pi.
            EXPECT_NEAR(double(magnitude(c, kPiL - 1e-7L)), 4.0, 1e-6);
            const long double width = kPiL * (long double)bandwidth / 100;
            EXPECT_NEAR(double(crossing(c, 8.5L, 0, kPiL - 1e-7L)), double(kPiL - width), 1e-9);
        }
    }
    // Clamped from above only: 0 Hz and below design at or below nu = 0.
    EXPECT_TRUE(sameBits(designHz(0, 20, 100), design(0.0, 20, 100)));
    EXPECT_TRUE(sameBits(designHz(-100, 20, 100), design(-100.0 / 21609.0, 20, 100)));
}

TEST_F(BandDesignTest, BandwidthTermAtTheEndsOfItsRange)
{
    // a2 = (1 - t) / (1 + t) with t = tan(pi * B / 200).
    const BandCoefficients widest = design(0.5, 99, 100);
    const BandCoefficients narrowest = design(0.5, 0.1, 100);
    const long double tWide = std::tan(0.495L * kPiL);
    const long double tNarrow = std::tan(0.0005L * kPiL);
    EXPECT_NEAR(double(tWide), 63.66, 0.01);
    EXPECT_NEAR(double(tNarrow), 0.00157, 0.00001);
    EXPECT_NEAR(double(widest.a2), double((1 - tWide) / (1 + tWide)), 1e-13);
    EXPECT_NEAR(double(narrowest.a2), double((1 - tNarrow) / (1 + tNarrow)), 1e-13);
    for (double bandwidth : {0.1, 1.0, 50.0, 99.0}) {
        const double a2 = design(0.3, bandwidth, -40).a2;
        EXPECT_GT(a2, -1.0) << bandwidth;
        EXPECT_LT(a2, 1.0) << bandwidth;
    }
}

// Over a grid of settings: the centre gain is G = 4^(g/100) and the extreme
// of the response, the ends are unity, and the two crossings of
// |H|^2 = (1 + G^2) / 2 lie pi * B / 100 apart.
TEST_F(BandDesignTest, ResponseMatchesThePeakingSectionOverAGrid)
{
    for (double nu : {0.01, 0.05, 0.2, 0.5, 0.8, 0.97}) {
        for (double bandwidth : {0.1, 1.0, 20.0, 60.0, 99.0}) {
            for (double boostCut : {-100.0, -50.0, -7.5, 10.0, 50.0, 100.0}) {
                SCOPED_TRACE(::testing::Message()
                             << "nu " << nu << " bandwidth " << bandwidth << " boost " << boostCut);
                const BandCoefficients c = design(nu, bandwidth, boostCut);
                const long double gain = std::pow(4.0L, (long double)boostCut / 100);
                const long double centre = kPiL * (long double)nu;

                EXPECT_EQ(c.a1, c.b1);
                EXPECT_NEAR(double(magnitude(c, centre) / gain), 1.0, 1e-10);
                EXPECT_NEAR(double(magnitude(c, 0)), 1.0, 1e-10);
                EXPECT_NEAR(double(magnitude(c, kPiL)), 1.0, 1e-10);

                for (int i = 0; i <= 256; ++i) {
                    const long double m = magnitude(c, kPiL * i / 256);
                    if (gain > 1)
                        EXPECT_LE(double(m), double(gain * (1 + 1e-10L))) << i;
                    else
                        EXPECT_GE(double(m), double(gain * (1 - 1e-10L))) << i;
                }

                const long double level = (1 + gain * gain) / 2;
                const long double lower = crossing(c, level, 0, centre);
                const long double upper = crossing(c, level, centre, kPiL);
                EXPECT_NEAR(double(upper - lower), double(kPiL * (long double)bandwidth / 100), 1e-9);
            }
        }
    }
}

// A cut of -g is not the inverse of a boost of +g: the product of their
// responses is 1 at the centre and at the ends and above 1 elsewhere.
TEST_F(BandDesignTest, CutIsNotTheInverseOfTheBoost)
{
    const BandCoefficients boost = design(0.3, 20, 60);
    const BandCoefficients cut = design(0.3, 20, -60);
    const long double centre = 0.3L * kPiL;
    EXPECT_NEAR(double(magnitude(boost, centre) * magnitude(cut, centre)), 1.0, 1e-12);
    EXPECT_NEAR(double(magnitude(boost, 0) * magnitude(cut, 0)), 1.0, 1e-12);
    EXPECT_GT(double(magnitude(boost, 0.2L * kPiL) * magnitude(cut, 0.2L * kPiL)), 1.0 + 1e-6);
    EXPECT_GT(double(magnitude(boost, 0.45L * kPiL) * magnitude(cut, 0.45L * kPiL)), 1.0 + 1e-6);
}

// The display designs through designBandHz with top 21609 Hz; the render
// clamps and divides itself with 0.49 of the sample rate and calls
// designBand. At 44100 Hz both must give the same bits.
TEST_F(BandDesignTest, DisplayAndRenderDesignsAreBitIdenticalAt44100)
{
    const double renderTop = 44100.0 * 0.49;
    EXPECT_EQ(renderTop, kTopFrequency);
    EXPECT_EQ(renderTopFrequency(44100.0), renderTop);
    for (double frequency : {1.0, 20.0, 440.0, 1000.0, 5000.5, 12345.0, 21608.0, 21609.0, 25000.0}) {
        for (double bandwidth : {0.1, 20.0, 99.0}) {
            for (double boostCut : {-100.0, 0.0, 33.3, 100.0}) {
                SCOPED_TRACE(::testing::Message()
                             << frequency << " Hz, bandwidth " << bandwidth << " boost " << boostCut);
                BandCoefficients display{};
                designBandHz(&in, kTopFrequency, frequency, bandwidth, boostCut, &display);
                BandCoefficients render{};
                designBand(&in, std::min(renderTop, frequency) / renderTop, bandwidth, boostCut,
                           &render);
                EXPECT_TRUE(sameBits(display, render));
            }
        }
    }
}

// The four elementary functions come from the host, once each per design.
TEST_F(BandDesignTest, UsesTheHostsMathsOnly)
{
    using hostsim::MathFunction;
    host.utilsCalls().reset();
    design(0.5, 20, 50);
    EXPECT_EQ(host.utilsCalls().mathCount(MathFunction::Log10), 1u);
    EXPECT_EQ(host.utilsCalls().mathCount(MathFunction::Pow), 1u);
    EXPECT_EQ(host.utilsCalls().mathCount(MathFunction::Tan), 1u);
    EXPECT_EQ(host.utilsCalls().mathCount(MathFunction::Cos), 1u);
    EXPECT_EQ(host.utilsCalls().mathTotal(), 4u);
    EXPECT_TRUE(host.violations().empty()) << host.violations().describeAll();
}

// Saved renders and the display rely on the exact bits, so the products are
// formed left to right in the written order; a reordering changes last bits.
TEST_F(BandDesignTest, ProductsFollowTheWrittenOrder)
{
    const double pi = 3.141592653589793;
    int differsFromReordered = 0;
    for (double nu : {0.013, 0.25, 0.6180339887, 0.9}) {
        for (double bandwidth : {0.1, 7.3, 33.3, 99.0}) {
            for (double boostCut : {-97.1, -12.5, 3.3, 41.7, 100.0}) {
                SCOPED_TRACE(::testing::Message()
                             << "nu " << nu << " bandwidth " << bandwidth << " boost " << boostCut);
                const double gain = std::pow(10.0, std::log10(4.0) * 20.0 * boostCut * 0.01 * 0.05);
                const double t = std::tan(bandwidth * pi * 0.01 * 0.5);
                const double c = std::cos(nu * pi);
                const double k = 1.0 / (t + 1.0);
                const BandCoefficients expected{(t * gain + 1.0) * k, (c * k) * -2.0,
                                                (1.0 - t) * k, (c * k) * -2.0,
                                                (1.0 - t * gain) * k};
                const BandCoefficients got = design(nu, bandwidth, boostCut);
                EXPECT_TRUE(sameBits(got, expected));

                const double reorderedGain = std::pow(10.0, boostCut * std::log10(4.0) * 20.0 * 0.01 * 0.05);
                if (reorderedGain != gain) ++differsFromReordered;
            }
        }
    }
    // The grid is fine enough for the order to matter.
    EXPECT_GT(differsFromReordered, 0);
}

}  // namespace
}  // namespace tonvane
