#pragma once

// Loading the built bundles through the framework's plug-in hosting, shared by the host tests.
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
// The framework's own step of its message loop on this platform (what a host's loop runs).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

// A VST3 tells its host of news from its own message thread, and the host takes it on
// its message thread: the host's loop runs until `done` or the time is up.
template <typename Done>
void runHostLoopUntil (Done&& done, int milliseconds = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& searchPath,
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

// The VST3 component behind a loaded plug-in, for the calls the framework's host
// does not make itself; null for a plug-in of another format.
inline Steinberg::Vst::IComponent* vst3Component (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());
        }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions (visitor);
    return visitor.component;
}

inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double rate)
{
    juce::VST3PluginFormat format;
    const juce::File bundle (TONVEL_VST3_PATH);
    EXPECT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    return loadPlugin (format, bundle.getParentDirectory().getFullPathName(), "Tonvel.vst3", rate);
}

inline std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double rate)
{
    juce::LV2PluginFormat format;
    return loadPlugin (format, TONVEL_LV2_DIR, TONVEL_LV2_URI, rate);
}

} // namespace
