// The panel's side of Live: the gear's switch, what the status line says it costs
// or gives back, and the header's badge, which follows a restore on the poll.
#include "editor/Content.h"

namespace tonvelui
{

juce::String settingsTip (bool standalone)
{
    return standalone ? "Settings: theme, Live, pitch offsets, audio input and output"
                      : "Settings: theme, Live, pitch offsets";
}

void Content::toggleLive()
{
    const bool on = ! control.live();
    control.setLive (on);
    const auto latency = latencyText (plugin);
    const auto delay = latency.isEmpty() ? juce::String() : latency + " latency, ";
    status = on ? "Live: " + delay + "attacks pass as played" : "Live off: " + delay + "attacks balanced again";
    statusTicks = statusHoldPolls;
    repaint (headerArea);
    poll();
}

void Content::mirrorLive()
{
    const bool on = control.live();
    if (on)
        liveBadge.setLatency (latencyText (plugin));
    liveBadge.setVisible (on);
}

} // namespace tonvelui
