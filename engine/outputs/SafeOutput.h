// Outputs that never harm a file and never leave one half written. Each output is written to a
// file of its own folder that has no name yet (O_TMPFILE), and is given its name only once it
// is complete, so a failure, Ctrl-C, SIGTERM, SIGKILL or a machine that goes away leaves either
// the whole new file or whatever was there before, and nothing else. Writers open the unnamed
// file by the path Add answers (/proc/self/fd/N).
//
// Where the file system has no unnamed files (NFS, SMB and other network file systems), the
// output is written to a named temporary file beside its destination, ".NAME.tarnwick.ID.part",
// locked while its writer lives: a kill that skips the clean-up leaves it, and the next run
// over that output removes it (see LeftoverTemporaries.h). TARNWICK_TEMPORARY_FILES=named in
// the environment makes every output go through a named temporary file.
#pragma once

#include <string>
#include <vector>

namespace tarnwick_engine {

// One frame's outputs (result, matte, preview), committed together: all of them or none.
class OutputSet {
public:
    OutputSet() = default;
    ~OutputSet();  // drops anything not committed
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // The path to write `destination`'s contents to. The first one added is put in place first.
    std::string Add(const std::string& destination);
    // Gives every output its name, in the order added, once its data is on the disk. Without
    // `replace` an existing destination is never replaced (the check and the naming are one
    // step). A replaced file's mode is kept, and its owner and group where the system allows;
    // a destination this process may not write (read-only) is not replaced. When one output
    // cannot be put in place, the destinations this call had already created are removed again
    // (one it replaced stays replaced), and *error names the file.
    bool Commit(bool replace, std::string* error);
    // Drops the outputs.
    void Abandon();

private:
    struct Entry {
        std::string destination;
        std::string writePath;  // what the writer opens
        int fd = -1;            // the unnamed file, or the named temporary one; -1 when not made
        bool named = false;     // writePath is a named temporary file in the destination's folder
        int token = -1;         // its registration for removal on a second interrupt
    };
    bool Place(Entry& e, bool replace, std::string* error);
    std::vector<Entry> entries_;
};

// Writes `bytes` to `destination` the same way.
bool WriteFileSafely(const std::string& destination, const std::string& bytes, bool replace,
                     std::string* error);

// A destination that exists and is read-only: no one may write it (chmod a-w, which holds for
// root as well), or this process may not. Outputs never replace it, --overwrite or not.
bool IsReadOnlyFile(const std::string& path);
// "PATH: is read-only, so tarnwick does not replace it (...)".
std::string ReadOnlyRefusal(const std::string& path);

// Whether `name` (a file name, no folder) is one of the named temporary files this version
// makes for `destinationName`, and the same for the pattern of earlier versions,
// ".NAME.tarnwick-PID-N.tmp" (*pid is set from it).
bool IsTemporaryNameFor(const std::string& name, const std::string& destinationName);
bool IsOldTemporaryNameFor(const std::string& name, const std::string& destinationName, long* pid);

}  // namespace tarnwick_engine
