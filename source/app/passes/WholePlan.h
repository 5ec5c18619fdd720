#pragma once

#include "engine/dsp/NoteMeter.h"

#include <vector>

// The correction of every note of a file, planned with the whole file known.
// Framework-free: the plan is the engine's correction law on the notes' measured levels.
namespace tonvelapp
{

// One note as the analysis measured it: levels in dB relative to a full-scale
// sine at the fundamental, averaged over `measures` measurements.
struct PlanNote
{
    int note = -1;       // 0..127
    double fundDb = 0.0; // fundamental level
    double harmDb = 0.0; // level of harmonics 2 to 5 together
    int measures = 0;
};

// The plug-in's knobs, in its own units but with the balances and the groove
// as shares (0..1).
struct PlanKnobs
{
    double target = -18.0; // dB, used when autoTarget is off
    bool autoTarget = true;
    double harmOffset = -8.0; // dB, wanted harmonic level relative to the target (auto off)
    double fund = 0.8;
    double harm = 0.5;
    double groove = 0.65;
    double maxCorr = 6.0; // dB
};

struct PlannedGain
{
    double fundDb = 0.0; // gain at the fundamental
    double harmDb = 0.0; // gain in the harmonic band
    double target = 0.0; // the fundamental target the note was planned against, dB
};

struct Plan
{
    // The file's target (with auto on: the mean level of the counted notes) and
    // harmonic offset; without counted notes the knobs' values.
    double target = 0.0;
    double harmOffset = 0.0;
    int counted = 0; // notes the means are taken over
    std::vector<PlannedGain> gains; // one per note, in the notes' order
};

// Notes with fewer measurements than this are corrected but not counted in any
// mean, as the plug-in keeps them out of its statistics.
constexpr int minCountedMeasures = 4;

// For every note, with L its level, M its pitch's mean level over the file and T
// the target, the plug-in's law (tonvel::correctionDb) with the file's means in
// place of its running ones:
//   gain = clamp (balance * (T - (1 - groove) * L - groove * M), -maxCorr, +maxCorr)
// for the fundamental and, against T + harmonic offset, for the harmonics. With
// auto target T is the mean level of the counted notes and the offset their mean
// harmonic-minus-fundamental level.
Plan planWholeFile (const std::vector<PlanNote>& notes, const PlanKnobs& knobs);

} // namespace tonvelapp
