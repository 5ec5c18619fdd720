/*
 * Drives one input file, and the stems linked to it, through a shared offline runner. Settings and
 * presets go to the runner's control first, then learn() or render() makes a pass with the state
 * held there. Both take their progress from nextPass(), which gives each pass its slot in the
 * order of the calls.
 */
#include "app/passes/Render.h"

#include "app/Errors.h"

namespace tonvelapp
{

Renderer::Renderer (AudioInput& in, int blockSize)
    : input (in), runner (in.format().channels, in.format().rate, blockSize)
{
}

void Renderer::setParameter (int index, float value)
{
    control().param (static_cast<tonvel::ParamIndex> (index)).set (value);
}

void Renderer::loadPreset (const juce::MemoryBlock& blob, const std::string& name)
{
    // A host is never told that a state was refused; a user who named a file must
    // hear about it.
    if (control().applyState (blob.getData(), blob.getSize()) == tonvel::StateAnswer::refused)
        throw UsageError (name + " is not a saved Tonvel state");
}

juce::MemoryBlock Renderer::savePreset() { return control().state(); }

std::function<void (double)> Renderer::nextPass (const char* phase)
{
    const int pass = passIndex++;
    // With two passes, the second one half done reports (1 + 0.5) / 2 = 0.75. The function keeps
    // `this` and the bare phase pointer, so both must outlive the pass.
    return [this, pass, phase] (double fraction) {
        if (progress)
            progress ((pass + fraction) / passes, phase);
    };
}

std::vector<tonvel::RunPath> Renderer::pathsOf (AudioOutput* out, const std::vector<LinkedStem>& linked) const
{
    // The analysed file stays first: render() reads the first count as its own and the rest as the
    // stems'.
    std::vector<tonvel::RunPath> paths { { &input, out } };
    for (const auto& stem : linked)
    {
        if (stem.input->format().rate != input.format().rate || stem.input->length() != input.length())
            throw InternalError (stem.input->name() + " does not match the analysed file");
        paths.push_back ({ stem.input, stem.output });
    }
    return paths;
}

tonvel::LearnAnswer Renderer::learn()
{
    // The render pass counts the samples that are not numbers.
    return runner.learn (input, input.length(), nextPass ("learning"));
}

juce::int64 Renderer::render (AudioOutput* out, bool keepLatency, const FrameFn& onFrame,
                              const std::vector<LinkedStem>& linked)
{
    const int delay = latency();
    tonvel::RunSetup setup;
    setup.paths = pathsOf (out, linked);
    setup.skip = keepLatency ? 0 : delay;
    setup.written = input.length() + (keepLatency ? delay : 0);
    // For 48000 samples and a delay of 512, aligned output skips 512 and writes 48000, while raw
    // output skips none and writes 48512; both runs last 48512.
    setup.length = setup.skip + setup.written;
    const juce::int64 hop = runner.hopSamples();
    if (onFrame)
        setup.onHop = [&onFrame, hop] (const tonvel::HopFacts& h, juce::int64 k) {
            onFrame ({ h.frame, k * hop, (k + 1) * hop });
        };
    setup.progress = nextPass ("rendering");

    const auto counts = runner.run (setup);
    // This total grows over repeated renders, while the stems' counts are replaced each time.
    nonFinite += counts[0];
    linkedNonFinite.assign (counts.begin() + 1, counts.end());
    return setup.written;
}

} // namespace tonvelapp
