// The file a writer encodes into: a path it creates, or a descriptor it is handed (a temporary
// file not yet named, a pipe). Every write is checked and the first failure kept, so a full
// disk shows as a failed image, never as a short file that passes for a written one. Writes
// are buffered; a descriptor that cannot seek (a pipe) gets the whole file at Close, since
// some formats go back to fill in offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ImageIO.h"

namespace imageio::detail {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with *error naming the target.
    bool Open(const Target& target, std::string* error);

    void Write(const void* data, std::size_t size);
    std::size_t Read(void* data, std::size_t size);  // back from what was written
    void Seek(std::uint64_t offset) { pos_ = offset; }
    std::uint64_t Tell() const { return pos_; }
    std::uint64_t Size() const { return size_; }
    // Flushes and closes (a descriptor handed in stays open). False when any write failed.
    bool Close();

    bool Failed() const { return !failure_.empty(); }
    const std::string& Failure() const { return failure_; }  // strerror text of the first failure

private:
    bool Flush();
    void Keep(int err);

    int fd_ = -1;
    bool own_ = false;      // fd_ was opened here
    bool seekable_ = true;  // false: everything is kept in memory_ until Close
    std::vector<std::uint8_t> memory_;
    std::vector<std::uint8_t> buffer_;  // bytes from bufferAt_ not yet written
    std::uint64_t bufferAt_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t size_ = 0;
    std::string failure_;
};

}  // namespace imageio::detail
