#pragma once

#include <lv2/core/lv2.h>

#include <cstring>
#include <vector>

namespace tonvel::lv2
{

// A host's feature list as the framework's plug-in or window is to see it: a copy, with
// some features given other data, added or left out.
class Features
{
public:
    explicit Features (const LV2_Feature* const* host)
    {
        for (auto* f = host; f != nullptr && *f != nullptr; ++f)
            features.push_back (**f);
    }
    Features (const Features&) = delete;
    Features& operator= (const Features&) = delete;

    // The feature named `uri` in a null-terminated list, or null.
    static const LV2_Feature* find (const LV2_Feature* const* list, const char* uri) noexcept
    {
        for (auto* f = list; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return *f;
        return nullptr;
    }
    static const void* dataOf (const LV2_Feature* const* list, const char* uri) noexcept
    {
        const auto* f = find (list, uri);
        return f != nullptr ? f->data : nullptr;
    }

    // Gives the feature `uri` this data, adding it when the host gave none.
    void set (const char* uri, void* data)
    {
        for (auto& f : features)
            if (std::strcmp (f.URI, uri) == 0)
            {
                f.data = data;
                return;
            }
        features.push_back ({ uri, data });
    }

    // The null-terminated list to hand on; valid until the next set().
    const LV2_Feature* const* list()
    {
        pointers.clear();
        for (const auto& f : features)
            pointers.push_back (&f);
        pointers.push_back (nullptr);
        return pointers.data();
    }

private:
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> pointers;
};

} // namespace tonvel::lv2
