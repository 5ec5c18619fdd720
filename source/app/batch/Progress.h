#pragma once

#include <string>
#include <vector>

namespace tonvelapp
{

// A one-line progress bar on standard error, redrawn in place. Draws nothing
// unless enabled (standard error is a terminal and the user did not ask for quiet).
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled);
    ~ProgressBar();

    // `detail` follows the percentage on the same line.
    void update (double fraction, const char* phase, const std::string& detail = {});

    // Clears the line so that what follows starts on a clean one.
    void clear();

    bool isEnabled() const noexcept { return enabled; }

private:
    bool enabled;
    int drawnWidth = 0; // characters on the line now; 0 when nothing is drawn
    int lastPermille = -1;
    std::string lastPhase, lastDetail;
};

bool stderrIsTerminal();
bool stdoutIsTerminal();

// How far a render that a batch started has come, told to the batch as lines of
// its standard error: "tonvel-progress 0.250".
std::string progressReport (double fraction);
// True when `line` is such a report (without its newline); sets fraction.
bool parseProgressReport (const std::string& line, double& fraction);

// The combined progress of a batch. Each file weighs by its size, near enough its
// share of the audio; a finished or failed file counts as done.
class BatchProgress
{
public:
    explicit BatchProgress (const std::vector<double>& weights);

    void start (int file);
    void set (int file, double fraction); // 0..1 of that file
    void finish (int file);

    double fraction() const;
    // "3 of 8 files done, 2 running"
    std::string detail() const;

private:
    enum class State { waiting, running, done };
    struct File
    {
        double weight = 1.0;
        double fraction = 0.0;
        State state = State::waiting;
    };
    std::vector<File> files;
    double totalWeight = 0.0;
};

} // namespace tonvelapp
