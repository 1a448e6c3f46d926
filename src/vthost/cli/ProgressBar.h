// A one-line progress bar on a terminal stream, redrawn in place with a
// carriage return, at most a few times a second.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace vthost {

// When a verb shows its bar (--progress, --no-progress).
enum class ProgressDisplay {
    Auto,    // on a terminal, once the work has run for a moment
    Always,  // --progress: from the first report, terminal or not
    Never,   // --no-progress
};

class ProgressBar {
public:
    // Shows nothing until delaySeconds have passed since construction; a bar
    // for a render that ends sooner never appears.
    ProgressBar(std::FILE* to, std::string label, double delaySeconds);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // fraction 0 ... 1 (clamped).
    void update(double fraction);
    // Draws 100 % and ends the line, if the bar was shown.
    void finish();
    // Ends the line the bar is drawn on, if it is shown, so that a message
    // can follow; the next update draws the bar again below it.
    void endLine();

private:
    void draw(double fraction, double elapsed);

    std::FILE* to_;
    std::string label_;
    double delay_;
    std::chrono::steady_clock::time_point start_;
    double lastDrawn_ = -1.0;  // elapsed seconds at the last draw; < 0: never drawn
    int lastPercent_ = -1;
    bool finished_ = false;
};

// The bar on the standard error as display says: on a terminal after half a
// second (Auto), at once (Always), or none (nullptr).
std::unique_ptr<ProgressBar> progressBarFor(ProgressDisplay display, std::string label);

}  // namespace vthost
