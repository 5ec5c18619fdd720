// The per-pitch target curve a command line asks for: a reference bass's balance,
// a tilt around the pitches the file plays and offsets for single pitches, built
// in that order and handed to the processor, which pulls each note to the target
// plus its pitch's offset on every path of the run.
#pragma once

#include "app/passes/CurveRequest.h"
#include "app/passes/Render.h"
#include "app/passes/WholeNotes.h"
#include "engine/dsp/PitchCurve.h"
#include "engine/offline/ReferenceMatch.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tonvelapp
{

// The reference heard and matched. Throws UsageError, one line naming the file, when
// it cannot be read or says nothing about a balance (too short, silent, no bass notes).
tonvel::ReferenceMatch matchReferenceFile (const std::string& argument, const std::function<void (double)>& progress);

// What the user is told of a match: the pitches it was made of and the curve's span.
juce::String describeMatch (const std::string& argument, const tonvel::ReferenceMatch& match);

// Takes the reference's overall level as the target (auto target off) and its
// harmonic offset, as a learn pass over it would.
juce::String takeReferenceLevel (Renderer& renderer, const tonvel::ReferenceMatch& match);

// How many notes long enough to count were heard at each pitch.
std::array<int, 128> countedHits (const std::vector<NoteFacts>& notes);

struct BuiltCurve
{
    tonvel::PitchCurve curve {};
    juce::String said; // lines for the user: what the tilt leaned around
};

// The curve the request asks for: `start` (the preset's, or flat), or the matched
// reference's in its place; the tilt added around the middle of the pitches with
// `hits`; the offsets set last. Without any hit the tilt changes nothing, and `said`
// says so.
BuiltCurve buildCurve (const CurveRequest& request, const tonvel::PitchCurve& start,
                       const tonvel::ReferenceMatch* reference, const std::array<int, 128>& hits);

// The curve built in its steps as the passes over the files allow, and set on the
// renderer's processor. Without anything asked of the curve it does nothing at all.
class CurveSteps
{
public:
    CurveSteps (Renderer& r, const CurveRequest& asked) : renderer (r), request (asked) {}

    // The passes over files it adds to a run: the reference's, and for a tilt the
    // file's analysis, unless the run analyses the whole file first anyway.
    static int passesFor (const CurveRequest& request, bool wholeFile) noexcept;

    // Before the file is heard: matches the reference (throws UsageError when it is
    // of no use), takes its level when asked, and sets the curve unless a tilt waits
    // for the pitches the file plays.
    void begin();
    bool waiting() const noexcept { return request.needsPitches() && ! done; }
    // The notes an analysis of the file heard: the curve is finished and set.
    void finish (const std::vector<NoteFacts>& notes);
    // Hears the file with a processor of its own, as the render's would (the same
    // state), then finishes the curve: a pass of the render's own processor would
    // leave it knowing the file's pitches, and the render would differ by more than
    // the curve.
    void finishByListening();

    // Lines for the user on what was matched and leaned around.
    const juce::String& said() const noexcept { return lines; }

private:
    void set (const std::array<int, 128>& hits);

    Renderer& renderer;
    const CurveRequest& request;
    tonvel::PitchCurve start {};
    std::unique_ptr<tonvel::ReferenceMatch> reference;
    bool done = false;
    juce::String lines;
};

// The curve's span over the pitches of `notes` (over every pitch without any), for
// the settings line: "pitch curve -3.1 to +2.4 dB".
juce::String curveSpanText (const tonvel::PitchCurve& curve, const std::vector<int>& notes);

} // namespace tonvelapp
