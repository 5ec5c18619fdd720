/*
 * Turns analysis frames into the list of recent notes and the running summary per pitch, and works
 * out where each note's column lies. A frame enters through take: push adds it to the last note or
 * opens a new one, then the feed may say that the note is over and finish closes it. Both ways of
 * closing end in close, where `finished` keeps a note from being counted twice. Peaks heard
 * without a note wait in `pending` until a note's frame collects them.
 */
#include "editor/Display.h"

#include "editor/Chart.h"

#include <algorithm>

namespace tonvelui
{
Display::Display() = default;

Display::~Display() = default;

bool Display::push (const tonvel::Frame& f)
{
    // Pending peaks are drawn only once a note takes them over.
    if (! f.valid)
    {
        // A peak at or below the floor is left out but does not empty the buffer, so the peaks
        // kept may come from either side of a quiet stretch.
        if (f.peak > pendingFloor)
        {
            pending.push_back (f.peak);
            if (pending.size() > maxPending)
                pending.erase (pending.begin());
        }
        return false;
    }

    bool opened = false, figuresChanged = false;
    auto& n = tonvel::noteOf (notes, f, opened, figuresChanged);
    if (opened)
    {
        // The note before the new one is closed here in case the feed has not done so. `finished`
        // still speaks of that older note, as it is cleared only at the end of push.
        if (notes.size() > 1)
            close (notes[notes.size() - 2]);

        // The new note starts with the peaks heard just before it, so its
        // envelope shows the attack.
        n.envelope = std::move (pending);
        pending.clear();

        // The ninth note pushes out the first. Removing a deque's front leaves `n`, at the back, a
        // valid reference.
        if (notes.size() > (std::size_t) maxNotes)
            notes.pop_front();
    }
    // Worked out before `pending` is emptied below, or its peaks would go unreported. A full
    // envelope with unchanged figures and nothing pending needs no repaint.
    const bool changed = figuresChanged || ! pending.empty() || n.envelope.size() < maxEnvelope;

    // Note-less frames between two frames of the same note still belong to it.
    n.envelope.insert (n.envelope.end(), pending.begin(), pending.end());
    pending.clear();

    if (n.envelope.size() < maxEnvelope)
        n.envelope.push_back (f.peak);

    // A further frame makes the last note open to closing again, even if it was closed before.
    finished = false;
    return changed;
}

Display::Change Display::take (const tonvel::Frame& f, bool frozen)
{
    Change change;
    if (! frozen)
        change.lastNote = push (f);
    // The feed sees frozen frames too, so it keeps its place in the stream while the list stands
    // still.
    if (feed.closesNote (f))
        change.summary = finish();
    return change;
}

bool Display::finish() { return ! notes.empty() && close (notes.back()); }

bool Display::close (const Note& n)
{
    // A note that is still too short leaves `finished` false, so it can be closed later if it
    // grows.
    if (finished || n.envelope.size() < static_cast<std::size_t> (tonvel::minJudgedFrames))
        return false;

    tonvel::addRunning (summary, n);
    finished = true;
    return true;
}

void Display::setBackdrop (std::function<void (juce::Graphics&)> paintBeneath)
{
    backdrop = std::move (paintBeneath);
    setOpaque (backdrop != nullptr);
    // The kept pictures may hold the old backdrop, so both are dropped.
    cards.reset();
    still.reset();
}

std::vector<juce::Rectangle<float>> Display::columns() const
{
    std::vector<juce::Rectangle<float>> result;
    if (notes.empty())
        return result;

    const auto weightOf = [] (const Note& n) {
        const auto len = (float) n.envelope.size();
        return len < slotWeight ? slotWeight : std::min (len, maxColumnWeight);
    };

    // Each missing note reserves a short slot on the right, so columns keep
    // their width while the list fills up.
    float total = (float) (maxNotes - (int) notes.size()) * slotWeight;
    for (const auto& n : notes)
        total += weightOf (n);

    const auto area = columnArea ((float) getWidth());
    const float height = (float) getHeight();
    float x = area.left;
    result.reserve (notes.size());
    for (const auto& n : notes)
    {
        // A lone note of 300 peaks weighs 140 against seven empty slots of 60: 140 / 560 gives it
        // a quarter of the area.
        const float width = weightOf (n) * area.width / total;
        result.emplace_back (x, 0.0f, width, height);
        x += width;
    }
    return result;
}

void Display::clear()
{
    summary.clear();
    std::deque<Note>().swap (notes); // releases the envelopes too
    repaint();
}

void Display::mouseMove (const juce::MouseEvent& e)
{
    int h = -1;
    // Below this line lies the summary strip, where no note is hovered but pointAt still looks for
    // a pitch.
    if (e.y < hoverBottom)
    {
        const auto cols = columns();
        const float ex = (float) e.x;
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (cols[i].getX() <= ex && ex < cols[i].getRight())
                h = (int) i;
    }

    if (h != hover)
    {
        hover = h;
        repaint();
    }
    pointAt (editable ? lane().pitchAt (e.position) : -1);
}

void Display::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
    pointAt (-1);
}
} // namespace tonvelui
