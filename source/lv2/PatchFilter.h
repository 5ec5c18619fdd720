#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

namespace tonvel::lv2
{

// The framework's plug-in announces every parameter change as a patch:Set message for
// a property of its own. Our description offers the parameters as control ports and
// declares no such properties, so hosts that check (Ardour) log a warning for each
// message. Audio thread; works in place on the sequence the plug-in wrote, never
// allocates.
class PatchFilter
{
public:
    explicit PatchFilter (const LV2_URID_Map& map);

    // Removes the patch:Set objects from `sequence`, keeping every other event in order.
    void dropPatchSets (LV2_Atom_Sequence& sequence) const noexcept;

private:
    LV2_URID object;
    LV2_URID patchSet;
};

} // namespace tonvel::lv2
