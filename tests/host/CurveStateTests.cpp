// The pitch curve and Delta are kept in the plug-in's state, not in parameters: through the
// framework's own VST3 and LV2 hosting, a project saved and opened again brings them back,
// and the host still sees the seven parameters and nothing more.
#include "HostLoading.h"
#include "Signals.h"

#include <functional>

namespace
{

// The plug-in's state blob as a project stores it, with `extra` inside its root.
juce::MemoryBlock stateBlob (const juce::String& rootAttributes, const juce::String& extra)
{
    const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TONVEL harmOffset=\"-8.0\"" + rootAttributes + ">"
                     "<PARAM id=\"auto\" value=\"1.0\"/><PARAM id=\"before\" value=\"0.0\"/><PARAM id=\"fund\" value=\"80.0\"/>"
                     "<PARAM id=\"groove\" value=\"65.0\"/><PARAM id=\"harm\" value=\"50.0\"/><PARAM id=\"maxcorr\" value=\"6.0\"/>"
                     "<PARAM id=\"target\" value=\"-18.0\"/>"
                     + extra + "</TONVEL>";
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (xml.getNumBytesAsUTF8()));
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// What a host stores for the plug-in in its project wraps the plug-in's own blob in the
// format's own record: a project from `plugin` with its blob replaced by `blob`.
juce::MemoryBlock projectWith (juce::AudioPluginInstance& plugin, bool vst3, const juce::MemoryBlock& blob)
{
    juce::MemoryBlock project;
    plugin.getStateInformation (project);
    if (vst3)
    {
        // The component's state: our blob (magic, length, text, zero byte), then the framework's trailer.
        auto xml = juce::AudioProcessor::getXmlFromBinary (project.getData(), static_cast<int> (project.getSize()));
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock data;
        if (component == nullptr || ! data.fromBase64Encoding (component->getAllSubText()) || data.getSize() < 9)
            return {};
        const auto ours = 8 + juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + 4) + 1;
        juce::MemoryBlock rebuilt (blob);
        rebuilt.append (static_cast<const char*> (data.getData()) + ours, data.getSize() - ours);
        component->deleteAllTextElements();
        component->addTextElement (rebuilt.toBase64Encoding());
        project.reset();
        juce::AudioProcessor::copyXmlToBinary (*xml, project);
        return project;
    }
    // A Turtle text whose state string is the blob in the framework's base64.
    const auto text = project.toString();
    const int at = text.indexOf ("StateString");
    const int open = text.indexOf (at, "\"");
    const int close = text.indexOf (open + 1, "\"");
    if (at < 0 || open < 0 || close < 0)
        return {};
    const auto patched = text.replaceSection (open + 1, close - open - 1, blob.toBase64Encoding());
    return { patched.toRawUTF8(), patched.getNumBytesAsUTF8() };
}

const juce::String curve = "<PITCH_OFFSETS><OFFSET note=\"33\" dB=\"4.0\"/><OFFSET note=\"40\" dB=\"-3.5\"/></PITCH_OFFSETS>";

std::vector<float> play (juce::AudioPluginInstance& plugin, const std::vector<float>& line)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (size_t pos = 0; pos < line.size(); pos += 512)
    {
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < 512; ++i)
                buffer.setSample (c, static_cast<int> (i), pos + i < line.size() ? line[pos + i] : 0.0f);
        plugin.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    return out;
}

using Loader = std::function<std::unique_ptr<juce::AudioPluginInstance>()>;

// A new instance given a project's state as a host opening the project gives it.
std::unique_ptr<juce::AudioPluginInstance> opened (const Loader& load, const juce::MemoryBlock& project)
{
    auto plugin = load();
    if (plugin == nullptr || project.isEmpty())
        return nullptr;
    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    plugin->setStateInformation (project.getData(), static_cast<int> (project.getSize()));
    return plugin;
}

double rmsDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * static_cast<double> (a[i] - b[i]);
    return std::sqrt (sum / static_cast<double> (a.size()));
}

TEST (HostState, ThePitchCurveAndDeltaComeBackWithTheProjectInBothFormats)
{
    const auto line = testsig::bassLine (testsig::unevenLine (2, 0.3, 0.1), 48000.0);
    struct Format
    {
        const char* name;
        bool vst3;
        Loader load;
    };
    const Format formats[] = { { "VST3", true, [] { return loadVst3 (48000.0); } },
                               { "LV2", false, [] { return loadLv2 (48000.0); } } };
    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.name);
        auto fresh = format.load();
        ASSERT_NE (fresh, nullptr);
        const auto projectOf = [&] (const juce::String& attributes, const juce::String& extra) {
            return projectWith (*fresh, format.vst3, stateBlob (attributes, extra));
        };

        auto first = opened (format.load, projectOf (" delta=\"1\"", curve));
        ASSERT_NE (first, nullptr);
        juce::StringArray names;
        for (auto* p : first->getParameters())
            if (p->getName (100) != "Bypass") // the host's own
                names.add (p->getName (100));
        EXPECT_EQ (names.joinIntoString (", "), "Target Weight, Auto Target, Fundamental Balance, Harmonic Balance, "
                                                "Preserve Groove, Max Correction, Listen Before");
        const auto heard = play (*first, line);

        // Saved by the host and opened again in a new instance: the same sound.
        juce::MemoryBlock project;
        first->getStateInformation (project);
        auto again = opened (format.load, project);
        ASSERT_NE (again, nullptr);
        EXPECT_TRUE (play (*again, line) == heard);

        // Each of them changes the sound, so the equality above says both came back.
        auto deltaOnly = opened (format.load, projectOf (" delta=\"1\"", {}));
        auto curveOnly = opened (format.load, projectOf ({}, curve));
        ASSERT_TRUE (deltaOnly != nullptr && curveOnly != nullptr);
        EXPECT_GT (rmsDifference (heard, play (*deltaOnly, line)), 1e-3) << "the curve";
        EXPECT_GT (rmsDifference (heard, play (*curveOnly, line)), 1e-2) << "Delta";
    }
}

struct LatencyListener final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        told += details.latencyChanged ? 1 : 0;
    }
    int told = 0;
};

TEST (HostState, LiveComesWithTheProjectAndTheHostFollowsTheLatencyBothWays)
{
    const auto line = testsig::bassLine ({ { 33, -12.0, 0.3, 0.1 }, { 40, -18.0, 0.3, 0.1 } }, 48000.0);
    const std::pair<bool, Loader> formats[] = { { true, [] { return loadVst3 (48000.0); } },
                                                { false, [] { return loadLv2 (48000.0); } } };
    for (const auto& [vst3, load] : formats)
    {
        SCOPED_TRACE (vst3 ? "VST3" : "LV2");
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
        plugin->prepareToPlay (48000.0, 512);
        const auto lookAhead = projectWith (*plugin, vst3, stateBlob ({}, {}));
        const auto live = projectWith (*plugin, vst3, stateBlob (" live=\"1\"", {}));
        LatencyListener listener;
        plugin->addListener (&listener);
        play (*plugin, { 0.0f }); // the LV2 host reads the latency after a block
        runHostLoopUntil ([&] { return plugin->getLatencySamples() == 3840; });
        EXPECT_EQ (plugin->getLatencySamples(), 3840);
        listener.told = 0;

        plugin->setStateInformation (live.getData(), static_cast<int> (live.getSize()));
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == "Listen Before")
                p->setValueNotifyingHost (1.0f);
        const auto heard = play (*plugin, line);
        runHostLoopUntil ([&] { return plugin->getLatencySamples() == 0; });
        EXPECT_EQ (plugin->getLatencySamples(), 0);
        EXPECT_GE (listener.told, 1);
        // Listen Before in Live is the input itself, at once.
        EXPECT_TRUE (std::equal (line.begin(), line.end(), heard.begin()));

        const int toldBefore = listener.told;
        plugin->setStateInformation (lookAhead.getData(), static_cast<int> (lookAhead.getSize()));
        play (*plugin, { 0.0f });
        runHostLoopUntil ([&] { return plugin->getLatencySamples() == 3840; });
        EXPECT_EQ (plugin->getLatencySamples(), 3840);
        EXPECT_GT (listener.told, toldBefore);
        plugin->removeListener (&listener);
    }
}
} // namespace
