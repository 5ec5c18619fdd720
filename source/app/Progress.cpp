/*
 * Redraws one line on standard error by returning the cursor to its start, skips updates that
 * would look the same, and wipes the line on clear or destruction.
 */
#include "app/Progress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace tonvelapp
{

namespace
{
constexpr int barWidth = 32;
}

bool stderrIsTerminal() { return ::isatty (STDERR_FILENO) == 1; }

ProgressBar::ProgressBar (bool on) : enabled (on) {}

ProgressBar::~ProgressBar() { clear(); }

void ProgressBar::update (double fraction, const char* phase)
{
    if (! enabled)
        return;
    // 0.4567 becomes 456, which fills 14 of 32 cells and prints as 45.6 %.
    const int permille = static_cast<int> (std::clamp (fraction, 0.0, 1.0) * 1000.0);
    if (permille == lastPermille && lastPhase == phase)
        return;
    lastPermille = permille;
    lastPhase = phase;

    const int filled = permille * barWidth / 1000;
    std::string bar (static_cast<size_t> (filled), '#');
    bar.append (static_cast<size_t> (barWidth - filled), '.');
    std::fprintf (stderr, "\r%-10s [%s] %5.1f %%", phase, bar.c_str(), permille / 10.0);
    std::fflush (stderr);
    drawn = true;
}

void ProgressBar::clear()
{
    if (! drawn)
        return;
    // Around the bar stand 21 columns for phases of up to ten characters; 22 blanks cover them.
    std::fprintf (stderr, "\r%*s\r", barWidth + 22, "");
    std::fflush (stderr);
    drawn = false;
}

} // namespace tonvelapp
