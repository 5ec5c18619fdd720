// The processor as the window, the renderer and the tests drive it: parameters
// resolved once, learning, frames, state blobs and the hop length, without string
// IDs or bare command numbers. Message thread (or the renderer's own thread, which
// stands in for it); the processor's members stay as the audio thread uses them.
#pragma once

#include "engine/FrameQueue.h"
#include "engine/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class TonvelProcessor;

namespace tonvel
{

// One parameter, looked up once.
class Param
{
public:
    Param (juce::AudioProcessorValueTreeState& state, ParamIndex index);

    // The value in the parameter's own units (dB, percent, 0/1).
    float value() const noexcept { return raw->load(); }
    bool isOn() const noexcept { return value() > 0.5f; }

    // Sets the value in its own units as one host gesture.
    void set (float v) const;

    const ParamInfo& info() const noexcept { return *row; }

private:
    const ParamInfo* row;
    std::atomic<float>* raw;
    juce::RangedAudioParameter* parameter;
};

// What a learn pass gave, taken once.
struct LearnAnswer
{
    enum class Kind
    {
        none,        // no pass has ended since the last answer was taken
        learned,     // target and harmOffset hold what was learned
        nothingHeard // the pass heard no bass; nothing changed
    };

    Kind kind = Kind::none;
    float target = 0.0f;     // dB
    double harmOffset = 0.0; // dB
};

enum class StateAnswer
{
    accepted,
    refused // not a state of this plug-in, or damaged; nothing changed
};

class Control
{
public:
    explicit Control (TonvelProcessor& p);

    Param param (ParamIndex index) const { return params[static_cast<size_t> (index)]; }

    const Param& target() const noexcept { return params[static_cast<size_t> (paramTarget)]; }
    const Param& autoTarget() const noexcept { return params[static_cast<size_t> (paramAuto)]; }
    const Param& listenBefore() const noexcept { return params[static_cast<size_t> (paramBefore)]; }

    void startLearning() noexcept;
    void stopLearning() noexcept;
    LearnAnswer takeLearnAnswer() noexcept;

    // Hands every queued frame, oldest first, to onFrame; returns how many.
    template <typename OnFrame>
    int drainFrames (OnFrame&& onFrame)
    {
        int count = 0;
        Frame f;
        while (readFrame (fifo, ring, f))
        {
            ++count;
            onFrame (f);
        }
        return count;
    }

    StateAnswer applyState (const void* data, size_t size);
    juce::MemoryBlock state() const;

    // Input samples per analysis frame at the rate last prepared.
    int hopSamples() const noexcept;

    TonvelProcessor& processor;

private:
    std::vector<Param> params;
    juce::AbstractFifo& fifo;
    const FrameRing& ring;
};

} // namespace tonvel
