#include "lv2/BlockBound.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/urid/urid.h>

#include <cstring>

namespace tonvel::lv2
{
namespace
{
const void* find (const LV2_Feature* const* features, const char* uri, bool& present)
{
    present = false;
    for (auto* f = features; f != nullptr && *f != nullptr; ++f)
    {
        if (std::strcmp ((*f)->URI, uri) == 0)
        {
            present = true;
            return (*f)->data;
        }
    }
    return nullptr;
}
} // namespace

BlockBound::BlockBound (const LV2_Feature* const* hostFeatures)
{
    bool present = false;
    const auto* map = static_cast<const LV2_URID_Map*> (find (hostFeatures, LV2_URID__map, present));
    mapped = map != nullptr;
    bool bounded = false;
    find (hostFeatures, LV2_BUF_SIZE__boundedBlockLength, bounded);
    const auto* hostOptions = static_cast<const LV2_Options_Option*> (find (hostFeatures, LV2_OPTIONS__options, present));

    const LV2_URID maxBlockLength = mapped ? map->map (map->handle, LV2_BUF_SIZE__maxBlockLength) : 0;
    const auto isMaximum = [maxBlockLength] (const LV2_Options_Option& o)
    { return o.context == LV2_OPTIONS_INSTANCE && o.subject == 0 && o.key == maxBlockLength; };
    bool hasMaximum = false;
    for (auto* o = hostOptions; o != nullptr && o->key != 0; ++o)
        hasMaximum = hasMaximum || isMaximum (*o);
    own = mapped && ! (bounded && hasMaximum);
    if (! own)
    {
        for (auto* f = hostFeatures; f != nullptr && *f != nullptr; ++f)
            list.push_back (*f);
        list.push_back (nullptr);
        return;
    }

    // The host's options, with our maximum in place of any it gave.
    for (auto* o = hostOptions; o != nullptr && o->key != 0; ++o)
        if (! isMaximum (*o))
            options.push_back (*o);
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, maxBlockLength, sizeof (boundValue),
                         map->map (map->handle, LV2_ATOM__Int), &boundValue });
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    for (auto* f = hostFeatures; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, LV2_BUF_SIZE__boundedBlockLength) != 0 && std::strcmp ((*f)->URI, LV2_OPTIONS__options) != 0)
            copies.push_back (**f);
    copies.push_back ({ LV2_BUF_SIZE__boundedBlockLength, nullptr });
    copies.push_back ({ LV2_OPTIONS__options, options.data() });
    for (auto& copy : copies)
        list.push_back (&copy);
    list.push_back (nullptr);
}

} // namespace tonvel::lv2
