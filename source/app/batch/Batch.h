// Many files at once: each input rendered to a folder by its own tonvel-render
// process, a few at a time, so one file's failure (or crash) touches no other.
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tonvelapp
{

// The inputs a batch renders, in the order given; a folder stands for its audio
// files (by extension, sorted by name, not descending into subfolders).
// Throws UsageError for a folder without any.
std::vector<juce::File> batchInputs (const std::vector<std::string>& arguments);

// How one file of a batch went.
struct BatchResult
{
    juce::File input, output;
    bool ok = false;
    juce::String message; // why it failed, or the warnings of a success
    int notes = 0;
    double seconds = 0.0; // of audio
    double elapsed = 0.0; // wall clock, s
    // Loudest minus weakest pitch (mean weight over its judged notes), dB;
    // negative when fewer than two pitches were judged.
    double spreadBefore = -1.0, spreadAfter = -1.0;
};

// Fills the figures of a result from the JSON report a render wrote.
void readReportFigures (const juce::String& json, BatchResult& result);

juce::String formatBatchTable (const std::vector<BatchResult>& results);

// What the command line asks of a batch. Its own type, so the batch needs nothing
// of the command that starts it.
struct BatchSetup
{
    std::string outDir;
    int jobs = 0;                     // renders at a time; 0: one per core
    std::vector<std::string> inputs;  // as given, see batchInputs
    std::vector<std::string> perFile; // the options of each file's render
    bool force = false;
    bool quiet = false;
};

// Checks every destination first, then renders; prints a line per finished file
// and the table at the end. Returns the exit status: 2 when any file failed.
int renderBatch (const BatchSetup& o);

} // namespace tonvelapp
