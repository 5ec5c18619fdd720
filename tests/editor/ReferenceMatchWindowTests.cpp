// Matching a reference from the window: the analysis runs on a worker while the
// window goes on polling, its outcome sets the curve (or says why not), CANCEL
// stops it, and a window closed during it stops and waits for its worker.
// The files are lines of samples handed over by the tests' own opener.
#include "HostNotices.h"
#include "Pixels.h"
#include "ReferenceLines.h"
#include "ScopedHome.h"
#include "editor/Content.h"
#include "editor/Look.h"
#include "engine/Control.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

using namespace std::chrono_literals;
using namespace referencelines;

struct MatchWindow : ::testing::Test
{
    MatchWindow()
    {
        proc.addListener (&host);
        content = std::make_unique<tonvelui::Content> (proc);
        LineStream::reads = 0;
    }
    ~MatchWindow() override
    {
        content.reset();
        proc.removeListener (&host);
    }

    // Polls as the window's timer does until the match is over.
    bool pollUntilMatched()
    {
        for (int i = 0; i < 20000 && content->matching(); ++i)
        {
            content->poll();
            std::this_thread::sleep_for (1ms);
        }
        return ! content->matching();
    }

    tonvel::Control control() { return tonvel::Control (proc); }

    ScopedHome home;
    HostNotices host;
    TonvelProcessor proc;
    std::unique_ptr<tonvelui::Content> content;
    const juce::File file = juce::File ("/references/ref.wav");
};

TEST_F (MatchWindow, AMatchSetsTheCurveAndSaysHowManyPitchesItTook)
{
    const auto line = referenceLine();
    content->referenceOpener = openerOf (line);
    content->startMatch (file, false);
    EXPECT_TRUE (content->matching());
    EXPECT_TRUE (content->cancelButton.isVisible());
    ASSERT_TRUE (pollUntilMatched());

    auto stream = content->referenceOpener (file).stream;
    const auto expected = tonvel::matchReference (*stream, rate, static_cast<juce::int64> (line.size()));
    ASSERT_EQ (expected.kind, tonvel::ReferenceMatch::Kind::matched);
    EXPECT_EQ (control().pitchCurve(), expected.curve);
    EXPECT_EQ (content->display.pitchCurve(), expected.curve);
    EXPECT_EQ (content->status, "Matched 4 pitches of ref.wav");
    EXPECT_EQ (host.state, 1);
    EXPECT_FALSE (content->cancelButton.isVisible());
    EXPECT_TRUE (control().autoTarget().isOn()) << "the level is taken only when asked for";
    EXPECT_FLOAT_EQ (control().target().value(), -18.0f);
    EXPECT_EQ (control().harmOffset(), tonvel::defaultHarmOffsetDb);

    // With its level, as LEARN takes a pass: the target, AUTO off and the harmonic offset.
    ASSERT_GT (std::abs (expected.harmOffset - tonvel::defaultHarmOffsetDb), 0.1) << "a reference that shows it";
    content->startMatch (file, true);
    ASSERT_TRUE (pollUntilMatched());
    EXPECT_EQ (content->status, "Matched 4 pitches of ref.wav, with its level");
    EXPECT_NEAR (control().target().value(), expected.target, 0.051);
    EXPECT_FALSE (control().autoTarget().isOn());
    EXPECT_NEAR (control().harmOffset(), expected.harmOffset, 1e-9);
    const auto saved = control().state();
    TonvelProcessor restored;
    tonvel::Control (restored).applyState (saved.getData(), saved.getSize());
    EXPECT_NEAR (tonvel::Control (restored).harmOffset(), expected.harmOffset, 1e-9) << "saved with the project";
}

TEST_F (MatchWindow, AReferenceThatCannotBeMatchedSaysWhyAndChangesNothing)
{
    tonvel::PitchCurve curve {};
    curve[33] = 2.0f;
    control().setPitchCurve (curve);
    const int toldBefore = host.state;

    tonvel::ReferenceMatch tooShort;
    tooShort.kind = tonvel::ReferenceMatch::Kind::tooShort;
    const struct
    {
        tonvel::ReferenceOpener opener;
        juce::String message;
    } cases[] = {
        { [] (const juce::File&) {
              tonvel::ReferenceFile failed;
              failed.error = "ref.wav is not audio that can be read";
              return failed;
          },
          "ref.wav is not audio that can be read" },
        { [] (const juce::File&) -> tonvel::ReferenceFile { throw std::runtime_error ("the disk went away"); },
          "ref.wav could not be read: the disk went away" },
        { openerOf (testsig::bassLine ({ { 33, -12.0, 1.0, 0.2 } }, rate)), tonvel::describe (tooShort) },
    };
    for (const auto& k : cases)
    {
        content->referenceOpener = k.opener;
        content->startMatch (file, true);
        ASSERT_TRUE (pollUntilMatched());
        EXPECT_EQ (content->status, k.message);
        EXPECT_EQ (control().pitchCurve(), curve);
        EXPECT_TRUE (control().autoTarget().isOn());
        EXPECT_EQ (control().harmOffset(), tonvel::defaultHarmOffsetDb);
    }
    EXPECT_EQ (host.state, toldBefore);
}

TEST_F (MatchWindow, CancelStopsTheAnalysisWhileTheWindowGoesOn)
{
    Gate gate;
    content->referenceOpener = openerOf (referenceLine (12), &gate);
    content->startMatch (file, false);
    ASSERT_TRUE (gate.reached()) << "the worker reads the file";

    // The window is not held up: it polls, shows the match under way, offers no
    // second match and can cancel.
    for (int i = 0; i < 3; ++i)
        content->poll();
    EXPECT_TRUE (content->matching());
    tonvelui::Look look;
    content->setLookAndFeel (&look);
    const auto header = tonvelui::headerArea.getUnion (content->cancelButton.getBounds());
    pixels::writePng (content->createComponentSnapshot (header), pixels::pictureFolder().getChildFile ("header-matching.png"));
    const auto bar = tonvelui::matchBarArea.getSmallestIntegerContainer();
    const auto cancelArea = content->cancelButton.getBounds();
    const auto barWhileMatching = content->createComponentSnapshot (bar);
    const auto cancelWhileMatching = content->createComponentSnapshot (cancelArea);
    content->startMatch (file, true); // ignored while one runs
    int offered = 0;
    const auto menu = content->settingsMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        if (it.getItem().itemID == tonvelui::Content::matchItem)
            offered += it.getItem().isEnabled ? 1 : 0;
    }
    EXPECT_EQ (offered, 0) << "no second match while one runs";

    EXPECT_TRUE (content->cancelButton.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
    content->cancelButton.onClick();
    gate.open();
    ASSERT_TRUE (pollUntilMatched());
    tonvel::ReferenceMatch cancelled;
    cancelled.kind = tonvel::ReferenceMatch::Kind::cancelled;
    EXPECT_EQ (content->status, tonvel::describe (cancelled));
    EXPECT_TRUE (tonvel::isFlat (control().pitchCurve()));
    EXPECT_EQ (host.state, 0);
    EXPECT_FALSE (content->cancelButton.isVisible());
    EXPECT_FALSE (pixels::identical (barWhileMatching, content->createComponentSnapshot (bar))) << "the bar is gone";
    EXPECT_FALSE (pixels::identical (cancelWhileMatching, content->createComponentSnapshot (cancelArea)));
    content->setLookAndFeel (nullptr);
}

TEST_F (MatchWindow, ClosingTheWindowCancelsAndWaitsForTheWorker)
{
    Gate gate;
    const auto line = referenceLine (80); // 40 s: 30 pieces to read
    content->referenceOpener = openerOf (line, &gate);
    content->startMatch (file, true);
    ASSERT_TRUE (gate.reached());

    std::atomic<bool> closing { false };
    std::thread opener ([&] {
        while (! closing.load())
            std::this_thread::sleep_for (1ms);
        gate.open();
    });
    closing = true;
    content.reset(); // returns only once the worker has stopped
    opener.join();

    const int readsAtClose = LineStream::reads.load();
    EXPECT_LT (readsAtClose, 12) << "stopped, not read to the end";
    std::this_thread::sleep_for (20ms);
    EXPECT_EQ (LineStream::reads.load(), readsAtClose) << "nothing runs after the window is gone";
    EXPECT_TRUE (tonvel::isFlat (tonvel::Control (proc).pitchCurve()));
    EXPECT_TRUE (tonvel::Control (proc).autoTarget().isOn());
    EXPECT_EQ (host.state, 0);
}

// The offline runner's processor keeps a timer on the message thread, so the file
// and the runner are made there and ended there, however the match ends: taken,
// cancelled, or cut short by the window's closing. They are made and ended
// together, so the file shows where the runner was.
TEST_F (MatchWindow, TheFileAndItsRunnerAreMadeAndEndedOnTheMessageThread)
{
    Gate cancelling, closing;
    Gate* gate = nullptr;
    int opened = 0, openedElsewhere = 0;
    const auto shortLine = referenceLine();
    const auto longLine = referenceLine (40);
    content->referenceOpener = [&] (const juce::File& f) {
        ++opened;
        openedElsewhere += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
        return openerOf (gate == nullptr ? shortLine : longLine, gate) (f);
    };
    LineStream::ended = 0;
    LineStream::endedElsewhere = 0;

    content->startMatch (file, false);
    ASSERT_TRUE (pollUntilMatched());
    EXPECT_EQ (content->status, "Matched 4 pitches of ref.wav");
    EXPECT_EQ (LineStream::ended.load(), 1);

    // Under way when it is cancelled: the worker is reading.
    gate = &cancelling;
    content->startMatch (file, false);
    ASSERT_TRUE (cancelling.reached());
    content->cancelButton.onClick();
    cancelling.open();
    ASSERT_TRUE (pollUntilMatched());
    EXPECT_EQ (LineStream::ended.load(), 2);

    // Under way when the window closes.
    gate = &closing;
    content->startMatch (file, false);
    ASSERT_TRUE (closing.reached());
    closing.open();
    content.reset();
    EXPECT_EQ (LineStream::ended.load(), 3);

    EXPECT_EQ (opened, 3);
    EXPECT_EQ (openedElsewhere, 0);
    EXPECT_EQ (LineStream::endedElsewhere.load(), 0);
}

} // namespace
