/*
 * Draws a text bar by rewriting one line, timed by a steady clock from construction. update()
 * decides whether a redraw is due, and draw() records the time and percentage that the next
 * decision uses. A negative lastDrawn_ means that no bar line is open, which finish() and
 * endLine() test before they write a newline. The destructor calls finish(), which acts once.
 */
#include "vthost/cli/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace vthost {

namespace {

constexpr int kWidth = 40;
constexpr double kRedrawSeconds = 0.1;

}  // namespace

ProgressBar::ProgressBar(std::FILE* to, std::string label, double delaySeconds)
    : to_(to), label_(std::move(label)), delay_(delaySeconds), start_(std::chrono::steady_clock::now())
{
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(double fraction)
{
    if (finished_) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (elapsed < delay_) return;
    const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
    // Redraw when the percentage moves, or now and then for the clock.
    if (lastDrawn_ >= 0.0 && percent == lastPercent_ && elapsed - lastDrawn_ < kRedrawSeconds) return;
    // Even a changed percentage waits 0.025 s after the last draw. The change is not lost:
    // lastPercent_ moves only in draw(), so a later update still sees it.
    if (lastDrawn_ >= 0.0 && elapsed - lastDrawn_ < kRedrawSeconds / 4) return;
    draw(fraction, elapsed);
}

void ProgressBar::finish()
{
    if (finished_) return;
    finished_ = true;
    if (lastDrawn_ < 0.0) return;
    draw(1.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
    std::fputc('\n', to_);
    std::fflush(to_);
}

void ProgressBar::endLine()
{
    if (finished_ || lastDrawn_ < 0.0) return;
    std::fputc('\n', to_);
    std::fflush(to_);
    // Returns to the undrawn state, so the next update is not held back by the redraw interval.
    lastDrawn_ = -1.0;
}

void ProgressBar::draw(double fraction, double elapsed)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Rounded down: 0.99 fills 39 of the 40 cells.
    const int filled = int(std::floor(fraction * kWidth));
    std::string bar(std::size_t(filled), '#');
    bar.append(std::size_t(kWidth - filled), '.');
    lastPercent_ = int(std::floor(fraction * 100.0));
    lastDrawn_ = elapsed;
    std::fprintf(to_, "\r%s [%s] %3d%%  %.1f s", label_.c_str(), bar.c_str(), lastPercent_, elapsed);
    std::fflush(to_);
}

std::unique_ptr<ProgressBar> progressBarFor(ProgressDisplay display, std::string label)
{
    if (display == ProgressDisplay::Never || (display == ProgressDisplay::Auto && isatty(fileno(stderr)) == 0))
        return nullptr;
    return std::make_unique<ProgressBar>(stderr, std::move(label), display == ProgressDisplay::Always ? 0.0 : 0.5);
}

}  // namespace vthost
