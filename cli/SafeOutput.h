// Outputs that never harm a file: each is written to a temporary file beside its destination
// and renamed into place only once it is complete. A failed or abandoned output removes its
// temporary file and leaves whatever was at the destination as it was.
#pragma once

#include <string>
#include <vector>

namespace tarnwick_cli {

// A temporary name in the destination's folder, unique within this process and machine.
std::string TemporaryPathFor(const std::string& destination);

// One frame's outputs (result, matte, preview), committed together.
class OutputSet {
public:
    OutputSet() = default;
    ~OutputSet();  // removes the temporary files of anything not committed
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // The temporary file to write for `destination`.
    const std::string& Add(const std::string& destination);
    // Renames every temporary file into place. Without `replace` an existing destination is
    // never replaced (the check and the rename are one step). False with *error naming the file.
    bool Commit(bool replace, std::string* error);
    // Removes the temporary files.
    void Abandon();

private:
    struct Entry {
        std::string destination;
        std::string temporary;
    };
    std::vector<Entry> entries_;
};

// Writes `bytes` to `destination` through a temporary file.
bool WriteFileSafely(const std::string& destination, const std::string& bytes, bool replace,
                     std::string* error);

// Whether two names denote the same file (existing files by identity, others by their
// absolute, normalised names).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tarnwick_cli
