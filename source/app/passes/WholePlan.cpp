/*
 * Plans in two walks over the notes, because the targets depend on means that are complete only
 * after the first. That walk gathers levels by pitch and over the file; the second turns each note
 * into gains. Notes left out of the means still get an entry, which keeps gains parallel to notes.
 */
#include "app/passes/WholePlan.h"

#include <algorithm>
#include <array>

namespace tonvelapp
{

namespace
{
struct Mean
{
    double sum = 0.0;
    int count = 0;

    void add (double v)
    {
        sum += v;
        ++count;
    }
    double orElse (double fallback) const { return count > 0 ? sum / count : fallback; }
};

bool counted (const PlanNote& n) { return n.measures >= minCountedMeasures && n.note >= 0 && n.note < 128; }
// Zero harmonic power gives a level of minus infinity, and one such note would ruin a mean.
bool hasHarmonics (const PlanNote& n) { return ! (n.harmDb < tonvel::noHarmonicsDb); }

} // namespace

Plan planWholeFile (const std::vector<PlanNote>& notes, const tonvel::Core& settings)
{
    std::array<Mean, 128> fundByPitch, harmByPitch;
    Mean fund, offset;
    for (const auto& n : notes)
    {
        if (! counted (n))
            continue;
        const auto p = static_cast<size_t> (n.note);
        fundByPitch[p].add (n.fundDb);
        fund.add (n.fundDb);
        if (hasHarmonics (n))
        {
            harmByPitch[p].add (n.harmDb);
            // Averaged note by note, so a note without harmonics does not skew the offset through
            // its fundamental.
            offset.add (n.harmDb - n.fundDb);
        }
    }

    Plan plan;
    plan.counted = fund.count;
    const bool fileTarget = settings.autoTarget && fund.count > 0;
    // Counted notes at -20 and -16 dB give a target of -18.
    plan.target = fileTarget ? fund.orElse (0.0) : settings.target;
    plan.harmOffset = settings.autoTarget ? offset.orElse (settings.harmOffset) : settings.harmOffset;

    // A negative maxCorr becomes 0, so the lower bound cannot pass the upper.
    const double limit = std::max (0.0, static_cast<double> (settings.maxCorr));
    plan.gains.reserve (notes.size());
    for (const auto& n : notes)
    {
        // A pitch never counted is its own mean: the note is pulled by its own level.
        const bool known = n.note >= 0 && n.note < 128;
        // Index 0 only keeps the subscript in range; an unknown pitch does not read its means.
        const auto p = static_cast<size_t> (known ? n.note : 0);
        const double fundMean = known ? fundByPitch[p].orElse (n.fundDb) : n.fundDb;
        const double harmMean = known ? harmByPitch[p].orElse (n.harmDb) : n.harmDb;

        PlannedGain g;
        // With auto target and nothing counted there is nothing to balance against,
        // as the plug-in leaves the fundamental alone before its first note counts.
        g.target = settings.autoTarget && ! fileTarget ? n.fundDb : plan.target;
        // The curve is skipped when auto target has nothing counted, so target, mean and level
        // coincide and the fundamental's gain comes to 0.
        if (known && ! (settings.autoTarget && ! fileTarget) && settings.pitchOffsets[p] != 0.0f)
            g.target += settings.pitchOffsets[p];
        g.fundDb = tonvel::correctionDb (n.fundDb, fundMean, g.target, settings.fund, settings.groove, limit);
        // Otherwise harmDb keeps its default of 0 dB.
        if (hasHarmonics (n))
            g.harmDb = tonvel::correctionDb (n.harmDb, harmMean, g.target + plan.harmOffset, settings.harm, settings.groove, limit);
        plan.gains.push_back (g);
    }
    return plan;
}

} // namespace tonvelapp
