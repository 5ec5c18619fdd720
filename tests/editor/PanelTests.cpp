/*
 * Drives the panel and the editor window without a real host: handlers are called directly,
 * parameters are read back from the processor, and the audio side is played by publishing frames
 * and learn answers through ControlTestAccess. Such input waits with the processor until poll()
 * takes it, so most checks follow the order of queue, poll, then look at the panel's fields.
 * Gestures are counted per parameter, because a host relies on matched begin and end calls. The
 * Editor tests add what belongs to the window itself: themes, the settings menu, help tips,
 * scaling, and opening and closing while audio runs.
 */
#include "editor/Content.h"
#include "ControlTestAccess.h"
#include "engine/Control.h"
#include "ScopedHome.h"
#include "kit/Theme.h"
#include "editor/TonvelEditor.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
// The framework's own step of its message loop, which plug-in hosts drive as well.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

// Counts host gestures per parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Registers with every parameter here and unregisters in the destructor, so the processor has
    // to outlive the counter. In a test, declare it after the processor.
    explicit GestureCounter (TonvelProcessor& p) : proc (p)
    {
        for (auto* param : proc.getParameters())
            param->addListener (this);
    }
    ~GestureCounter() override
    {
        for (auto* param : proc.getParameters())
            param->removeListener (this);
    }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        // The callback gets an index into getParameters(); the ID is looked up so that counts can
        // be read by name instead of by position in the parameter list.
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (proc.getParameters()[index])->getParameterID();
        if (starting)
        {
            ++begun[id];
            // Records beginnings alone, so the list gives the sequence in which gestures started
            // and has one entry for each of them.
            order.add (id);
        }
        else
            ++ended[id];
    }
    TonvelProcessor& proc;
    std::map<juce::String, int> begun, ended;
    juce::StringArray order;
};

// What a click does: toggle first if the button toggles itself, then its handler.
void click (juce::Button& b)
{
    if (b.getClickingTogglesState())
        b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
    if (b.onClick)
        b.onClick();
}

// Reads the value in the parameter's own units, such as -20 for a target in dB, not the 0 to 1
// value a host sees.
float raw (TonvelProcessor& p, const char* id) { return tonvel::Control (p).parameterState().getRawParameterValue (id)->load(); }

// Plays the audio thread's part. The Control made here is a temporary, yet the frame reaches the
// panel's own Control, because what is queued belongs to the processor and not to the wrapper.
void queueFrame (TonvelProcessor& p, const tonvel::Frame& f) { tonvel::ControlTestAccess::audioSide (tonvel::Control (p)).publish (f); }

// A sounding note with consistent readings: before 2.0 plus gain -1.5 gives after 0.5. The serial
// is what tells notes apart; frames with the same serial build up one note in the display.
tonvel::Frame noteFrame (int serial, float target = -18.0f)
{
    tonvel::Frame f;
    f.valid = true;
    f.serial = serial;
    f.note = 33;
    f.freq = 55.0f;
    f.before = 2.0f;
    f.after = 0.5f;
    f.gain = -1.5f;
    f.peak = 0.5f;
    f.target = target;
    return f;
}

TEST (Panel, ChildrenSitAtTheirBoundsWithoutOverlapping)
{
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &c.beforeButton, { 624, 22, 84, 28 } }, { &c.afterButton, { 712, 22, 84, 28 } },
        { &c.deltaButton, { 800, 22, 84, 28 } }, { &c.cancelButton, { 548, 25, 64, 22 } },
        { &c.freezeButton, { 896, 22, 108, 28 } }, { &c.helpButton, { 1014, 22, 28, 28 } },
        { &c.settingsButton, { 1048, 22, 28, 28 } }, { &c.display, { 24, 72, 1052, 518 } },
        { &c.knobs[0], { 80, 606, 100, 94 } }, { &c.knobs[1], { 285, 606, 100, 94 } },
        { &c.knobs[2], { 490, 606, 100, 94 } }, { &c.knobs[3], { 695, 606, 100, 94 } },
        { &c.knobs[4], { 900, 606, 100, 94 } }, { &c.learnButton, { 188, 624, 60, 24 } },
        { &c.autoButton, { 188, 656, 60, 24 } }, { &c.clearButton, { 1010, 718, 56, 22 } },
        { &c.liveBadge, { 190, 19, 84, 18 } },
    };
    // The table above has 17 entries, so a child added to the panel without an entry there fails
    // here instead of going unchecked.
    EXPECT_EQ (c.getNumChildComponents(), 17);
    EXPECT_FALSE (c.cancelButton.isVisible()) << "only while a reference is matched";
    EXPECT_FALSE (c.liveBadge.isVisible()) << "only while Live is on";
    EXPECT_EQ (c.getWidth(), 1100);
    EXPECT_EQ (c.getHeight(), 760);
    for (const auto& [comp, bounds] : expected)
        EXPECT_EQ (comp->getBounds(), bounds) << comp->getName();
    // Hidden children count as well, since getBounds() does not depend on visibility. The cancel
    // button and the Live badge must therefore have room of their own even while they are not
    // shown.
    for (auto* a : c.getChildren())
        for (auto* b : c.getChildren())
        {
            if (a != b)
            {
                EXPECT_FALSE (a->getBounds().intersects (b->getBounds())) << a->getName() << " / " << b->getName();
            }
        }
    EXPECT_EQ (c.settingsButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x9a\x99"));
}

TEST (Panel, KnobValueTexts)
{
    struct Case { int knob; double value; const char* text; };
    // The pair 64.5 and 65.5 pins the rounding of percentages: they give 64 and 66, so a half goes
    // to the even neighbour. Knobs 0 and 4 show one decimal and dB, the others whole percent.
    const Case cases[] = {
        { 0, -18.0, "-18.0 dB" }, { 0, -6.0, "-6.0 dB" }, { 4, 6.0, "6.0 dB" }, { 4, 0.0, "0.0 dB" },
        { 4, 12.0, "12.0 dB" }, { 1, 80.0, "80 %" }, { 3, 64.5, "64 %" }, { 3, 65.5, "66 %" }, { 2, 50.04, "50 %" },
    };
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    for (const auto& k : cases)
        EXPECT_EQ (c.knobs[(size_t) k.knob].getTextFromValue (k.value), k.text) << k.value;
    // A fresh processor's target, formatted from the knob itself, so this also ties the knob's
    // starting value to the parameter's default.
    EXPECT_EQ (c.knobs[c.targetKnob].getTextFromValue (c.knobs[c.targetKnob].getValue()), "-18.0 dB");
}

// A knob for every row with a caption, in the table's order, each attached to its own
// parameter; the target's is found by its id.
TEST (Panel, TheKnobsAreTheTablesCaptionedRows)
{
    std::vector<std::string> captioned;
    for (const auto& row : tonvel::paramTable)
        if (row.caption != nullptr)
            captioned.push_back (row.id);
    ASSERT_EQ (captioned.size(), tonvelui::knobTable.size());
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    for (size_t k = 0; k < captioned.size(); ++k)
    {
        // Index k has to mean the same row in three places: the parameter table without its
        // uncaptioned rows, knobTable, and the panel's labels. A row inserted in one of them alone
        // shifts the rest and fails here.
        EXPECT_EQ (captioned[k], tonvelui::knobTable[k].paramId);
        EXPECT_EQ (tonvelui::knobOf (captioned[k].c_str()), k);
        EXPECT_EQ (c.labels[k], tonvelui::knobTable[k].caption);
    }
    EXPECT_EQ (tonvelui::knobOf ("auto"), tonvel::numKnobs) << "no caption, no knob";
    EXPECT_STREQ (tonvelui::knobTable[c.targetKnob].paramId, "target");
}

TEST (Panel, TypedValuesGoThroughTheParametersOwnParsingAndDoubleClickResets)
{
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    for (const char* typed : { "-20", "-20 dB" })
    {
        // Puts the target back to the middle of its range before each text, so the second text is
        // not judged on the value the first one left behind.
        tonvel::Control (proc).parameterState().getParameter ("target")->setValueNotifyingHost (0.5f);
        juce::Label* box = nullptr;
        // A JUCE slider has no accessor for its text box, but the box is a Label among its
        // children.
        for (auto* child : c.knobs[c.targetKnob].getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (child))
                box = l;
        ASSERT_NE (box, nullptr);
        // The synchronous notification runs the slider's and the attachment's handlers inside this
        // call, so the parameter can be read on the next line without a message loop.
        box->setText (typed, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (raw (proc, "target"), -20.0f) << typed;
        EXPECT_EQ (box->getText(), "-20.0 dB");
    }
    for (size_t i = 0; i < c.knobs.size(); ++i)
    {
        EXPECT_TRUE (c.knobs[i].isDoubleClickReturnEnabled());
        auto* p = tonvel::Control (proc).parameterState().getParameter (tonvelui::knobTable[i].paramId);
        // The parameter keeps its default as a 0 to 1 value while the knob holds plain units, so
        // the default is converted before the two are compared.
        EXPECT_FLOAT_EQ ((float) c.knobs[i].getDoubleClickReturnValue(), p->convertFrom0to1 (p->getDefaultValue()));
    }
}

TEST (Panel, EveryChangeFromTheWindowIsOneGesture)
{
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    GestureCounter g (proc);

    click (c.beforeButton);
    EXPECT_EQ (raw (proc, "before"), 1.0f);
    EXPECT_TRUE (c.beforeButton.getToggleState()) << "poll runs at once";
    click (c.beforeButton); // already on: still a gesture
    // Both buttons write the one parameter "before", as 1 and 0. Three clicks make three gestures,
    // although the second one changed no value.
    click (c.afterButton);
    EXPECT_EQ (raw (proc, "before"), 0.0f);
    EXPECT_EQ (g.begun["before"], 3);
    EXPECT_EQ (g.ended["before"], 3);

    click (c.autoButton);
    EXPECT_EQ (raw (proc, "auto"), 0.0f);
    EXPECT_FALSE (c.autoButton.getToggleState());
    EXPECT_FLOAT_EQ (c.knobs[c.targetKnob].getAlpha(), 1.0f);
    click (c.autoButton);
    EXPECT_EQ (raw (proc, "auto"), 1.0f);
    // In 255ths, 0.45 is 114.75. Cut to 114 it reads back as 0.447, rounded to 115 as 0.451; the
    // tolerance of 0.005 covers both.
    EXPECT_NEAR (c.knobs[c.targetKnob].getAlpha(), 0.45f, 0.005f); // stored as a byte
    EXPECT_EQ (g.begun["auto"], 2);

    // Taking hold of the target knob switches auto off. Two button clicks and two drag starts make
    // the four gestures counted below, the last of them with auto already off.
    c.knobs[c.targetKnob].onDragStart();
    EXPECT_EQ (raw (proc, "auto"), 0.0f);
    c.knobs[c.targetKnob].onDragStart(); // also when already off
    EXPECT_EQ (g.begun["auto"], 4);
    EXPECT_EQ (g.ended["auto"], 4);

    // a learn result: target first, then auto off, each one gesture
    g.order.clear();
    // The answer is left on the audio side and does nothing until poll() takes it. Auto is already
    // off at this point, but it still gets its gesture, as the recorded order shows.
    tonvel::ControlTestAccess::audioSide (tonvel::Control (proc)).answer ({ tonvel::resultLearned, -23.4f, -8.0 });
    c.poll();
    EXPECT_EQ (g.order, juce::StringArray ({ "target", "auto" }));
    EXPECT_NEAR (raw (proc, "target"), -23.4f, 1e-4);
    EXPECT_EQ (raw (proc, "auto"), 0.0f);
}

TEST (Panel, PollDrainsFramesInOrderAndFinishesAfterFortyQuietFrames)
{
    TonvelProcessor proc;
    tonvelui::Content c (proc);

    // Twenty frames with one serial, their targets running from -18 down to -18 - 19 = -37. A
    // single poll has to take them all: the last target is kept, and one note is built, not
    // twenty.
    for (int i = 0; i < 20; ++i)
        queueFrame (proc, noteFrame (1, -18.0f - (float) i));
    c.poll();
    EXPECT_EQ (c.control.framesWaiting(), 0);
    EXPECT_FLOAT_EQ (c.lastTarget, -37.0f);
    ASSERT_EQ (c.display.notes.size(), 1u);
    EXPECT_EQ (c.display.notes[0].serial, 1);

    tonvel::Frame quiet;
    // A default frame is not valid and counts as quiet. The count goes by frames, not by polls:
    // these 39 arrive in one poll and leave the note open, and the fortieth closes it and fills
    // the summary.
    for (int i = 0; i < 39; ++i)
        queueFrame (proc, quiet);
    c.poll();
    EXPECT_FALSE (c.display.finished);
    EXPECT_TRUE (c.display.summary.empty());
    queueFrame (proc, quiet);
    c.poll();
    EXPECT_TRUE (c.display.finished);
    EXPECT_EQ (c.display.summary.size(), 1u);
    EXPECT_EQ (c.display.feed.quietFrames(), 40);
    // Counting goes on after the line is finished, so 40 is a point that is passed and not a
    // ceiling.
    queueFrame (proc, quiet);
    c.poll();
    EXPECT_EQ (c.display.feed.quietFrames(), 41);

    // a valid frame resets the count: 39 quiet frames later the new note is still open
    queueFrame (proc, noteFrame (2));
    // With the earlier 41 still counted this would be far past 40. The valid frame of note 2
    // started again from zero, so 39 is one short.
    for (int i = 0; i < 39; ++i)
        queueFrame (proc, quiet);
    c.poll();
    EXPECT_FALSE (c.display.finished);
}

TEST (Panel, FrozenViewConsumesFramesWithoutShowingThem)
{
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    queueFrame (proc, noteFrame (1));
    c.poll();
    click (c.freezeButton);
    EXPECT_EQ (c.freezeButton.getButtonText(), "RESUME");
    // Notes 2 to 5 arrive while the view is frozen. They are still taken from the queue, which
    // would otherwise fill up, and the target follows them, but the display keeps its one note.
    for (int s = 2; s < 6; ++s)
        queueFrame (proc, noteFrame (s, -25.0f));
    c.poll();
    EXPECT_EQ (c.control.framesWaiting(), 0);
    EXPECT_EQ (c.display.notes.size(), 1u);
    EXPECT_FLOAT_EQ (c.lastTarget, -25.0f);
    click (c.freezeButton);
    EXPECT_EQ (c.freezeButton.getButtonText(), "FREEZE");
    queueFrame (proc, noteFrame (9));
    c.poll();
    // Serial 9 becomes the second note directly after serial 1: what was played during the freeze
    // is dropped and not replayed on resume.
    ASSERT_EQ (c.display.notes.size(), 2u);
    EXPECT_EQ (c.display.notes[1].serial, 9);

    click (c.clearButton);
    EXPECT_TRUE (c.display.notes.empty());
    EXPECT_TRUE (c.display.summary.empty());
}

TEST (Panel, LearnStateMachineAndTimedMessages)
{
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    click (c.learnButton);
    // Takes the command as the audio side would, which shows that the click sent it on and did
    // more than change the button. Taking it also clears the way for the stop command below.
    EXPECT_EQ (tonvel::ControlTestAccess::audioSide (c.control).takeLearnCommand(), tonvel::learnStart);
    EXPECT_EQ (c.learnButton.getButtonText(), "STOP");
    EXPECT_TRUE (c.learnButton.getToggleState());
    click (c.learnButton);
    EXPECT_EQ (tonvel::ControlTestAccess::audioSide (c.control).takeLearnCommand(), tonvel::learnStop);
    EXPECT_EQ (c.learnButton.getButtonText(), "LEARN");
    EXPECT_FALSE (c.learning);

    struct Case { tonvel::LearnResult result; const char* message; };
    for (const auto& k : { Case { tonvel::resultLearned, "Target learned" },
                           Case { tonvel::resultNothingHeard, "No bass heard - target unchanged" } })
    {
        tonvel::ControlTestAccess::audioSide (c.control).answer ({ k.result, -18.0f, -8.0 });
        c.poll();
        EXPECT_EQ (c.status, k.message);
        // The poll that brings the result already counts as one, leaving 119. The loop's 118 polls
        // leave 1 and the message still stands; the next poll clears it, the 120th in all.
        EXPECT_EQ (c.statusTicks, 119);
        for (int i = 0; i < 118; ++i)
            c.poll();
        EXPECT_EQ (c.status, k.message);
        c.poll();
        EXPECT_TRUE (c.status.isEmpty());
        EXPECT_FALSE (c.learning) << "a result never changes the panel's learn mode";
    }
}

TEST (Panel, HostAutomationShowsWithinOnePollAndReadoutMovesAboveAHundredthOfADecibel)
{
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    // Stores straight into the parameter's atomic value, which calls no listener, so the panel can
    // learn of it through poll() alone.
    tonvel::Control (proc).parameterState().getRawParameterValue ("before")->store (1.0f);
    tonvel::Control (proc).parameterState().getRawParameterValue ("auto")->store (0.0f);
    c.poll();
    EXPECT_TRUE (c.beforeButton.getToggleState());
    EXPECT_FALSE (c.afterButton.getToggleState());
    EXPECT_FALSE (c.autoButton.getToggleState());
    EXPECT_FALSE (c.lastAuto);
    EXPECT_TRUE (c.display.listenBefore);

    tonvel::Control (proc).parameterState().getRawParameterValue ("auto")->store (1.0f);
    c.poll();
    const float shown = c.shownTarget;
    EXPECT_FLOAT_EQ (shown, c.lastTarget);
    // A move of 0.04 dB leaves the readout alone and one of 0.06 dB moves it, so the threshold
    // lies between them. The distance is taken from the value shown, not from the last frame: the
    // second frame is just 0.02 above the first, yet it moves the readout.
    queueFrame (proc, noteFrame (1, shown + 0.04f));
    c.poll();
    EXPECT_FLOAT_EQ (c.shownTarget, shown);
    queueFrame (proc, noteFrame (1, shown + 0.06f));
    c.poll();
    EXPECT_FLOAT_EQ (c.shownTarget, shown + 0.06f);
}

// Returns the knob's first Label child, or null when it has none, which callers have to check. The
// label belongs to the knob.
juce::Label* valueBox (juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

TEST (Panel, ValueBoxTakesNumbersAndKeepsTheValueForAnythingElse)
{
    TonvelProcessor proc;
    tonvelui::Content c (proc);
    const double start[] = { -20.0, 70.0, 60.0, 55.0, 5.0 }; // none is zero or a value typed below
    struct Case
    {
        size_t knob;
        const char* typed;
        std::optional<double> expected; // nothing: the value must stay where it was
    };
    // The whole text has to be a number with an optional sign, unit and surrounding spaces.
    // "12abc" is refused, not read as 12, and "1e2" is refused as well, though a plain
    // string-to-number call would accept both.
    const Case cases[] = {
        { 0, "abc", {} },       { 1, "abc", {} },       { 4, "abc", {} },      { 0, "", {} },
        { 2, "   ", {} },       { 0, "-", {} },         { 0, "dB", {} },       { 3, "%", {} },
        { 0, "-12.3.4", {} },   { 1, "12abc", {} },     { 4, "five dB", {} },  { 2, "1e2", {} },
        { 0, "-24.5 dB", -24.5 }, { 0, "-30", -30.0 }, { 1, "+35%", 35.0 },   { 4, "3.5dB", 3.5 },
        { 2, " 42 ", 42.0 },    { 3, "12.5 %", 12.5 },
    };
    for (const auto& k : cases)
    {
        auto& knob = c.knobs[k.knob];
        const auto* id = tonvelui::knobTable[k.knob].paramId;
        // Sent synchronously so the parameter holds the starting value too; otherwise a refused
        // text could be compared with what an earlier case left there.
        knob.setValue (start[k.knob], juce::sendNotificationSync);
        auto* box = valueBox (knob);
        ASSERT_NE (box, nullptr);
        box->setText (k.typed, juce::sendNotificationSync);

        const double want = k.expected.value_or (start[k.knob]);
        EXPECT_NEAR (knob.getValue(), want, 1.0e-4) << id << " \"" << k.typed << "\"";
        EXPECT_NEAR (raw (proc, id), want, 1.0e-4) << id << " \"" << k.typed << "\"";
        // The box is rewritten from the value even when the text was refused: "abc" typed over -20
        // leaves "-20.0 dB" on show, not the typed letters.
        EXPECT_EQ (box->getText(), tonvelui::knobValueText (want, tonvelui::knobTable[k.knob])) << k.typed;
    }
}

// A popup places itself on a screen; a run without a display has none, so one
// is lent for the test and taken back afterwards.
struct ScopedScreen
{
    ScopedScreen()
    {
        // On a machine with a display nothing is added and lent stays false, so the destructor
        // leaves the real list as it is.
        if (! displays().displays.isEmpty())
            return;
        juce::Displays::Display screen;
        screen.totalArea = screen.userArea = { 0, 0, 1920, 1080 };
        screen.isMain = true;
        screen.scale = 1.0;
        screen.dpi = 96.0;
        displays().displays.add (screen);
        lent = true;
    }
    ~ScopedScreen()
    {
        // Clearing the whole list takes back just the lent screen, because lending happens when
        // the list was empty.
        if (lent)
            displays().displays.clear();
    }
    static juce::Displays& displays()
    {
        return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    }
    bool lent = false;
};

// Lets the framework finish closing a menu, and no more: other timers ask a
// display for the mouse, which a run without one does not have.
void closeMenu (juce::Component& parent, const juce::Array<juce::Component*>& before)
{
    juce::PopupMenu::dismissAllActiveMenus();
    // Stops as soon as the menu has left the parent's children, when no message is pending, or
    // after 100 messages. Passing true makes the call return at once on an empty queue; without it
    // the test could wait there for good.
    for (int i = 0; i < 100 && parent.getChildren() != before && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

TEST (Editor, SettingsMenuIsDrawnInTheCurrentTheme)
{
    ScopedHome home;
    ScopedScreen screen;
    TonvelProcessor proc;
    TonvelEditor ed (proc);
    ed.content.onHelpTips (false); // no tooltip timer
    juce::LookAndFeel_V4 stock;
    const int ids[] = { juce::PopupMenu::backgroundColourId, juce::PopupMenu::textColourId,
                        juce::PopupMenu::headerTextColourId, juce::PopupMenu::highlightedBackgroundColourId,
                        juce::PopupMenu::highlightedTextColourId };
    for (int theme = 0; theme < ostrelui::numThemes; ++theme)
    {
        ed.content.onTheme (theme);
        const auto before = ed.getChildren();
        ed.content.showSettings();
        juce::Component* popup = nullptr;
        // The menu opens as a child of the editor, so the popup is the child that was not there
        // before showSettings().
        for (auto* child : ed.getChildren())
            if (! before.contains (child))
                popup = child;
        ASSERT_NE (popup, nullptr) << theme;

        // Every theme's panel differs from the framework's, so a menu left on the stock colours fails here.
        EXPECT_NE (ed.look.findColour (juce::PopupMenu::backgroundColourId),
                   stock.findColour (juce::PopupMenu::backgroundColourId)) << theme;
        for (int id : ids)
            EXPECT_EQ (popup->findColour (id), ed.look.findColour (id)) << "theme " << theme << " colour " << id;

        // The menu has to be gone before the next round, or it would be part of that round's list
        // of earlier children.
        closeMenu (ed, before);
        EXPECT_EQ (ed.getChildren(), before) << theme;
    }
}

TEST (Panel, SettingsMenuTicksTheStoredThemeAndLateChoicesAreIgnored)
{
    ScopedHome home;
    TonvelProcessor proc;
    ostrelui::saveTheme (2);
    ostrelui::pal() = ostrelui::makeTheme (0); // the palette in use differs from the file
    // Held by pointer because the panel is destroyed in mid-test, while its result handler lives
    // on.
    auto c = std::make_unique<tonvelui::Content> (proc);
    const auto menu = c->settingsMenu();
    std::vector<int> ticked;
    int items = 0;
    // The true argument makes the iterator go into submenus, so the theme entries are found
    // wherever they sit in the menu.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // Theme entries have the ID 100 plus the theme's index: the stored theme 2 is ticked as
        // 102, and choosing 101 calls onTheme (1). Entries with lower IDs are left out of the
        // count.
        if (item.itemID >= 100)
        {
            ++items;
            if (item.isTicked)
                ticked.push_back (item.itemID);
        }
    }
    EXPECT_EQ (items, 4);
    EXPECT_EQ (ticked, std::vector<int> { 102 });

    std::vector<int> calls;
    c->onTheme = [&] (int i) { calls.push_back (i); };
    auto handler = c->settingsResultHandler();
    handler (0);   // dismissed
    handler (101); // "Violet"
    EXPECT_EQ (calls, std::vector<int> { 1 });
    c.reset();
    // A menu can report its choice after the window has closed. The handler then has to notice
    // that the panel is gone and call nothing, so the list stays at its one entry.
    handler (103); // the panel is gone
    EXPECT_EQ (calls, std::vector<int> { 1 });
}

TEST (Editor, HelpTipsLiveInTheProcessorAndSurviveStateAndReopening)
{
    ScopedHome home;
    TonvelProcessor proc;
    {
        TonvelEditor ed (proc);
        EXPECT_TRUE (ed.content.helpButton.getToggleState());
        EXPECT_NE (ed.tooltips, nullptr);
        click (ed.content.helpButton);
        EXPECT_EQ (ed.tooltips, nullptr);
        // The setting is a property on the state tree, not a parameter, so it is saved with the
        // state.
        EXPECT_FALSE ((bool) tonvel::Control (proc).parameterState().state.getProperty ("helpTips"));
    }
    juce::MemoryBlock saved;
    // Saved here with the tips off, before the window below restores a state with them on. The
    // last part of the test relies on this copy.
    proc.getStateInformation (saved);
    {
        TonvelEditor ed (proc);
        EXPECT_FALSE (ed.content.helpButton.getToggleState());
        EXPECT_EQ (ed.tooltips, nullptr);

        // a state restored while the window is open applies next time it opens
        TonvelProcessor other;
        juce::MemoryBlock onState;
        tonvel::Control (other).parameterState().state.setProperty ("helpTips", true, nullptr);
        other.getStateInformation (onState);
        proc.setStateInformation (onState.getData(), (int) onState.getSize());
        EXPECT_FALSE (ed.content.helpButton.getToggleState());
        EXPECT_EQ (ed.tooltips, nullptr);
    }
    // A new processor starts with the tips on, as the first window showed, so finding them off
    // here can come from the saved state alone.
    TonvelProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    TonvelEditor ed (restored);
    EXPECT_FALSE (ed.content.helpButton.getToggleState());
    EXPECT_EQ (ed.tooltips, nullptr);
}

TEST (Editor, ThemeChoiceIsStoredAndApplied)
{
    ScopedHome home;
    TonvelProcessor proc;
    TonvelEditor ed (proc);
    const auto menuBefore = ed.look.findColour (juce::PopupMenu::backgroundColourId);
    ed.content.onTheme (1);
    EXPECT_EQ (ostrelui::loadTheme(), 1);
    EXPECT_EQ (ostrelui::pal().accent, ostrelui::makeTheme (1).accent);
    // The editor's look was built before the change, so matching a new one means its colours were
    // set again and not kept from construction.
    tonvelui::Look fresh; // built with theme 1 current
    for (int id : { (int) juce::ResizableWindow::backgroundColourId, (int) juce::TextButton::buttonColourId,
                    (int) juce::Slider::textBoxTextColourId, (int) juce::PopupMenu::backgroundColourId })
        EXPECT_EQ (ed.look.findColour (id), fresh.findColour (id)) << id;
    EXPECT_NE (ed.look.findColour (juce::PopupMenu::backgroundColourId), menuBefore);
    ed.content.onTheme (0);
    EXPECT_EQ (ostrelui::loadTheme(), 0);
}

TEST (Editor, SizeLimitsAspectRatioAndScale)
{
    ScopedHome home;
    TonvelProcessor proc;
    TonvelEditor ed (proc);
    // The panel is laid out at 1100 by 760 and opens at 0.9 of that: 990 by 684. The window's size
    // sets the scale; the panel's own coordinates stay the same.
    EXPECT_EQ (ed.getWidth(), 990);
    EXPECT_EQ (ed.getHeight(), 684);
    EXPECT_FLOAT_EQ (ed.content.getTransform().mat00, 0.9f);

    struct Case { int w, h; int ew, eh; float scale; };
    // The limits are 0.7 and 1.5 times 1100 by 760. A request for 2000 by 2000 is cut to 1650
    // wide, and the ratio then gives a height of 1140, not 2000; 300 by 200 is raised to the
    // smallest size.
    const Case cases[] = { { 770, 532, 770, 532, 0.7f }, { 1650, 1140, 1650, 1140, 1.5f }, { 2000, 2000, 1650, 1140, 1.5f },
                           { 300, 200, 770, 532, 0.7f } };
    for (const auto& k : cases)
    {
        auto bounds = ed.getBounds().withSize (k.w, k.h);
        // Goes through the constrainer, since a plain setBounds() would not apply its limits. The
        // flags stand for top, left, bottom and right: this is a drag of the lower right corner.
        ed.getConstrainer()->setBoundsForComponent (&ed, bounds, false, false, true, true);
        EXPECT_EQ (ed.getWidth(), k.ew) << k.w << "x" << k.h;
        EXPECT_EQ (ed.getHeight(), k.eh) << k.w << "x" << k.h;
        EXPECT_FLOAT_EQ (ed.content.getTransform().mat00, k.scale);
        EXPECT_FLOAT_EQ (ed.content.getTransform().mat11, k.scale);
    }
}

TEST (Editor, LearnResultWaitingWithNoWindowIsShownByTheNextWindow)
{
    ScopedHome home;
    TonvelProcessor proc;
    tonvel::ControlTestAccess::audioSide (tonvel::Control (proc)).answer ({ tonvel::resultNothingHeard, -18.0f, -8.0 });
    TonvelEditor ed (proc);
    // The test calls no poll() itself: opening the window is enough to pick up the waiting answer
    // and show its message.
    EXPECT_EQ (ed.content.status, "No bass heard - target unchanged");
}

TEST (Editor, OpeningAndClosingWhileAudioRuns)
{
    ScopedHome home;
    TonvelProcessor proc;
    proc.setRateAndBufferSizeDetails (48000.0, 256);
    // Has to be done before the thread starts, since it calls processBlock() straight away.
    proc.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        float phase = 0.0f;
        while (running)
        {
            // A step of 0.0072 radians at 48000 samples a second is a sine of about 55 Hz. The
            // phase runs on from block to block, so there is no jump at the joins.
            for (int i = 0; i < 256; ++i, phase += 0.0072f)
                buffer.setSample (0, i, 0.3f * std::sin (phase)), buffer.setSample (1, i, 0.3f * std::sin (phase));
            proc.processBlock (buffer, midi);
            ++blocks;
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        // Each editor is destroyed at the end of its round, so 200 windows open, poll once and
        // close while blocks are being processed on the other thread.
        std::unique_ptr<juce::AudioProcessorEditor> ed (proc.createEditor());
        ASSERT_NE (dynamic_cast<TonvelEditor*> (ed.get()), nullptr);
        dynamic_cast<TonvelEditor*> (ed.get())->content.poll();
    }
    // The thread uses the processor, the flag and the counter by reference, so it must be joined
    // before they go out of scope at the end of the test.
    running = false;
    audio.join();
    // Without a single block processed, the loop above would have tested nothing about running
    // side by side.
    EXPECT_GT (blocks.load(), 0);
}

} // namespace
