// The process has one palette; a test that switches themes gets it back as it
// found it however the test ends.
#pragma once

#include "kit/Theme.h"

struct ScopedPalette
{
    ScopedPalette() = default;
    ~ScopedPalette() { ostrelui::pal() = saved; }
    ScopedPalette (const ScopedPalette&) = delete;
    ScopedPalette& operator= (const ScopedPalette&) = delete;

    const ostrelui::Theme saved = ostrelui::pal();
};
