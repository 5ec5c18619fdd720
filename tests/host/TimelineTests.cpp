// A host runs idle cycles and pre-roll of no fixed length before it exports a passage.
// Through both plug-in formats, with a play head that reports the timeline, the passage
// must come out the same bit for bit whatever ran before it.
#include "HostLoading.h"
#include "Signals.h"

#include <cstring>
#include <vector>

namespace
{

struct Timeline final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (position);
        return info;
    }

    bool playing = false;
    juce::int64 position = 0;
};

std::vector<float> bassPassage (double rate)
{
    std::vector<testsig::BassNote> notes;
    const int pitches[] = { 28, 40, 33, 45, 31, 36 };
    for (int i = 0; i < 6; ++i)
        notes.push_back ({ pitches[i], -32.0 + (i % 3) * 6.0, 0.2, i % 2 == 0 ? 0.05 : 0.0 });
    return testsig::bassLine (notes, rate);
}

// A new instance: idleSamples of silence while stopped, then the passage playing from
// timeline sample start, in blocks of 512; returns the passage's output, first channel.
std::vector<float> play (bool vst3, const std::vector<float>& passage, int idleSamples, juce::int64 start, double rate)
{
    auto instance = vst3 ? loadVst3 (rate) : loadLv2 (rate);
    if (instance == nullptr)
        return {};
    auto& plugin = *instance;
    constexpr int block = 512;
    Timeline timeline;
    plugin.setPlayHead (&timeline);
    plugin.prepareToPlay (rate, block);

    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (int done = 0; done < idleSamples;)
    {
        const int n = juce::jmin (block, idleSamples - done);
        juce::AudioBuffer<float> idle (buffer.getArrayOfWritePointers(), channels, n);
        idle.clear();
        plugin.processBlock (idle, midi);
        done += n;
    }

    timeline.playing = true;
    std::vector<float> out;
    const int total = static_cast<int> (passage.size());
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = juce::jmin (block, total - pos);
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), channels, n);
        part.clear();
        for (int ch = 0; ch < juce::jmin (2, channels); ++ch)
            part.copyFrom (ch, 0, passage.data() + pos, n);
        timeline.position = start + pos;
        plugin.processBlock (part, midi);
        out.insert (out.end(), part.getReadPointer (0), part.getReadPointer (0) + n);
    }
    plugin.releaseResources();
    plugin.setPlayHead (nullptr);
    return out;
}

TEST (Timeline, APassageComesOutTheSameWhateverTheHostRanBeforeIt)
{
    const double rate = 44100.0;
    auto passage = bassPassage (rate);
    passage.resize (passage.size() + 4096, 0.0f); // room for the latency
    for (const bool vst3 : { true, false })
    {
        SCOPED_TRACE (vst3 ? "VST3" : "LV2");
        constexpr juce::int64 start = 3 * 44100 + 17; // a passage that starts off any grid
        const auto reference = play (vst3, passage, 0, start, rate);
        ASSERT_EQ (reference.size(), passage.size());
        for (const int idle : { 16, 1000, 44100 })
        {
            const auto got = play (vst3, passage, idle, start, rate);
            ASSERT_EQ (got.size(), reference.size());
            EXPECT_EQ (std::memcmp (got.data(), reference.data(), got.size() * sizeof (float)), 0)
                << idle << " samples of idle cycles before the passage";
        }
    }
}

} // namespace
