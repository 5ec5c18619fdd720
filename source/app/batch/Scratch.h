// The folder where a batch's renders leave their reports. It is named after the
// batch's process and locked while that process lives, so a folder left by a
// batch killed outright is known as such and removed by the next batch.
#pragma once

#include <juce_core/juce_core.h>

namespace tonvelapp
{

class ScratchFolder
{
public:
    // In `parent`, after removing the folders there of batches that are gone.
    explicit ScratchFolder (const juce::File& parent);
    ~ScratchFolder();
    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File& dir() const { return folder; }
    // Removes the folder and what the renders wrote in it (the lock goes with the process).
    void remove() const;

private:
    juce::File folder;
    int lock = -1;
};

// Removes every folder in `parent` that is certainly a gone batch's scratch
// folder: named as a batch names it, ours, not a link, its process gone, its
// lock free, and holding nothing but reports and their temporaries. Returns how
// many it removed.
int removeGoneScratchFolders (const juce::File& parent);

} // namespace tonvelapp
