#pragma once

// Reading files named on the command line that are not audio, and refusing what
// is not a file at all, without ever blocking on a pipe or a device.

#include <juce_core/juce_core.h>

#include <string>

namespace tonvelapp
{

// A file's path as the messages name it.
inline std::string pathOf (const juce::File& f) { return f.getFullPathName().toStdString(); }

// Reads a whole small file (a preset) without blocking on a pipe or a device
// and without reading more than `limit` bytes. Throws UsageError.
juce::MemoryBlock readSmallFile (const juce::File& file, size_t limit, const std::string& what);

// Refuses, with a message naming what it is, anything other than a regular file
// (a folder, a FIFO, a device, a socket, a missing file). Never blocks.
void checkRegularFile (const juce::File& file, const std::string& what);

} // namespace tonvelapp
