// Where a parameter lives in the engine: its member of Core's parameter snapshot.
// The parameter table names one per row, so the processor fills the snapshot, and
// the renderer reads it, in one loop over the table.
#pragma once

#include "engine/dsp/Core.h"

namespace tonvel
{

// A number in the engine's units, or a switch; exactly one is set.
struct CoreField
{
    float Core::*number = nullptr;
    bool Core::*flag = nullptr;

    constexpr CoreField (float Core::*member) noexcept : number (member) {}
    constexpr CoreField (bool Core::*member) noexcept : flag (member) {}

    constexpr bool isFlag() const noexcept { return flag != nullptr; }
};

// A switch takes anything above one half as on, as hosts hand it over as a float.
// Audio thread safe.
inline void setField (Core& core, const CoreField& field, float value) noexcept
{
    if (field.isFlag())
        core.*field.flag = value > 0.5f;
    else
        core.*field.number = value;
}

// In the engine's units; a switch reads 0 or 1.
inline float fieldValue (const Core& core, const CoreField& field) noexcept
{
    if (field.isFlag())
        return core.*field.flag ? 1.0f : 0.0f;
    return core.*field.number;
}

} // namespace tonvel
