// The plug-in window: owns the look-and-feel and the main panel, scales the
// panel's 1100 x 760 design to the window, and carries out the panel's help-tips
// and theme requests. Message thread only.
#pragma once

#include "editor/Content.h"
#include "editor/Look.h"

#include <juce_audio_processors/juce_audio_processors.h>

class TonvelProcessor;

class TonvelEditor : public juce::AudioProcessorEditor
{
public:
    explicit TonvelEditor (TonvelProcessor& p);
    ~TonvelEditor() override;

    void resized() override;

    tonvelui::Look look;
    tonvelui::Content content;
    std::unique_ptr<juce::TooltipWindow> tooltips;

private:
    void setHelpTips (bool on);
    void setTheme (int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonvelEditor)
};
