// What the framework's LV2 plug-in is handed for hosts that do and do not bound the
// block length.
#include "lv2/BlockBound.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using tonvel::lv2::BlockBound;

// A small URID map for the tests. Its feature member holds the object's own address, so a copied
// Map would still hand out ids from the original; pass it by reference.
struct Map
{
    static LV2_URID map (LV2_URID_Map_Handle self, const char* uri)
    {
        auto& ids = static_cast<Map*> (self)->ids;
        // The size is read before the insertion, so the first URI gets 1 and the second 2. A URI
        // seen before keeps its id, because emplace leaves an existing entry alone. No URI gets 0,
        // which ends an options array.
        return ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1)).first->second;
    }
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, &Map::map };
};

// Walks the array up to its null terminator. A feature without data returns the uri argument
// instead, so that null always means the feature is absent.
const void* find (const LV2_Feature* const* features, const char* uri)
{
    for (auto* f = features; *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data != nullptr ? (*f)->data : uri;
    return nullptr;
}

// The maximum block length the features give, or -1 when they give none.
int maximumIn (const LV2_Feature* const* features, Map& map)
{
    const auto* options = static_cast<const LV2_Options_Option*> (find (features, LV2_OPTIONS__options));
    const auto key = Map::map (&map, LV2_BUF_SIZE__maxBlockLength);
    // Without an options feature the pointer is null and the loop is skipped. The first matching
    // key of type Int wins, so a host's 512 ahead of a replacement would be the value returned.
    for (auto* o = options; o != nullptr && o->key != 0; ++o)
        if (o->key == key && o->type == Map::map (&map, LV2_ATOM__Int))
            return *static_cast<const int32_t*> (o->value);
    return -1;
}

TEST (Lv2BlockBound, AHostsOwnBoundIsKeptAndAMissingOneIsOurs)
{
    // One map serves the options, the features and the later lookups, since ids from different
    // maps could not be compared.
    Map map;
    const int32_t hostMaximum = 512;
    const LV2_Options_Option withMaximum[] { { LV2_OPTIONS_INSTANCE, 0, Map::map (&map, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                                               Map::map (&map, LV2_ATOM__Int), &hostMaximum },
                                             { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    const LV2_Options_Option withoutMaximum[] { { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    const LV2_Feature urid { LV2_URID__map, &map.feature };
    const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature options { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (withMaximum) };
    const LV2_Feature optionsWithout { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (withoutMaximum) };

    struct Case
    {
        const char* host;
        std::vector<const LV2_Feature*> features;
        bool usable;
        // 0 where the host's own features are expected to stand, otherwise the bound put in their
        // place.
        uint32_t bound;
        int maximum;
    };
    const Case cases[] = {
        { "bounded, with a maximum (Ardour, jalv)", { &urid, &bounded, &options, nullptr }, true, 0, 512 },
        { "nothing but the map (lv2file)", { &urid, nullptr }, true, BlockBound::ownBound, BlockBound::ownBound },
        { "a maximum, not said to bound", { &urid, &options, nullptr }, true, BlockBound::ownBound, BlockBound::ownBound },
        { "bounded, without a maximum", { &urid, &bounded, &optionsWithout, nullptr }, true, BlockBound::ownBound,
          BlockBound::ownBound },
        { "no map", { &bounded, &options, nullptr }, false, 0, 512 },
    };
    for (const auto& c : cases)
    {
        const BlockBound bound (c.features.data());
        EXPECT_EQ (bound.usable(), c.usable) << c.host;
        EXPECT_EQ (bound.bound(), c.bound) << c.host;
        EXPECT_EQ (maximumIn (bound.features(), map), c.maximum) << c.host;
        EXPECT_EQ (find (bound.features(), LV2_URID__map) != nullptr, c.usable) << c.host;
        if (c.usable)
        {
            EXPECT_NE (find (bound.features(), LV2_BUF_SIZE__boundedBlockLength), nullptr) << c.host;
        }
    }
}

} // namespace
