// Outputs that never harm a file: each is written to a temporary file beside its destination
// and renamed into place only once it is complete. A failed or abandoned output removes its
// temporary file and leaves whatever was at the destination as it was.
#pragma once

#include <string>
#include <vector>

namespace tarnwick_cli {

// A temporary name in the destination's folder, unique within this process and machine.
std::string TemporaryPathFor(const std::string& destination);

// One frame's outputs (result, matte, preview), committed together: all of them or none.
class OutputSet {
public:
    OutputSet() = default;
    ~OutputSet();  // removes the temporary files of anything not committed
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // The temporary file to write for `destination`. The first one added is put in place first.
    std::string Add(const std::string& destination);
    // Renames every temporary file into place, in the order added. Without `replace` an existing
    // destination is never replaced (the check and the rename are one step). When one rename
    // fails, the destinations this call had already created are removed again (one it replaced
    // stays replaced), and *error names the file.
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

}  // namespace tarnwick_cli
