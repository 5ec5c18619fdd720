// The processor as the window, the renderer and the tests drive it: parameters
// resolved once, learning, frames, state blobs and the hop length, without string
// IDs or bare command numbers. The processor's members are private; this is the way
// to them. Message thread (or the offline runner's thread, which stands in for it).
#pragma once

#include "engine/handoff/Handoff.h"
#include "engine/Parameters.h"
#include "engine/TonvelProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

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

enum class StateAnswer
{
    accepted,
    refused // not a state of this plug-in, or damaged; nothing changed
};

struct ControlTestAccess;

class Control
{
public:
    explicit Control (TonvelProcessor& p);

    Param param (ParamIndex index) const { return params[static_cast<size_t> (index)]; }

    const Param& target() const noexcept { return params[static_cast<size_t> (paramTarget)]; }
    const Param& autoTarget() const noexcept { return params[static_cast<size_t> (paramAuto)]; }
    const Param& listenBefore() const noexcept { return params[static_cast<size_t> (paramBefore)]; }

    // Delta listening (the processed signal minus the delayed input): no host
    // parameter, but saved with the state. The audio thread takes it at its next block.
    // Tells the host that the state changed, so the project counts as changed.
    void setDelta (bool on);
    bool delta() const noexcept { return processor.deltaShared.load(); }

    // Live: no look-ahead and no latency (see Core::live). No host parameter, saved with
    // the state; the latency the plug-in reports follows at once, and the host is told.
    void setLive (bool on);
    bool live() const noexcept { return processor.liveShared.load(); }

    // The per-pitch target curve (dB per note number): no host parameter either, saved
    // with the state. Each offset is kept as the curve holds it (usableOffset); the
    // host is told the state changed, and the audio thread takes it at its next block.
    void setPitchCurve (const PitchCurve& curve);
    // While a gesture lasts (a drag), the engine follows each step without the host being
    // told of each; at its end, announceStateChange tells the host once.
    void previewPitchCurve (const PitchCurve& curve) noexcept { processor.setPitchCurve (curve); }
    // Tells the host that the state changed, so the project counts as changed.
    void announceStateChange();
    PitchCurve pitchCurve() const noexcept { return processor.pitchCurve(); }

    void startLearning() noexcept { processor.handoff.startLearning(); }
    void stopLearning() noexcept { processor.handoff.stopLearning(); }
    LearnAnswer takeLearnAnswer() noexcept { return processor.handoff.takeLearnAnswer(); }

    // Hands every queued frame, oldest first, to onFrame; returns how many.
    template <typename OnFrame>
    int drainFrames (OnFrame&& onFrame)
    {
        return processor.handoff.drainFrames (std::forward<OnFrame> (onFrame));
    }
    int framesWaiting() const noexcept { return processor.handoff.framesWaiting(); }

    StateAnswer applyState (const void* data, size_t size);
    juce::MemoryBlock state() const;

    // The harmonic offset the state holds (dB): learned, or restored.
    double harmOffset() const noexcept;
    // Sets it as a learn pass does (a reference's, say); the engine takes it at its next
    // block, and it is saved with the state. Out of range or not a number: as a restore reads it.
    void setHarmOffset (double offsetDb);

    // Input samples per analysis frame at the rate last prepared.
    int hopSamples() const noexcept;

    // The host parameters themselves, for the window's attachments and the window
    // settings it keeps in the state.
    juce::AudioProcessorValueTreeState& parameterState() noexcept;

    // The engine as the last block left it; between blocks only (the offline runner,
    // whose thread stands in for the audio thread, and tests).
    const Core& engine() const noexcept;

private:
    // Tests stand in for the audio thread through ControlTestAccess (tests/support).
    friend struct ControlTestAccess;
    Handoff& audioSide() noexcept { return processor.handoff; }

    TonvelProcessor& processor;
    std::vector<Param> params;
};

} // namespace tonvel
