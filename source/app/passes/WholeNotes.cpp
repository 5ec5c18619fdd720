#include "app/passes/WholeNotes.h"

#include "app/passes/WholePlan.h"

#include <algorithm>
#include <cmath>

namespace tonvelapp
{

namespace
{
// Confirmation comes 25 to 65 ms after a note begins (pinned by the tracker tests);
// no onset is sought further back.
constexpr double lookbackSeconds = 0.08;

// A hop whose input peak is this far below the note's is the quiet before it.
constexpr float quietShare = 0.1f; // -20 dB
// A note struck again is heard as one only when it comes in at least 6 dB louder
// than it was; what is that much quieter was the note before.
constexpr float restruckShare = 0.5f;
// Quiet before a note is counted up to this many hops (about 50 ms).
constexpr int maxQuietHops = 10;
// A hop is shorter than the period of a low note, so a hop's peak is taken as the
// largest of it and the hops just before it.
constexpr int peakSpanHops = 3;

// Where the pitch of the note before was still accepted, the new note had already
// begun: the difference function holds it for about two hops after its onset.
constexpr int heldPitchHops = 2;
} // namespace

NoteCollector::NoteCollector (int hopSamples, double rate)
    : hopLength (std::max (1, hopSamples)),
      lookback (std::min (recentHops - 1, static_cast<int> (std::ceil (lookbackSeconds * rate / hopLength))))
{
}

void NoteCollector::add (const HopFacts& h)
{
    const long long k = hop++;
    recent[k % recentHops] = { h.frame.peak, h.candidate, h.misses, h.note, h.noteSerial };
    hopPeaks.push_back (h.frame.peak);

    if (h.noteSerial != trackedSerial)
    {
        trackedSerial = h.noteSerial;
        pendingOnset = findOnset (k, h.note);
        pendingConfirm = k;
    }

    // A frame before its note's first measurement has no level to plan with.
    const auto& f = h.frame;
    if (! f.valid || h.measures < 1)
        return;

    bool opened = false, changed = false;
    auto& n = tonvel::noteOf (found, f, opened, changed);
    if (opened)
    {
        const bool tracked = f.serial == trackedSerial;
        n.onset = tracked ? pendingOnset.sample : k * hopLength;
        n.quietBefore = tracked ? pendingOnset.quietBefore : 0;
        n.confirmHop = tracked ? pendingConfirm : k;
        n.firstHop = k;
    }
    n.lastHop = k;
    n.measures = h.measures;
    n.fundDb = 10.0 * std::log10 (h.fundPower / h.measures);
    n.harmDb = 10.0 * std::log10 (h.harmPower / h.measures);
}

NoteCollector::Onset NoteCollector::findOnset (long long confirmHop, int note) const
{
    auto at = [this] (long long i) -> const Recent& { return recent[i % recentHops]; };
    auto peakAround = [&] (long long i) {
        float p = 0.0f;
        for (long long j = i; j > i - peakSpanHops && j >= 0; --j)
            p = std::max (p, at (j).peak);
        return p;
    };

    // The same note struck again keeps its pitch all along: only its level tells.
    const bool restruck = confirmHop > 0 && at (confirmHop - 1).note == note;
    const float silence = quietShare * peakAround (confirmHop);
    const float quiet = restruck ? restruckShare * peakAround (confirmHop) : silence;
    // A note the tracker followed without measuring it enough to count was a
    // passing error (an octave, a slide): its hops belong to the transition.
    auto before = std::find_if (found.rbegin(), found.rend(), [] (const NoteFacts& n) { return n.measures >= minCountedMeasures; });
    const int previousSerial = before == found.rend() ? 0 : before->serial;
    const long long previousConfirm = before == found.rend() ? -1 : before->confirmHop;
    const long long limit = std::max ({ 0LL, confirmHop - lookback, previousConfirm + 1 });

    // The pitch of the note before, accepted as the tracked note: it still filled
    // the analysis window. One such hop among misses is the window passing over
    // the change; two in a row are the note before itself.
    auto held = [&] (long long i) {
        const auto& r = at (i);
        return i < 0 || (r.misses == 0 && r.candidate < 0 && r.serial == previousSerial);
    };

    long long first = confirmHop;
    bool afterQuiet = first == 0;
    while (first > limit)
    {
        if (peakAround (first - 1) < quiet)
        {
            afterQuiet = true;
            break;
        }
        if (! restruck && held (first - 1) && held (first - 2))
            break;
        --first;
    }
    if (first == 0)
        afterQuiet = true;

    if (! afterQuiet)
        return { std::max (0LL, first - heldPitchHops) * hopLength, 0 };

    long long quietHops = 0;
    while (quietHops < maxQuietHops && first - quietHops - 1 >= 0 && at (first - quietHops - 1).peak < silence)
        ++quietHops;
    return { first * hopLength, (first == 0 ? maxQuietHops : quietHops) * hopLength };
}

} // namespace tonvelapp
