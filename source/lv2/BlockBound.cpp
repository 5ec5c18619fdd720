#include "lv2/BlockBound.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/urid/urid.h>

namespace tonvel::lv2
{

BlockBound::BlockBound (const LV2_Feature* const* hostFeatures) : copy (hostFeatures)
{
    const auto* map = static_cast<const LV2_URID_Map*> (Features::dataOf (hostFeatures, LV2_URID__map));
    mapped = map != nullptr;
    const bool bounded = Features::find (hostFeatures, LV2_BUF_SIZE__boundedBlockLength) != nullptr;
    const auto* hostOptions = static_cast<const LV2_Options_Option*> (Features::dataOf (hostFeatures, LV2_OPTIONS__options));

    const LV2_URID maxBlockLength = mapped ? map->map (map->handle, LV2_BUF_SIZE__maxBlockLength) : 0;
    const auto isMaximum = [maxBlockLength] (const LV2_Options_Option& o)
    { return o.context == LV2_OPTIONS_INSTANCE && o.subject == 0 && o.key == maxBlockLength; };
    bool hasMaximum = false;
    for (auto* o = hostOptions; o != nullptr && o->key != 0; ++o)
        hasMaximum = hasMaximum || isMaximum (*o);
    own = mapped && ! (bounded && hasMaximum);
    if (own)
    {
        // The host's options, with our maximum in place of any it gave.
        for (auto* o = hostOptions; o != nullptr && o->key != 0; ++o)
            if (! isMaximum (*o))
                options.push_back (*o);
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, maxBlockLength, sizeof (boundValue),
                             map->map (map->handle, LV2_ATOM__Int), &boundValue });
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        copy.set (LV2_BUF_SIZE__boundedBlockLength, nullptr);
        copy.set (LV2_OPTIONS__options, options.data());
    }
    handedOn = copy.list();
}

} // namespace tonvel::lv2
