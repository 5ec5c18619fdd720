#pragma once

#include "lv2/Features.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <vector>

namespace tonvel::lv2
{

// The framework's LV2 plug-in starts only with a bound on the block length
// (bufs:boundedBlockLength and the maxBlockLength option). Hosts that give none (lv2file,
// for one) get a bound of our own: the features passed on carry it, and the plug-in's
// run cuts longer blocks to it.
class BlockBound
{
public:
    static constexpr std::uint32_t ownBound = 4096;
    // A host's maximum is taken from 1 to this; past it (a broken host's -1 read as a
    // size, or billions) the framework would size its buffers by it, and our own bound
    // with longer blocks cut costs nothing in sound.
    static constexpr std::int64_t largestHostBound = 1 << 16;

    // Null when the host gives no URID map (the plug-in cannot start without one).
    explicit BlockBound (const LV2_Feature* const* hostFeatures);
    BlockBound (const BlockBound&) = delete;
    BlockBound& operator= (const BlockBound&) = delete;

    bool usable() const noexcept { return mapped; }
    // What to hand the framework's instantiate.
    const LV2_Feature* const* features() const noexcept { return handedOn; }
    // 0 when the host bounds its blocks itself, otherwise the length runs are cut to.
    std::uint32_t bound() const noexcept { return own ? ownBound : 0; }
    // The longest block the framework's plug-in is prepared for.
    std::uint32_t longest() const noexcept { return static_cast<std::uint32_t> (boundValue); }

private:
    bool mapped = false;
    bool own = false;
    std::int32_t boundValue = static_cast<std::int32_t> (ownBound);
    std::vector<LV2_Options_Option> options;
    Features copy;
    const LV2_Feature* const* handedOn = nullptr;
};

} // namespace tonvel::lv2
