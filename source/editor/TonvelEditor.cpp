/*
 * Sets the window up in a fixed order: the saved theme fills the palette, the palette feeds look,
 * and only then is look installed and announced. A theme change repeats those steps, and a
 * help-tips change keeps the stored property, the button and the tooltip window in step.
 */
#include "editor/TonvelEditor.h"

#include "engine/TonvelProcessor.h"
#include "kit/Theme.h"

namespace
{
const juce::Identifier helpTipsId { "helpTips" };
constexpr int tooltipDelayMs = 500;
} // namespace

TonvelEditor::TonvelEditor (TonvelProcessor& p)
    : juce::AudioProcessorEditor (p), content (p)
{
    ostrelui::pal() = ostrelui::makeTheme (ostrelui::loadTheme());
    look.refresh();
    setLookAndFeel (&look);

    addAndMakeVisible (content);
    sendLookAndFeelChange();

    content.onHelpTips = [this] (bool on) { setHelpTips (on); };
    content.onTheme = [this] (int index) { setTheme (index); };

    // A state without the property reads as true, so tips start switched on.
    const bool helpTips = static_cast<bool> (content.control.parameterState().state.getProperty (helpTipsId, true));
    content.helpButton.setToggleState (helpTips, juce::dontSendNotification);
    if (helpTips)
        tooltips = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);

    setResizable (true, true);
    // Both limits have the ratio 990:684, so they agree with the fixed aspect ratio.
    setResizeLimits (770, 532, 1650, 1140);
    getConstrainer()->setFixedAspectRatio (990.0 / 684.0);
    setSize (990, 684);
}

TonvelEditor::~TonvelEditor()
{
    tooltips.reset();
    // look is a member and is destroyed before the component base, so the component must let go of
    // it first.
    setLookAndFeel (nullptr);
}

void TonvelEditor::resized()
{
    // Width alone decides, as the ratio is fixed: 990 gives 0.9, and 760 * 0.9 is the 684 height.
    const float scale = static_cast<float> (getWidth()) / 1100.0f;
    content.setTransform (juce::AffineTransform::scale (scale));
}

void TonvelEditor::setHelpTips (bool on)
{
    content.control.parameterState().state.setProperty (helpTipsId, on, nullptr);
    content.helpButton.setToggleState (on, juce::dontSendNotification);
    if (on && tooltips == nullptr)
        tooltips = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);
    else if (! on)
        tooltips.reset();
}

void TonvelEditor::setTheme (int index)
{
    ostrelui::saveTheme (index);
    ostrelui::pal() = ostrelui::makeTheme (index);
    look.refresh();
    sendLookAndFeelChange();
    content.repaint();
    content.display.repaint();
}
