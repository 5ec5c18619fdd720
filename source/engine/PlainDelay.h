#pragma once

#include <algorithm>
#include <array>
#include <vector>

namespace tonvel
{

// Audio through a fixed delay and nothing else: what the processor does while the
// engine cannot run (before the first prepareToPlay, or at a rate the analysis does
// not work at), so that the host still gets its audio back at the latency it was told.
class PlainDelay
{
public:
    // Not for the audio thread (allocates).
    void prepare (int delaySamples)
    {
        for (auto& line : lines)
            line.assign (static_cast<std::size_t> (std::max (delaySamples, 0) + 1), 0.0f);
        pos = 0;
    }

    // In place, up to two channels. Audio thread; never allocates. Unprepared, it
    // leaves the audio as it is.
    void process (float* const* channels, int numChannels, int numSamples) noexcept
    {
        const int ringSize = static_cast<int> (lines[0].size());
        if (ringSize <= 1)
            return;
        const int used = std::min (numChannels, 2);
        for (int i = 0; i < numSamples; ++i)
        {
            const int readPos = pos + 1 == ringSize ? 0 : pos + 1;
            for (int c = 0; c < used; ++c)
            {
                float* line = lines[static_cast<std::size_t> (c)].data();
                line[pos] = channels[c][i];
                channels[c][i] = line[readPos];
            }
            pos = readPos;
        }
    }

private:
    std::array<std::vector<float>, 2> lines;
    int pos = 0;
};

} // namespace tonvel
