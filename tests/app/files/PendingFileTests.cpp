// A finished output is moved into place in one step: without --force nothing
// found at the destination is replaced, however late it appeared.

#include "AppHarness.h"
#include "app/Errors.h"
#include "app/files/SafeOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace apptest;
using tonvelapp::PendingFile;

namespace
{
// The two texts differ, so the content of out.wav alone shows whether the commit or the other
// writer had the last word.
const juce::String finished = "the finished render";
const juce::String earlier = "an earlier mix that must survive";
} // namespace

// What appears at the destination after the checks and before the commit, as
// another program (or a user) may put it there while the render runs.
TEST (PendingFiles, TheCommitReplacesNothingThatAppearedUnlessForced)
{
    struct Case
    {
        const char* name;
        // Runs between write() and commit(), so it acts after the PendingFile was built for a free
        // destination. A null function means nothing appears.
        std::function<void (const TempDir&)> appear; // out.wav is the destination
        bool force;
        bool committed;
        std::function<bool (const TempDir&)> after;
    };
    const auto linkTo = [] (const char* name) {
        // The link is made at out.wav and points to the named file, which need not exist.
        // ASSERT_TRUE needs a function returning void and leaves only this lambda, so a failed
        // link does not stop the remaining rows.
        return [name] (const TempDir& t) { ASSERT_TRUE (t.file (name).createSymbolicLink (t.file ("out.wav"), true)); };
    };
    const auto stillLinkedTo = [] (const char* name) {
        return [name] (const TempDir& t) {
            std::error_code ec;
            // Reads the link itself without following it, so this also works when the target is
            // missing. If out.wav has become a regular file, ec is set and the check fails, which
            // is how a replaced link shows up.
            const auto target = std::filesystem::read_symlink (t.file ("out.wav").getFullPathName().toStdString(), ec);
            return ! ec && target.string() == t.file (name).getFullPathName().toStdString();
        };
    };
    const auto holds = [] (const juce::String& text) {
        // Reading a file follows links, so the text alone could come from a link's target. The
        // link test makes sure out.wav itself is the file holding it.
        return [text] (const TempDir& t) { return ! t.file ("out.wav").isSymbolicLink() && t.file ("out.wav").loadFileAsString() == text; };
    };
    const Case cases[] = {
        { "nothing", nullptr, false, true, holds (finished) },
        { "a dangling link", linkTo ("gone.wav"), false, false, stillLinkedTo ("gone.wav") },
        { "a link to a file", [&] (const TempDir& t) { t.file ("mix.wav").replaceWithText (earlier); linkTo ("mix.wav") (t); },
          false, false,
          [&] (const TempDir& t) { return stillLinkedTo ("mix.wav") (t) && t.file ("mix.wav").loadFileAsString() == earlier; } },
        { "a file", [] (const TempDir& t) { t.file ("out.wav").replaceWithText (earlier); }, false, false, holds (earlier) },
        { "a file, forced", [] (const TempDir& t) { t.file ("out.wav").replaceWithText (earlier); }, true, true, holds (finished) },
        { "nothing, forced", nullptr, true, true, holds (finished) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        const auto out = tmp.file ("out.wav");
        {
            // The enclosing block destroys pending before the folder is inspected, so the .tmp
            // check below sees what remains after its whole life, whether or not the commit went
            // through.
            PendingFile pending (out, c.force);
            pending.write (finished.toRawUTF8(), finished.getNumBytesAsUTF8());
            if (c.appear)
                c.appear (tmp);
            if (c.committed)
                EXPECT_NO_THROW (pending.commit());
            else
            {
                try
                {
                    pending.commit();
                    // Records a failure without leaving the test, so the state of the destination
                    // is still checked afterwards.
                    ADD_FAILURE() << "committed over what appeared";
                }
                catch (const tonvelapp::InternalError& e)
                {
                    EXPECT_EQ (std::string (e.what()), out.getFullPathName().toStdString() + " appeared while rendering; not replaced");
                }
            }
        }
        EXPECT_TRUE (c.after (tmp));
        for (const auto& name : tmp.names())
            EXPECT_FALSE (name.endsWith (".tmp")) << name << " left behind";
    }
}
