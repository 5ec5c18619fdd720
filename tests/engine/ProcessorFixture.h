#pragma once

#include "engine/Control.h"
#include "engine/state/StateBlob.h"
#include "engine/TonvelProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// A processor prepared like a host would: layout, rate, block size.
inline std::unique_ptr<TonvelProcessor> makeProcessor (double rate, int channels, int block = 512)
{
    auto p = std::make_unique<TonvelProcessor>();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    p->setBusesLayout (layout);
    p->setRateAndBufferSizeDetails (rate, block);
    p->prepareToPlay (rate, block);
    return p;
}

inline void setParam (TonvelProcessor& p, const char* id, float value)
{
    auto* param = tonvel::Control (p).parameterState().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Gives p a harmonic offset as a restored state does, its parameters kept.
inline bool restoreOffset (TonvelProcessor& p, double offset)
{
    tonvel::Control control (p);
    auto tree = control.parameterState().copyState();
    tree.setProperty ("harmOffset", offset, nullptr);
    juce::MemoryBlock blob;
    tonvel::writeStateBlob (tree, blob);
    return control.applyState (blob.getData(), blob.getSize()) == tonvel::StateAnswer::accepted;
}

// setStateInformation as a host calls it, with the answer the host is not given.
inline bool restore (TonvelProcessor& p, const void* data, size_t size)
{
    return tonvel::Control (p).applyState (data, size) == tonvel::StateAnswer::accepted;
}

enum class Mode { normal, bypassed };

// Runs channel data through the processor in blocks of the given size (0 runs
// one empty block first, then 512). Returns the processed channels.
inline std::vector<std::vector<float>> runThrough (TonvelProcessor& p, std::vector<std::vector<float>> chans,
                                                   int block, Mode mode = Mode::normal)
{
    juce::MidiBuffer midi;
    const int total = static_cast<int> (chans[0].size());
    const int numCh = static_cast<int> (chans.size());
    if (block == 0)
    {
        juce::AudioBuffer<float> empty (numCh, 0);
        p.processBlock (empty, midi);
        block = 512;
    }
    juce::AudioBuffer<float> buffer (numCh, block);
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min (block, total - pos);
        buffer.setSize (numCh, n, false, false, true);
        for (int c = 0; c < numCh; ++c)
            buffer.copyFrom (c, 0, chans[static_cast<size_t> (c)].data() + pos, n);
        if (mode == Mode::bypassed)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
        for (int c = 0; c < numCh; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, chans[static_cast<size_t> (c)].data() + pos);
    }
    return chans;
}

