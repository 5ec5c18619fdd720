// The panel's reference match: the file chooser, the worker that analyses the
// file, its progress in the header with a way to cancel, and what the outcome
// does to the pitch curve.
#include "editor/Content.h"

#include <cmath>

namespace tonvelui
{

namespace
{
const char* const referencePatterns = "*.wav;*.aif;*.aiff;*.flac";
} // namespace

void Content::chooseReference (bool withLevel)
{
    if (referenceOpener == nullptr || matcher != nullptr)
        return;
    chooser = std::make_unique<juce::FileChooser> ("Match the pitch offsets to a reference bass", juce::File(),
                                                   referencePatterns);
    const auto mode = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    // The chooser may answer after the panel is gone.
    chooser->launchAsync (mode, [safeThis = juce::Component::SafePointer<Content> (this), withLevel] (
                                     const juce::FileChooser& fc) {
        if (safeThis != nullptr && fc.getResult() != juce::File())
            safeThis->startMatch (fc.getResult(), withLevel);
    });
}

void Content::startMatch (const juce::File& file, bool withLevel)
{
    if (referenceOpener == nullptr || matcher != nullptr)
        return;
    matchWithLevel = withLevel;
    matcher = std::make_unique<ReferenceMatcher> (referenceOpener, file);
    shownPercent = 0;
    statusTicks = 0;
    cancelButton.setVisible (true);
    repaint();
}

void Content::takeMatch()
{
    if (matcher == nullptr)
        return;
    if (auto outcome = matcher->take())
    {
        finishMatch (*outcome);
        return;
    }
    const int percent = static_cast<int> (std::floor (100.0 * matcher->progress()));
    if (percent != shownPercent)
    {
        shownPercent = percent;
        repaint (headerArea);
    }
}

void Content::finishMatch (const ReferenceMatcher::Outcome& outcome)
{
    const auto name = matcher->file().getFileName();
    matcher.reset(); // its worker has finished: nothing to wait for
    cancelButton.setVisible (false);

    const auto& match = outcome.match;
    if (outcome.error.isNotEmpty())
    {
        status = outcome.error;
    }
    else if (match.kind != tonvel::ReferenceMatch::Kind::matched)
    {
        status = tonvel::describe (match);
    }
    else
    {
        control.setPitchCurve (match.curve);
        display.setPitchCurve (control.pitchCurve());
        status = "Matched " + juce::String (match.pitches) + (match.pitches == 1 ? " pitch of " : " pitches of ") + name;
        // As a learn pass's outcome is taken: a fixed target, so the automatic one stops
        // following, and the balance of harmonics to fundamental the reference has.
        if (matchWithLevel && match.learned)
        {
            control.target().set (match.target);
            control.autoTarget().set (0.0f);
            control.setHarmOffset (match.harmOffset);
            status += ", with its level";
        }
    }
    statusTicks = statusHoldPolls;
    repaint();
}

juce::String Content::headerLine() const
{
    if (matcher != nullptr)
        return "Matching " + matcher->file().getFileName() + "... " + juce::String (std::max (shownPercent, 0)) + " %";
    if (learning)
        return "Learning... play the bass part, then press STOP";
    return status;
}

} // namespace tonvelui
