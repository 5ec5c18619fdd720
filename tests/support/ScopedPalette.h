// The process has one palette; a test that switches themes gets it back as it
// found it however the test ends.
#pragma once

#include "kit/Theme.h"

using ScopedPalette = ostrelui::PaletteScope;
