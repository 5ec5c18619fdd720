/*
 * Compacts an LV2 event sequence in place: the constructor maps the two URIs once, and
 * dropPatchSets moves the kept events forward over the dropped ones, then shrinks the size.
 */
#include "lv2/PatchFilter.h"

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tonvel::lv2
{

PatchFilter::PatchFilter (const LV2_URID_Map& map)
    : object (map.map (map.handle, LV2_ATOM__Object)), patchSet (map.map (map.handle, LV2_PATCH__Set))
{
}

void PatchFilter::dropPatchSets (LV2_Atom_Sequence& sequence) const noexcept
{
    auto* const first = reinterpret_cast<char*> (&sequence.body + 1);
    auto* const end = reinterpret_cast<char*> (&sequence.body) + sequence.atom.size;
    auto* write = first;
    for (auto* read = first; read + sizeof (LV2_Atom_Event) <= end;)
    {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*> (read);
        // Events are padded to 8 bytes: a 13-byte body takes 16, so with its 16-byte header the
        // event takes 32.
        const auto size = static_cast<std::size_t> (sizeof (LV2_Atom_Event) + lv2_atom_pad_size (event->body.size));
        // An event that runs past the end stops the pass and is left out.
        if (size > static_cast<std::size_t> (end - read))
            break;
        const bool isPatchSet = event->body.type == object && event->body.size >= sizeof (LV2_Atom_Object_Body)
                                && reinterpret_cast<const LV2_Atom_Object_Body*> (event + 1)->otype == patchSet;
        if (! isPatchSet)
        {
            if (write != read)
                std::memmove (write, read, size);
            write += size;
        }
        read += size;
    }
    // The size counts the sequence body's header, so it is 8 when no event remains.
    sequence.atom.size = static_cast<std::uint32_t> (write - reinterpret_cast<char*> (&sequence.body));
}

} // namespace tonvel::lv2
