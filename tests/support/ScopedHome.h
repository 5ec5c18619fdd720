// Settings land in a throw-away home, never the user's: HOME points at a fresh
// folder while the helper lives and is put back however the test ends.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

struct ScopedHome
{
    ScopedHome()
    {
        dir = juce::File::createTempFile ("tonvel-home");
        dir.createDirectory();
        old = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
        setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        setenv ("HOME", old.toRawUTF8(), 1);
        dir.deleteRecursively();
    }
    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

    juce::File dir;
    juce::String old;
};
