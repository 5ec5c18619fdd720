// The note-balance display: the last eight notes with their weight before and
// after correction, their peak envelopes, and a per-pitch summary of which
// pitches tend to come out loud or weak. Message thread only; the panel copies
// frames out of the engine's queue and pushes them here one by one.
#pragma once

#include "editor/PitchLane.h"
#include "engine/dsp/PitchCurve.h"
#include "engine/notes/NoteLog.h"
#include "kit/Layer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace tonvelui
{
// One detected note as the display keeps it: its figures and its envelope, the
// linear input peaks (full scale 1.0) of its frames, oldest first.
struct Note : tonvel::NoteFigures
{
    std::vector<float> envelope;
};

class Display : public juce::Component, public juce::TooltipClient
{
public:
    static constexpr int maxNotes = 8;
    static constexpr float pendingFloor = 0.003f;      // quieter note-less peaks are noise
    static constexpr std::size_t maxPending = 60;
    static constexpr std::size_t maxEnvelope = 600;     // frame peaks per note, about 3 s of hops
    static constexpr float slotWeight = 60.0f;
    static constexpr float maxColumnWeight = 140.0f;
    static constexpr int hoverBottom = 460;             // below the chart lies the summary strip

    Display();
    ~Display() override;

    // Takes one analysis frame; true when it changed something drawn. Does not
    // repaint: the panel repaints once per poll, only what the frames changed.
    bool push (const tonvel::Frame& f);

    // What frames taken from the engine's queue changed: the last note's column,
    // the summary.
    struct Change
    {
        bool lastNote = false;
        bool summary = false;
    };

    // One frame as it comes off the queue: shown unless `frozen` (a frozen view
    // still follows the frames), and the last note closed when `feed` says it is over.
    Change take (const tonvel::Frame& f, bool frozen = false);

    // Closes the last note into `summary`, once, if it lasted long enough to
    // count; true when it did. The window judges a note by the peaks it shows (its
    // lead-in included) and keeps the log's running summary, each closing counted:
    // a player sees how the pitch sounds now. The file's text and picture keep the
    // log's mean over the file.
    bool finish();

    // One rectangle per entry of `notes`, in the same order.
    std::vector<juce::Rectangle<float>> columns() const;

    // Forgets the notes and the summary, as the panel's clear command does.
    void clear();

    // The per-pitch target curve (dB per note number) drawn on the summary strip:
    // shown whenever it is not flat. Repaints the strip when it changed.
    void setPitchCurve (const tonvel::PitchCurve& curve);
    const tonvel::PitchCurve& pitchCurve() const noexcept { return curve; }

    // Where the curve can be set (the window): the strip is a lane of pitches even
    // while the curve is flat, a pitch's offset follows a vertical drag on its
    // column, and a double-click (or an Alt-click, as on the knobs) sets it to 0.
    void setCurveEditable (bool editable);
    bool curveEditable() const noexcept { return editable; }

    // The strip shows the lane of pitches instead of the summary's lists, which
    // move up to the chart's title row.
    bool showsCurve() const { return editable || ! tonvel::isFlat (curve); }
    PitchLane lane() const;

    // What a gesture on the lane did to a pitch's offset (dB). One pitch only, so that
    // whatever changed the rest of the curve meanwhile (a restore) is kept.
    enum class OffsetGesture
    {
        dragStep, // a drag moved it: what is heard may follow, the host waits
        dragEnd,  // a drag that moved it was let go, wherever it ended
        reset,    // a double-click or an Alt-click set it to 0 from something else
        wheel     // a notch of the wheel over its column moved it: a whole change
    };
    std::function<void (int note, float db, OffsetGesture gesture)> onOffsetChange;

    // While a drag holds a pitch, the curve shown is the one being set, and a
    // curve from elsewhere waits.
    bool settingCurve() const noexcept { return dragPitch >= 0; }
    int lanePitch() const noexcept { return dragPitch >= 0 ? dragPitch : pointedPitch; }

    juce::String getTooltip() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    std::deque<Note> notes;         // oldest first, at most maxNotes
    std::map<int, float> summary;   // note number -> running `before` of its closed notes, dB
    bool listenBefore = false;      // written by the panel from the "before" parameter
    int hover = -1;                 // index into `notes` under the mouse, or -1
    std::vector<float> pending;     // peaks of the latest frames without a note, oldest first
    bool finished = true;           // the last entry of `notes` has been closed
    tonvel::NoteFeed feed;          // the frames taken so far

    // Where everything is drawn: while it holds, a change to the last note's
    // figures or envelope shows only in its own column (and in the hover box
    // when that shows the last note).
    struct Shape
    {
        float range = 0.0f;        // dB at the chart's top and bottom
        float envelopePeak = 0.0f; // the peak that fills an envelope's height
        bool listenBefore = false;
        int hover = -1;
        std::vector<int> serials;
        std::vector<juce::Rectangle<float>> columns;

        bool operator== (const Shape& o) const
        {
            return range == o.range && envelopePeak == o.envelopePeak && listenBefore == o.listenBefore
                   && hover == o.hover && serials == o.serials && columns == o.columns;
        }
    };
    Shape shape() const;

    // Repaints what changed since `before` was taken, when frames since then
    // may have changed the last note (`lastNote`) and the summary (`summaryChanged`).
    void repaintChanges (const Shape& before, bool lastNote, bool summaryChanged);

    // Paints what lies beneath the display, in the display's coordinates. Set
    // by a parent that can; the display is then opaque, so the parent need not
    // repaint beneath it.
    void setBackdrop (std::function<void (juce::Graphics&)> paintBeneath);

    // What lies beneath the columns, kept as pictures: the cards with their
    // titles (drawn afresh when the theme, size or scale changes), and over
    // them the grid and fixed labels (also when the chart range changes).
    ostrelui::Layer cards, still;

private:
    bool close (const Note& n);

    // The lowest and highest pitch heard, in the summary or on screen; -1 without any.
    std::pair<int, int> heardRange() const;
    void pointAt (int pitch);
    // Sets the offset shown; true when it changed.
    bool setOffset (int pitch, float db);
    void resetOffset (int pitch);
    void tell (int pitch, OffsetGesture gesture);
    void repaintLane();
    // The lane with the readout above it.
    static juce::Rectangle<int> laneArea (int width);
    void paintLane (juce::Graphics& g, const PitchLane& lane) const;

    tonvel::PitchCurve curve {};
    bool editable = false;
    int pointedPitch = -1;          // the lane's pitch under the mouse
    int dragPitch = -1;             // the lane's pitch a drag holds
    float dragStartDb = 0.0f;
    bool dragMoved = false;         // the drag has handed a step over
    float wheelTravel = 0.0f;       // a touchpad's scroll not yet a whole notch

    std::function<void (juce::Graphics&)> backdrop;
};
} // namespace tonvelui
