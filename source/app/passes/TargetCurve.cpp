/*
 * Turns a CurveRequest into one offset per pitch and sets the result on the renderer's control.
 * CurveSteps::begin() comes first: it keeps the curve held at that moment and matches the
 * reference, if one is named. Without a tilt it sets the curve at once; with one, the steps wait
 * until finish() is given notes or finishByListening() gathers them. Both routes end in set(),
 * which leaves the arithmetic to buildCurve() and collects the lines for the user.
 */
#include "app/passes/TargetCurve.h"

#include "app/Errors.h"
#include "app/files/ReferenceFile.h"
#include "app/files/SafeOutput.h"
#include "app/passes/WholeFile.h"
#include "app/passes/WholePlan.h"
#include "app/reports/Report.h"
#include "editor/DisplayText.h"

#include <algorithm>

namespace tonvelapp
{

namespace
{
juce::String spanText (float low, float high)
{
    return tonvelui::signedText (low) + " to " + tonvelui::signedText (high) + " dB";
}

// The window's sentence ("The reference is silent.") as the rest of a command's line.
juce::String asClause (const juce::String& sentence)
{
    // "The reference is silent." becomes "the reference is silent", to follow the file's path and
    // a colon.
    const auto s = sentence.trimCharactersAtEnd (".");
    return s.substring (0, 1).toLowerCase() + s.substring (1);
}
} // namespace

tonvel::ReferenceMatch matchReferenceFile (const std::string& argument, const std::function<void (double)>& progress)
{
    const auto file = fileFromArgument (argument);
    auto opened = openReference (file);
    if (opened.stream == nullptr)
        throw UsageError ("--reference: " + opened.error.toStdString());
    auto match = tonvel::matchReference (*opened.stream, opened.rate, opened.length, progress);
    if (match.kind != tonvel::ReferenceMatch::Kind::matched)
        throw UsageError (("--reference " + shownPath (file) + ": " + asClause (tonvel::describe (match))).toStdString());
    return match;
}

juce::String describeMatch (const std::string& argument, const tonvel::ReferenceMatch& match)
{
    const auto [low, high] = std::minmax_element (match.curve.begin(), match.curve.end());
    return "Reference " + shownName (fileFromArgument (argument)) + ": " + juce::String (match.pitches)
           + (match.pitches == 1 ? " pitch" : " pitches") + " matched; curve from " + spanText (*low, *high) + "\n";
}

juce::String takeReferenceLevel (Renderer& renderer, const tonvel::ReferenceMatch& match)
{
    auto& control = renderer.control();
    control.target().set (match.target);
    control.autoTarget().set (0.0f);
    control.setHarmOffset (match.harmOffset);
    // The figures are read back from the control, so the line reports what it now holds.
    return "Reference level: target " + juce::String (control.target().value(), 1) + " dB, harmonics "
           + juce::String (control.harmOffset(), 1) + " dB from it; auto target off\n";
}

std::array<int, 128> countedHits (const std::vector<NoteFacts>& notes)
{
    std::array<int, 128> hits {};
    for (const auto& n : notes)
        if (n.note >= 0 && n.note < 128 && n.measures >= minCountedMeasures)
            ++hits[static_cast<size_t> (n.note)];
    return hits;
}

BuiltCurve buildCurve (const CurveRequest& request, const tonvel::PitchCurve& start,
                       const tonvel::ReferenceMatch* reference, const std::array<int, 128>& hits)
{
    BuiltCurve built;
    // A reference replaces the starting curve outright; the two are never summed.
    built.curve = reference != nullptr ? reference->curve : start;

    if (request.tilt != 0.0)
    {
        const auto tilt = tonvelui::signedText (request.tilt) + " dB per octave";
        const double centre = tonvel::playedCentre (hits);
        // A negative centre stands for no counted pitch; the curve then keeps its values and only
        // the message is added.
        if (centre < 0.0)
            built.said = "Tilt " + tilt + ": no notes were heard to lean it around, so it changes nothing\n";
        else
        {
            tonvel::addTilt (built.curve, request.tilt, centre);
            const auto [low, high] = tonvel::playedRange (hits);
            built.said = "Tilt " + tilt + " around the middle of the pitches played, " + noteName (low)
                         + (low == high ? juce::String() : " to " + noteName (high)) + "\n";
        }
    }

    // An offset overwrites what the reference and tilt gave its pitch: a pitch at +1.5 with an
    // offset of -2 ends at usableOffset (-2), not -0.5. The note indexes the curve unchecked, so
    // it must already be within 0..127.
    for (const auto& o : request.offsets)
        built.curve[static_cast<size_t> (o.note)] = tonvel::usableOffset (o.db);
    return built;
}

int CurveSteps::passesFor (const CurveRequest& request, bool wholeFile) noexcept
{
    // A reference and a tilt add two passes, or one when the whole file is analysed anyway. The
    // count must agree with the nextPass() calls in begin() and finishByListening(), or the
    // progress won't end at 1.
    return (request.reference.empty() ? 0 : 1) + (request.needsPitches() && ! wholeFile ? 1 : 0);
}

void CurveSteps::begin()
{
    if (! request.any())
        return;
    // A preset has to be loaded before this, or its curve would not be the one built upon.
    start = renderer.control().pitchCurve();
    if (! request.reference.empty())
    {
        reference = std::make_unique<tonvel::ReferenceMatch> (
            matchReferenceFile (request.reference, renderer.nextPass ("matching the reference")));
        lines << describeMatch (request.reference, *reference);
        if (request.referenceLevel)
            lines << takeReferenceLevel (renderer, *reference);
    }
    if (! request.needsPitches())
        set ({});
}

void CurveSteps::finish (const std::vector<NoteFacts>& notes)
{
    // Once the curve is set, or when no tilt was asked for, further notes change nothing.
    if (waiting())
        set (countedHits (notes));
}

void CurveSteps::finishByListening()
{
    if (! waiting())
        return;
    Renderer listener (renderer.file(), renderer.engine().blockSize());
    // The state is copied after begin(), so a level taken from the reference applies to this
    // analysis too.
    listener.loadPreset (renderer.savePreset(), "the renderer's own state");
    // The pass is claimed from the render's own count, and the listener's phase names are dropped
    // for this one.
    listener.progress = [pass = renderer.nextPass ("analysing")] (double fraction, const char*) { pass (fraction); };
    finish (analyseWholeFile (listener).notes);
}

void CurveSteps::set (const std::array<int, 128>& hits)
{
    const auto built = buildCurve (request, start, reference.get(), hits);
    lines << built.said;
    renderer.control().setPitchCurve (built.curve);
    // Ends the waiting even if no note was counted, so a tilt is not tried again.
    done = true;
}

juce::String curveSpanText (const tonvel::PitchCurve& curve, const std::vector<int>& notes)
{
    std::vector<float> values;
    for (const int n : notes)
        if (n >= 0 && n < 128)
            values.push_back (curve[static_cast<size_t> (n)]);
    // Also covers notes that all lie outside 0..127, and keeps minmax_element from an empty range,
    // whose end must not be dereferenced.
    if (values.empty())
        values.assign (curve.begin(), curve.end());
    const auto [low, high] = std::minmax_element (values.begin(), values.end());
    return "pitch curve " + spanText (*low, *high);
}

} // namespace tonvelapp
