// Loads the built bundles through the framework's plug-in hosting, as a DAW would.
#include "HostLoading.h"
#include "Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace
{

void checkHostedPlugin (juce::AudioPluginInstance& plugin)
{
    EXPECT_EQ (plugin.getName(), "Tonvel");

    const auto& params = plugin.getParameters();
    const char* names[] = { "Target Weight", "Auto Target", "Fundamental Balance", "Harmonic Balance",
                            "Preserve Groove", "Max Correction", "Listen Before" };
    int found = 0;
    int beforeIndex = -1;
    for (auto* p : params)
    {
        for (const char* n : names)
            if (p->getName (100) == n)
                ++found;
        if (p->getName (100) == "Listen Before")
            beforeIndex = p->getParameterIndex();
    }
    EXPECT_EQ (found, 7);
    ASSERT_GE (beforeIndex, 0);

    const double rate = 48000.0;
    plugin.setPlayConfigDetails (2, 2, rate, 512);
    plugin.prepareToPlay (rate, 512);

    params[beforeIndex]->setValueNotifyingHost (1.0f);
    const int total = 3840 + 4096;
    const auto signal = testsig::bassLine ({ { 33, -10.0, 0.2, 0.0 } }, rate);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int pos = 0; pos < total; pos += 512)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, pos + i < (int) signal.size() ? signal[(size_t) (pos + i)] : 0.0f);
        plugin.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    int mismatches = 0;
    for (int i = 3840; i < total && i - 3840 < (int) signal.size(); ++i)
        mismatches += out[(size_t) i] != signal[(size_t) (i - 3840)];
    EXPECT_EQ (mismatches, 0);

    // Hosts read the latency when they activate the plug-in (or after a block, for LV2).
    plugin.releaseResources();
    plugin.prepareToPlay (rate, 512);
    plugin.processBlock (buffer, midi);
    EXPECT_EQ (plugin.getLatencySamples(), 3840);
    plugin.releaseResources();
}

TEST (Host, LoadsTheBuiltVst3Bundle)
{
    auto plugin = loadVst3 (48000.0);
    ASSERT_NE (plugin, nullptr);
    checkHostedPlugin (*plugin);
}

TEST (Host, LoadsTheBuiltLv2BundleByItsUri)
{
    juce::LV2PluginFormat format;
    const juce::File dir (TONVEL_LV2_DIR);
    ASSERT_TRUE (dir.getChildFile ("Tonvel.lv2").isDirectory()) << dir.getFullPathName();
    auto plugin = loadPlugin (format, dir.getFullPathName(), TONVEL_LV2_URI, 48000.0);
    ASSERT_NE (plugin, nullptr);
    checkHostedPlugin (*plugin);
    // the one preset, by its name
    ASSERT_EQ (plugin->getNumPrograms(), 1);
    EXPECT_EQ (plugin->getProgramName (0), "Default");
}

// What hosts show of the plug-in besides its sound: units after the values (the same
// in both formats), and in the LV2 description a plug-in class and a licence.
TEST (Host, UnitsClassAndLicenceInBothFormats)
{
    auto plugin = loadVst3 (48000.0);
    ASSERT_NE (plugin, nullptr);
    const auto ttl = juce::File (TONVEL_LV2_DIR).getChildFile ("Tonvel.lv2/dsp.ttl").loadFileAsString();
    ASSERT_TRUE (ttl.isNotEmpty());

    std::map<juce::String, juce::String> lv2Units; // parameter port name -> unit as a host shows it
    const std::map<juce::String, juce::String> unitNames { { "db", "dB" }, { "pc", "%" } };
    for (const auto& block : juce::StringArray::fromTokens (ttl.replace ("\t] , [\n", "\x01"), "\x01", ""))
    {
        if (! block.startsWith ("\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index"))
            continue; // not a parameter's port (the framework's own carry a designation first)
        const auto name = block.fromFirstOccurrenceOf ("lv2:name \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        const auto unit = block.fromFirstOccurrenceOf ("units:unit units:", false, false).upToFirstOccurrenceOf (" ", false, false);
        lv2Units[name] = unit.isEmpty() ? juce::String() : (unitNames.count (unit) != 0 ? unitNames.at (unit) : "?" + unit);
    }

    const std::map<juce::String, juce::String> expected { { "Target Weight", "dB" }, { "Auto Target", "" },
                                                          { "Fundamental Balance", "%" }, { "Harmonic Balance", "%" },
                                                          { "Preserve Groove", "%" }, { "Max Correction", "dB" },
                                                          { "Listen Before", "" } };
    EXPECT_EQ (lv2Units, expected);
    std::map<juce::String, juce::String> vst3Units;
    for (auto* p : plugin->getParameters())
        if (p->getName (100) != "Bypass") // the wrapper's own, for hosts that bypass through a parameter
            vst3Units[p->getName (100)] = p->getLabel();
    EXPECT_EQ (vst3Units, expected);

    const auto description = ttl.fromFirstOccurrenceOf ("<" TONVEL_LV2_URI ">\n", false, false);
    EXPECT_TRUE (description.contains ("\ta lv2:DynamicsPlugin, lv2:Plugin ;\n"));
    EXPECT_TRUE (description.contains ("\tdoap:license <http://spdx.org/licenses/GPL-3.0-or-later> ;\n"));
}

// What a validator's program scan reads: one program list, its one program named.
TEST (Host, Vst3ProgramListNamesItsOneProgram)
{
    auto plugin = loadVst3 (48000.0);
    ASSERT_NE (plugin, nullptr);
    auto* component = vst3Component (*plugin);
    ASSERT_NE (component, nullptr);
    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)),
               Steinberg::kResultOk);
    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    ASSERT_EQ (list.programCount, 1);
    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))),
               "Default");
    units->release();
}

// ---------------------------------------------------------------------------
// The VST3 driven through its own interfaces, the way a DAW drives it: bus
// arrangement requests whose answers the host may ignore, then blocks in the
// host's own channel counts.
namespace vst = Steinberg::Vst;

struct Arrangement
{
    vst::SpeakerArrangement in, out;
};

// numOutputs < 0: the host reads the arrangement back after its requests and passes
// what the plug-in answered, the inputs padded with silent channels.
std::vector<std::vector<float>> runAsHost (juce::AudioPluginInstance& plugin, const std::vector<Arrangement>& requests,
                                           std::vector<std::vector<float>> inputs, int numOutputs,
                                           double rate, int block)
{
    auto* component = vst3Component (plugin);
    vst::IAudioProcessor* processor = nullptr;
    if (component == nullptr
        || component->queryInterface (vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != Steinberg::kResultOk)
        return {};

    vst::ProcessSetup setup { vst::kRealtime, vst::kSample32, block, rate };
    processor->setupProcessing (setup);
    for (auto request : requests)
        processor->setBusArrangements (&request.in, 1, &request.out, 1); // the answer is ignored, as some hosts do
    if (numOutputs < 0)
    {
        vst::SpeakerArrangement in = 0, out = 0;
        processor->getBusArrangement (vst::kInput, 0, in);
        processor->getBusArrangement (vst::kOutput, 0, out);
        inputs.resize ((size_t) vst::SpeakerArr::getChannelCount (in), std::vector<float> (inputs[0].size(), 0.0f));
        numOutputs = vst::SpeakerArr::getChannelCount (out);
    }
    component->activateBus (vst::kAudio, vst::kInput, 0, true);
    component->activateBus (vst::kAudio, vst::kOutput, 0, true);
    component->setActive (true);
    processor->setProcessing (true);

    const int total = static_cast<int> (inputs[0].size());
    std::vector<std::vector<float>> in (inputs.size(), std::vector<float> ((size_t) block));
    std::vector<std::vector<float>> out ((size_t) numOutputs, std::vector<float> ((size_t) block));
    std::vector<float*> inPtrs, outPtrs;
    for (auto& c : in)
        inPtrs.push_back (c.data());
    for (auto& c : out)
        outPtrs.push_back (c.data());
    std::vector<std::vector<float>> result ((size_t) numOutputs);

    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min (block, total - pos);
        for (size_t c = 0; c < inputs.size(); ++c)
            std::copy (inputs[c].begin() + pos, inputs[c].begin() + pos + n, in[c].begin());
        vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = static_cast<Steinberg::int32> (inPtrs.size());
        inBus.channelBuffers32 = inPtrs.data();
        outBus.numChannels = numOutputs;
        outBus.channelBuffers32 = outPtrs.data();
        vst::ProcessData data;
        data.processMode = vst::kRealtime;
        data.symbolicSampleSize = vst::kSample32;
        data.numSamples = n;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        processor->process (data);
        for (size_t c = 0; c < out.size(); ++c)
            result[c].insert (result[c].end(), out[c].begin(), out[c].begin() + n);
    }

    processor->setProcessing (false);
    component->setActive (false);
    processor->release();
    return result;
}

// Two pitches, one loud and one weak, over and over.
struct TwoPitchLine
{
    static constexpr double rate = 48000.0;
    static constexpr double noteSeconds = 0.3, gapSeconds = 0.06;
    static constexpr int rounds = 12;
    static constexpr int loud = 33, weak = 38;

    TwoPitchLine()
    {
        std::vector<testsig::BassNote> notes;
        for (int r = 0; r < rounds; ++r)
        {
            notes.push_back ({ loud, -12.0, noteSeconds, gapSeconds });
            notes.push_back ({ weak, -24.0, noteSeconds, gapSeconds });
        }
        signal = testsig::bassLine (notes, rate);
    }

    // Loud minus weak fundamental level (dB) over the second half, read delay samples late.
    double difference (const std::vector<float>& x, int delay) const
    {
        const int step = static_cast<int> ((noteSeconds + gapSeconds) * rate);
        const int from = static_cast<int> (0.12 * rate), length = static_cast<int> (0.15 * rate);
        double sum = 0.0;
        for (int r = rounds / 2; r < rounds; ++r)
        {
            const int start = 2 * r * step + from + delay;
            sum += testsig::toDb (testsig::amplitudeAt (x, start, length, testsig::midiToHz (loud), rate))
                 - testsig::toDb (testsig::amplitudeAt (x, start + step, length, testsig::midiToHz (weak), rate));
        }
        return sum / (rounds - rounds / 2);
    }

    std::vector<float> signal;
};

TEST (Host, EveryTrackLayoutBalancesTheBassIncludingAMonoTrackInArdour7)
{
    constexpr auto mono = vst::SpeakerArr::kMono;
    constexpr auto stereo = vst::SpeakerArr::kStereo;
    const TwoPitchLine line;
    const int latency = 3840;
    auto bass = line.signal;
    bass.insert (bass.end(), (size_t) latency, 0.0f);
    const std::vector<float> silence (bass.size(), 0.0f);

    struct Case
    {
        const char* track;
        std::vector<Arrangement> requests;
        std::vector<std::vector<float>> inputs;
        int outputs; // < 0: as the plug-in answered
    };
    const Case cases[] = {
        { "mono track, the answer read back", { { mono, mono } }, { bass }, -1 },
        { "stereo track", { { stereo, stereo } }, { bass, bass }, 2 },
        // Ardour 7 with strict I/O (checked in the real Ardour): it asks for the connected
        // channels, stereo in with mono out, ignores the answer and passes two channels
        // each way, the second input silent.
        { "mono track in Ardour 7", { { stereo, mono } }, { bass, silence }, 2 },
    };

    const double inDifference = line.difference (line.signal, 0);
    ASSERT_NEAR (inDifference, 12.0, 0.3);
    std::vector<float> reference;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.track);
        auto plugin = loadVst3 (line.rate);
        ASSERT_NE (plugin, nullptr);
        const auto out = runAsHost (*plugin, c.requests, c.inputs, c.outputs, line.rate, 512);
        ASSERT_FALSE (out.empty());
        // The VST3 answers stereo whatever it is asked: the one layout Ardour 7 plays through.
        ASSERT_EQ (out.size(), c.outputs > 0 ? (size_t) c.outputs : 2u);
        ASSERT_EQ (out[0].size(), bass.size());

        const double outDifference = line.difference (out[0], latency);
        EXPECT_LT (outDifference, 0.4 * inDifference) << "loud minus weak: in " << inDifference << " dB, out " << outDifference;
        EXPECT_GT (outDifference, 0.0) << "the loud pitch stays the louder one";
        std::printf ("%s: loud minus weak pitch %.2f dB in, %.2f dB out\n", c.track, inDifference, outDifference);

        // Every layout hears the same bass, so every channel that carried it gives the
        // same output, and a silent companion channel stays silent.
        if (reference.empty())
            reference = out[0];
        for (size_t ch = 0; ch < out.size(); ++ch)
        {
            const bool carriedBass = ch < c.inputs.size() && c.inputs[ch] == bass;
            float worst = 0.0f;
            for (size_t i = 0; i < out[ch].size(); ++i)
                worst = std::max (worst, std::abs (out[ch][i] - (carriedBass ? reference[i] : 0.0f)));
            EXPECT_LE (worst, 1.0e-6f) << "channel " << ch;
        }
    }
}

} // namespace
