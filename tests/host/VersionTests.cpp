// One version everywhere: what a host shows for each format is the project's version,
// the one `tonvel-render --version` and the packages carry.
#include "HostLoading.h"

#include <cstdlib>

namespace
{

juce::String vst3Version (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    return types.isEmpty() ? juce::String ("(not loaded)") : types[0]->version;
}

// LV2 hosts read the version from the description: the release's revision, and the
// minor and micro numbers (an LV2 plug-in's major version is its URI).
void expectLv2Version (const juce::File& bundle)
{
    const auto ttl = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (ttl.isNotEmpty()) << bundle.getFullPathName();
    EXPECT_TRUE (ttl.contains ("doap:revision \"" TONVEL_VERSION "\"")) << ttl;
    const auto numbers = juce::StringArray::fromTokens (TONVEL_VERSION, ".", "");
    ASSERT_EQ (numbers.size(), 3);
    EXPECT_TRUE (ttl.contains ("lv2:minorVersion " + numbers[1] + " ;"));
    EXPECT_TRUE (ttl.contains ("lv2:microVersion " + numbers[2] + " ;"));
}

TEST (Version, TheBuiltFormatsReportTheProjectVersion)
{
    EXPECT_EQ (vst3Version (juce::File (TONVEL_VST3_PATH)), TONVEL_VERSION);
    expectLv2Version (juce::File (TONVEL_LV2_DIR).getChildFile ("Tonvel.lv2"));
}

// tests/packaging/check.sh runs this with the bundles unpacked from the Debian package.
TEST (Version, ThePackagedFormatsLoadAndReportTheProjectVersion)
{
    const char* root = std::getenv ("TONVEL_PACKAGE_ROOT");
    if (root == nullptr)
        GTEST_SKIP() << "TONVEL_PACKAGE_ROOT names an unpacked package's root";
    const juce::File usr = juce::File (root).getChildFile ("usr/lib");

    EXPECT_EQ (vst3Version (usr.getChildFile ("vst3/Tonvel.vst3")), TONVEL_VERSION);
    juce::VST3PluginFormat vst3;
    auto plugin = loadPlugin (vst3, usr.getChildFile ("vst3").getFullPathName(), "Tonvel.vst3", 44100.0);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Tonvel");
    plugin->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    plugin->releaseResources();

    expectLv2Version (usr.getChildFile ("lv2/Tonvel.lv2"));
    juce::LV2PluginFormat lv2;
    EXPECT_NE (loadPlugin (lv2, usr.getChildFile ("lv2").getFullPathName(), TONVEL_LV2_URI, 48000.0), nullptr);
}

} // namespace
