// The panel's curves as vthost analyze reads them back from the plug-in's
// draw request: each band's, at the graph's frequencies, within the one
// pixel the panel's truncation to whole pixels leaves.
#include <cmath>

#include "AnalyzeTestSupport.h"

namespace analyzetest {
namespace {

// The analysis of the plug-in at bands with the panel's curves read back.
void analysePanel(const Bands& bands, vthost::analyze::Analysis& analysis)
{
    vthost::analyze::AnalysisRequest request;
    request.panelCurves = true;
    ASSERT_EQ(analyseLibrary(PLUGIN_FILE, bands, request, analysis).status, vthost::ExitOk);
}

TEST(AnalyzePanelOverlay, CurvesAreTheBandsAtTheGraphsScale)
{
    const Bands bands = {{true, 1000, 20, 50}, {true, 5000, 10, -60}, {true, 12000, 40, 80}};
    vthost::analyze::Analysis analysis;
    ASSERT_NO_FATAL_FAILURE(analysePanel(bands, analysis));
    ASSERT_EQ(analysis.panel.size(), 3u);

    const double fullScaleDb = 20.0 * std::log10(4.0);
    const double pixelDb = fullScaleDb / 90.0;
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE("band " + std::to_string(b + 1));
        const vthost::analyze::PanelCurve& curve = analysis.panel[std::size_t(b)];
        EXPECT_EQ(curve.band, b + 1);
        ASSERT_EQ(curve.frequency.size(), 128u);
        EXPECT_EQ(curve.frequency.front(), 0.0);
        EXPECT_EQ(curve.frequency.back(), 21609.0);
        Bands only = {bands[0], bands[1], bands[2]};
        for (int k = 0; k < 3; ++k) only[k].enabled = k == b;
        for (std::size_t j = 0; j < 128; ++j) {
            // The graph designs with a top frequency of 21609 Hz, which is the
            // render's at 44100 Hz: its point j lies at j / 127 of 22050 Hz there.
            const long double h =
                std::abs(audiotest::responseLongDouble(only, 44100.0, 22050.0L * (long double)j / 127.0L));
            const double level = std::max(-80.0, double(20.0L * std::log10(h)));
            EXPECT_NEAR(curve.levelDb[j], level, pixelDb * 1.001) << "point " << j;
        }
    }
}

TEST(AnalyzePanelOverlay, DisabledBandsDrawNoCurve)
{
    const Bands bands = {{false, 1000, 20, 50}, {true, 5000, 10, -60}, {false, 12000, 40, 80}};
    vthost::analyze::Analysis analysis;
    ASSERT_NO_FATAL_FAILURE(analysePanel(bands, analysis));
    ASSERT_EQ(analysis.panel.size(), 1u);
    EXPECT_EQ(analysis.panel[0].band, 2);
}

}  // namespace
}  // namespace analyzetest
