// Loading a saved state of 1 MB, the largest one accepted, in the shapes that
// cost the most: one value of character references, many attributes, many
// elements, text past ASCII.
#include "engine/Control.h"
#include "engine/state/StateBlob.h"
#include "engine/TonvelProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <string>

namespace
{

juce::MemoryBlock wrapped (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The root with `piece(i)` repeated until the blob is just under the limit.
template <typename Piece>
juce::MemoryBlock megabyteState (const char* open, const char* close, Piece piece)
{
    std::string text = open;
    const size_t room = static_cast<size_t> (tonvel::maxStateBytes) - 9 - std::string (close).size() - 64;
    for (int i = 0;; ++i)
    {
        const std::string next = piece (i);
        if (text.size() + next.size() > room)
            break;
        text += next;
    }
    return wrapped (text + close + "<PARAM id=\"target\" value=\"-30\"/></TONVEL>");
}

void loadState (benchmark::State& state, const juce::MemoryBlock& blob)
{
    TonvelProcessor p;
    tonvel::Control control (p);
    for (auto _ : state)
        if (control.applyState (blob.getData(), blob.getSize()) != tonvel::StateAnswer::accepted)
            state.SkipWithError ("refused");
    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (blob.getSize()));
}

void references (benchmark::State& state)
{
    static const auto blob = megabyteState ("<TONVEL v=\"", "\">", [] (int) { return std::string ("&#x10FFFF;"); });
    loadState (state, blob);
}

void attributes (benchmark::State& state)
{
    static const auto blob = megabyteState ("<TONVEL", ">", [] (int i) { return " a" + std::to_string (i) + "=\"1\""; });
    loadState (state, blob);
}

void elements (benchmark::State& state)
{
    static const auto blob = megabyteState ("<TONVEL>", "", [] (int i) { return "<X n=\"" + std::to_string (i) + "\"/>"; });
    loadState (state, blob);
}

void accented (benchmark::State& state)
{
    static const auto blob = megabyteState ("<TONVEL v=\"", "\">", [] (int) { return std::string ("\xc3\xa9"); });
    loadState (state, blob);
}

} // namespace

BENCHMARK (references)->Unit (benchmark::kMillisecond);
BENCHMARK (attributes)->Unit (benchmark::kMillisecond);
BENCHMARK (elements)->Unit (benchmark::kMillisecond);
BENCHMARK (accented)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit; // the processor's parameters expect one, as in a host
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
