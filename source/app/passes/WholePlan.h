#pragma once

#include "engine/dsp/Core.h"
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

struct PlannedGain
{
    double fundDb = 0.0; // gain at the fundamental
    double harmDb = 0.0; // gain in the harmonic band
    double target = 0.0; // the fundamental target the note was planned against, dB
};

struct Plan
{
    // The file's target (with auto on: the mean level of the counted notes) and
    // harmonic offset; without counted notes the settings' values.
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
// harmonic-minus-fundamental level. Each note's T carries its pitch's offset from
// the settings' curve, as in the plug-in. `settings` are the plug-in's as a run took them
// (tonvel::settingsOf): its parameter snapshot and harmonic offset.
Plan planWholeFile (const std::vector<PlanNote>& notes, const tonvel::Core& settings);

} // namespace tonvelapp
