// The gear's menu as the window's tests look at it, and states saved by another
// processor, as a host restores them behind the window's back.
#pragma once

#include "engine/Control.h"
#include "engine/TonvelProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gearmenu
{

struct Item
{
    bool present = false;
    bool enabled = false;
    bool ticked = false;
};

inline Item itemOf (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == id)
            return { true, it.getItem().isEnabled, it.getItem().isTicked };
    return {};
}

// The state of a fresh processor after `change`.
template <typename Change>
juce::MemoryBlock stateAfter (Change&& change)
{
    TonvelProcessor other;
    tonvel::Control control (other);
    change (control);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    return state;
}

} // namespace gearmenu
