#pragma once

#include <string>

namespace tonvelapp
{

// A one-line progress bar on standard error, redrawn in place. Draws nothing
// unless enabled (standard error is a terminal and the user did not ask for quiet).
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled);
    ~ProgressBar();

    void update (double fraction, const char* phase);

    // Clears the line so that what follows starts on a clean one.
    void clear();

private:
    bool enabled;
    bool drawn = false;
    int lastPermille = -1;
    std::string lastPhase;
};

bool stderrIsTerminal();

} // namespace tonvelapp
