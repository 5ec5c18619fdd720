/*
 * Settles the block length bound the plug-in starts with and prepares the feature list that states
 * it. The constructor does all the work: it reads the host's maximum through the URID map, then
 * either keeps it or puts its own in a copy of the host's options. That copy points into this
 * object's members, so the object must outlive every use of the list.
 */
#include "lv2/BlockBound.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace tonvel::lv2
{

namespace
{
std::optional<std::int64_t> wholeOf (double value)
{
    if (! std::isfinite (value))
        return std::nullopt;
    // Casting a double beyond the integer's range is undefined, so it is clamped first. Both ends
    // lie outside the accepted range: 1e300 becomes 1e12 and is still turned down, while 512.7
    // becomes 512.
    return static_cast<std::int64_t> (std::clamp (value, -1.0, 1.0e12));
}

// The host's maximum block length as the framework reads it: the first option with the
// key, in any numeric type, up to the first option without a value. Empty when there
// is none or it is not a number.
std::optional<std::int64_t> hostMaximum (const LV2_Options_Option* options, LV2_URID key, const LV2_URID_Map& map)
{
    const auto type = [&map] (const char* uri) { return map.map (map.handle, uri); };
    for (auto* o = options; o != nullptr && o->key != 0 && o->value != nullptr; ++o)
    {
        if (o->key != key)
            continue;
        // The size is checked with the type, so a value shorter than its type claims is not read
        // past its end.
        if (o->type == type (LV2_ATOM__Int) && o->size >= sizeof (std::int32_t))
            return *static_cast<const std::int32_t*> (o->value);
        if (o->type == type (LV2_ATOM__Long) && o->size >= sizeof (std::int64_t))
            return *static_cast<const std::int64_t*> (o->value);
        if (o->type == type (LV2_ATOM__Float) && o->size >= sizeof (float))
            return wholeOf (*static_cast<const float*> (o->value));
        if (o->type == type (LV2_ATOM__Double) && o->size >= sizeof (double))
            return wholeOf (*static_cast<const double*> (o->value));
        return std::nullopt;
    }
    return std::nullopt;
}
} // namespace

BlockBound::BlockBound (const LV2_Feature* const* hostFeatures) : copy (hostFeatures)
{
    const auto* map = static_cast<const LV2_URID_Map*> (Features::dataOf (hostFeatures, LV2_URID__map));
    mapped = map != nullptr;
    const bool bounded = Features::find (hostFeatures, LV2_BUF_SIZE__boundedBlockLength) != nullptr;
    const auto* hostOptions = static_cast<const LV2_Options_Option*> (Features::dataOf (hostFeatures, LV2_OPTIONS__options));
    const LV2_URID maxBlockLength = mapped ? map->map (map->handle, LV2_BUF_SIZE__maxBlockLength) : 0;
    const auto maximum = mapped ? hostMaximum (hostOptions, maxBlockLength, *map) : std::nullopt;
    const bool usableMaximum = maximum.has_value() && *maximum >= 1 && *maximum <= largestHostBound;

    // The host's maximum counts only together with the bounded feature: 512 without it still gives
    // 4096.
    own = mapped && ! (bounded && usableMaximum);
    if (usableMaximum && ! own)
        boundValue = static_cast<std::int32_t> (*maximum);
    if (own)
    {
        // The host's options, with our maximum in place of any it gave.
        for (auto* o = hostOptions; o != nullptr && o->key != 0 && o->value != nullptr; ++o)
            if (o->key != maxBlockLength)
                options.push_back (*o);
        // The option holds the address of boundValue, which still equals ownBound on this path.
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, maxBlockLength, sizeof (boundValue),
                             map->map (map->handle, LV2_ATOM__Int), &boundValue });
        // The zero key ends the list. It goes in before data() is taken, because growing the
        // vector may move its contents.
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        copy.set (LV2_BUF_SIZE__boundedBlockLength, nullptr);
        copy.set (LV2_OPTIONS__options, options.data());
    }
    handedOn = copy.list();
}

} // namespace tonvel::lv2
