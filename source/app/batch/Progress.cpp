/*
 * Draws a progress bar on standard error, passes a render's progress on as text lines, and merges
 * the progress of many files into one fraction. A report line made by progressReport is read back
 * by parseProgressReport, and the number can then go to BatchProgress::set. There a file goes from
 * waiting to running to done, and set has an effect only between start and finish. The bar
 * remembers what it last drew, so repeated updates cost no output.
 */
#include "app/batch/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tonvelapp
{

namespace
{
constexpr int barWidth = 32;
const std::string reportPrefix = "tonvel-progress ";
} // namespace

bool stderrIsTerminal() { return ::isatty (STDERR_FILENO) == 1; }
bool stdoutIsTerminal() { return ::isatty (STDOUT_FILENO) == 1; }

ProgressBar::ProgressBar (bool on) : enabled (on) {}

ProgressBar::~ProgressBar() { clear(); }

void ProgressBar::update (double fraction, const char* phase, const std::string& detail)
{
    if (! enabled)
        return;
    // Cut to whole thousandths, the finest step the percentage shows: 0.4567 gives 456, drawn as
    // 45.6 % with 456 * 32 / 1000 = 14 of the 32 cells filled.
    const int permille = static_cast<int> (std::clamp (fraction, 0.0, 1.0) * 1000.0);
    if (permille == lastPermille && lastPhase == phase && lastDetail == detail)
        return;
    lastPermille = permille;
    lastPhase = phase;
    lastDetail = detail;

    const int filled = permille * barWidth / 1000;
    std::string bar (static_cast<size_t> (filled), '#');
    bar.append (static_cast<size_t> (barWidth - filled), '.');
    char line[512];
    const int width = std::snprintf (line, sizeof (line), "%-10s [%s] %5.1f %%%s%s", phase, bar.c_str(),
                                     permille / 10.0, detail.empty() ? "" : "  ", detail.c_str());
    // snprintf returns the length the full text would have had, so a cut line is counted as the
    // 511 characters that fit.
    const int shown = std::clamp (width, 0, static_cast<int> (sizeof (line)) - 1);
    // A shorter line than the last one must not leave the old one's end behind.
    std::fprintf (stderr, "\r%s%*s", line, std::max (0, drawnWidth - shown), "");
    std::fflush (stderr);
    // Keeps the widest line drawn since the last clear, since the padding after a shorter one
    // reaches that far too.
    drawnWidth = std::max (drawnWidth, shown);
}

void ProgressBar::clear()
{
    if (drawnWidth == 0)
        return;
    std::fprintf (stderr, "\r%*s\r", drawnWidth, "");
    std::fflush (stderr);
    drawnWidth = 0;
    // No real update has this value, so the next one draws even if its text is unchanged.
    lastPermille = -1;
}

std::string progressReport (double fraction)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%s%.3f\n", reportPrefix.c_str(), std::clamp (fraction, 0.0, 1.0));
    return text;
}

bool parseProgressReport (const std::string& line, double& fraction)
{
    if (line.compare (0, reportPrefix.size(), reportPrefix) != 0)
        return false;
    const char* number = line.c_str() + reportPrefix.size();
    char* end = nullptr;
    const double v = std::strtod (number, &end);
    // Refuses a missing number, trailing text (a newline included) and, through the negated
    // comparison, NaN; fraction is left untouched then.
    if (end == number || *end != '\0' || ! (v >= 0.0 && v <= 1.0))
        return false;
    fraction = v;
    return true;
}

BatchProgress::BatchProgress (const std::vector<double>& weights)
{
    for (const double w : weights)
    {
        // An empty or unreadable file still takes its turn.
        File f;
        f.weight = std::isfinite (w) && w > 0.0 ? w : 1.0;
        totalWeight += f.weight;
        files.push_back (f);
    }
}

void BatchProgress::start (int file)
{
    // at() throws for an index out of range; a negative one becomes a huge size_t and throws as
    // well.
    auto& f = files.at (static_cast<size_t> (file));
    if (f.state == State::waiting)
        f.state = State::running;
}

void BatchProgress::set (int file, double fraction)
{
    auto& f = files.at (static_cast<size_t> (file));
    // Late reports for a finished file are dropped here, as are negative fractions and NaN.
    if (f.state != State::running || ! (fraction >= 0.0))
        return;
    f.fraction = std::clamp (fraction, f.fraction, 1.0); // a render's passes only go forward
}

void BatchProgress::finish (int file)
{
    auto& f = files.at (static_cast<size_t> (file));
    // Accepted from any state, so a file that never started can be counted as done.
    f.state = State::done;
    f.fraction = 1.0;
}

double BatchProgress::fraction() const
{
    // Each weight is positive, so this means a batch without files, and avoids 0 / 0.
    if (totalWeight <= 0.0)
        return 1.0;
    double sum = 0.0;
    // With weights 300 and 100, the first file done and the second half way, this gives (300 + 50)
    // / 400 = 0.875.
    for (const auto& f : files)
        sum += f.weight * f.fraction;
    return std::min (1.0, sum / totalWeight);
}

std::string BatchProgress::detail() const
{
    const auto count = [&] (State s) { return std::count_if (files.begin(), files.end(), [s] (const File& f) { return f.state == s; }); };
    return std::to_string (count (State::done)) + " of " + std::to_string (files.size()) + " files done, "
           + std::to_string (count (State::running)) + " running";
}

} // namespace tonvelapp
