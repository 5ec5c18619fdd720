// Loads the built bundles through the framework's plug-in hosting, as a DAW would.
#include "Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{

// Searches the folder and its subfolders, keeps the entries whose path or identifier contains the
// given text and creates the first plug-in type they describe, for blocks of 512 samples. Returns
// null if none matches; a failed creation is reported here but does not end the test, so callers
// check for null themselves.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& searchPath,
                                                       const juce::String& fileOrIdentifier, double rate)
{
    juce::StringArray found = format.searchPathsForPlugins (juce::FileSearchPath (searchPath), true, false);
    juce::OwnedArray<juce::PluginDescription> types;
    for (const auto& f : found)
        if (f.contains (fileOrIdentifier))
            format.findAllTypesForFile (types, f);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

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
    // Stops here if the name was missing, as -1 must not be used as an index below.
    ASSERT_GE (beforeIndex, 0);

    const double rate = 48000.0;
    plugin.setPlayConfigDetails (2, 2, rate, 512);
    plugin.prepareToPlay (rate, 512);

    // Listen Before makes the output predictable: it is the input, delayed.
    params[beforeIndex]->setValueNotifyingHost (1.0f);
    // The latency of 3840 samples (80 ms at 48 kHz) plus 4096 samples to compare. That is 15.5
    // blocks, so the loop runs 16 and collects 8192 samples.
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
    // The first 3840 samples are the delay filling up and are skipped; from there on the output
    // must equal the input exactly.
    int mismatches = 0;
    for (int i = 3840; i < total && i - 3840 < (int) signal.size(); ++i)
        mismatches += out[(size_t) i] != signal[(size_t) (i - 3840)];
    EXPECT_EQ (mismatches, 0);

    // Hosts read the latency when they activate the plug-in (or after a block, for LV2).
    plugin.releaseResources();
    plugin.prepareToPlay (rate, 512);
    // Its audio is not checked; the block is there so that the latency has been reported in either
    // format.
    plugin.processBlock (buffer, midi);
    EXPECT_EQ (plugin.getLatencySamples(), 3840);
    plugin.releaseResources();
}

TEST (Host, LoadsTheBuiltVst3Bundle)
{
    juce::VST3PluginFormat format;
    const juce::File bundle (TONVEL_VST3_PATH);
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    // The search covers the bundle's parent folder, so the file name picks the bundle out.
    auto plugin = loadPlugin (format, bundle.getParentDirectory().getFullPathName(), "Tonvel.vst3", 48000.0);
    ASSERT_NE (plugin, nullptr);
    checkHostedPlugin (*plugin);
}

TEST (Host, LoadsTheBuiltLv2BundleByItsUri)
{
    juce::LV2PluginFormat format;
    const juce::File dir (TONVEL_LV2_DIR);
    ASSERT_TRUE (dir.getChildFile ("Tonvel.lv2").isDirectory()) << dir.getFullPathName();
    // LV2 plug-ins are listed by URI and not by path, so the URI is what has to match.
    auto plugin = loadPlugin (format, dir.getFullPathName(), JucePlugin_LV2URI, 48000.0);
    ASSERT_NE (plugin, nullptr);
    checkHostedPlugin (*plugin);
}

} // namespace
