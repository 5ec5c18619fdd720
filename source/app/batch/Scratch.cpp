/*
 * Creates a batch's locked scratch folder and clears away those left by batches that are gone. The
 * constructor first sweeps the parent folder, then makes and locks its own, whose name carries the
 * process id that a later sweep reads back. The sweep deletes a folder only when name, process,
 * owner, lock and contents all agree; one doubt leaves it alone.
 */
#include "app/batch/Scratch.h"

#include "app/Errors.h"
#include "app/files/Folder.h"

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tonvelapp
{

namespace
{

const std::string prefix = "tonvel-batch-";

bool allDigits (const std::string& s) { return ! s.empty() && s.find_first_not_of ("0123456789") == std::string::npos; }

// "tonvel-batch-<pid>-<millis>": the process that made it, else 0.
pid_t ownerOf (const std::string& name)
{
    // rfind from position 0 tests the start of the name only.
    if (name.rfind (prefix, 0) != 0)
        return 0;
    const auto rest = name.substr (prefix.size());
    const auto dash = rest.find ('-');
    // At most nine digits are taken for the id, so the conversion below cannot overflow:
    // "tonvel-batch-4242-1700000000000" has its dash at 4 and gives 4242.
    if (dash == std::string::npos || ! allDigits (rest.substr (0, dash)) || ! allDigits (rest.substr (dash + 1)) || dash > 9)
        return 0;
    return static_cast<pid_t> (std::stol (rest.substr (0, dash)));
}

// What a render of a batch writes there: "<n>.json", or its hidden temporary.
bool isRenderFile (const std::string& name)
{
    // At least one digit must precede the ending: "12.json" passes, ".json" does not.
    const auto json = name.size() > 5 && name.compare (name.size() - 5, 5, ".json") == 0
                      && allDigits (name.substr (0, name.size() - 5));
    const auto temporary = name.size() > 5 && name[0] == '.' && name.compare (name.size() - 4, 4, ".tmp") == 0;
    return json || temporary;
}

// The names in the folder open at `fd` when all are regular files a render
// writes; false at anything else.
bool renderFilesIn (int fd, std::vector<std::string>& names)
{
    if (! namesIn (fd, names))
        return false;
    bool onlyThose = true;
    for (const auto& name : names)
    {
        // The entry itself is examined, not what it points to, so a symbolic link is not a regular
        // file and keeps the whole folder from being removed.
        struct stat st {};
        if (! isRenderFile (name) || ::fstatat (fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (st.st_mode))
            onlyThose = false;
    }
    return onlyThose;
}

bool removeIfGone (const juce::File& parent, const std::string& name)
{
    if (! processIsGone (ownerOf (name)))
        return false;
    const auto path = parent.getChildFile (juce::String (name)).getFullPathName().toStdString();
    // The checks and the unlinking below go through this one descriptor, so they concern the same
    // folder even if its path is renamed meanwhile. O_NOFOLLOW refuses a link in its place.
    const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    std::vector<std::string> names;
    // The lock also covers a batch whose process we cannot see (another process
    // namespace sharing the folder).
    const bool gone = ::fstat (fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock (fd, LOCK_EX | LOCK_NB) == 0
                      && renderFilesIn (fd, names);
    if (gone)
        for (const auto& n : names)
            ::unlinkat (fd, n.c_str(), 0);
    ::close (fd);
    // rmdir fails on a folder that is not empty, so a file added since the listing keeps it.
    return gone && ::rmdir (path.c_str()) == 0;
}

} // namespace

int removeGoneScratchFolders (const juce::File& parent)
{
    int removed = 0;
    // The pattern only preselects; ownerOf checks the name in full.
    for (const auto& f : parent.findChildFiles (juce::File::findDirectories, false, juce::String (prefix) + "*"))
        removed += removeIfGone (parent, f.getFileName().toStdString()) ? 1 : 0;
    return removed;
}

ScratchFolder::ScratchFolder (const juce::File& parent)
{
    removeGoneScratchFolders (parent);
    // This must stay in the form ownerOf parses, or later batches would not recognise the folder.
    folder = parent.getNonexistentChildFile (juce::String (prefix) + juce::String (static_cast<int> (::getpid())) + "-"
                                                 + juce::String (juce::Time::currentTimeMillis()),
                                             "");
    const auto path = folder.getFullPathName().toStdString();
    // mkdir fails on an existing path, so the folder is new, and open to its owner alone.
    if (::mkdir (path.c_str(), 0700) != 0)
        throw InternalError ("cannot create a scratch folder in " + parent.getFullPathName().toStdString());
    // The lock lasts while this descriptor is open. Close-on-exec keeps the spawned renders from
    // inheriting it and holding the lock after the batch has ended.
    lock = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0 || ::flock (lock, LOCK_EX | LOCK_NB) != 0)
    {
        // The destructor does not run when a constructor throws, so the folder is removed here.
        remove();
        throw InternalError ("cannot lock the scratch folder " + path);
    }
}

ScratchFolder::~ScratchFolder()
{
    // Removed while still locked, so no other batch's sweep can take it up halfway.
    remove();
    if (lock >= 0)
        ::close (lock);
}

void ScratchFolder::remove() const { folder.deleteRecursively(); }

} // namespace tonvelapp
