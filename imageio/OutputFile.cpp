/*
 * Puts a writer's bytes into a file or a pipe at a position that can be moved. On a regular file
 * or block device, small writes gather in one unbroken run, which Flush puts at its own offset,
 * while large ones bypass it. Anything else has its whole output held in memory_ until Close sends
 * it in order. The first error text stays in failure_, and later file writes are then dropped, so
 * success is known only from Close.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace imageio::detail {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

// Loops because one call may take fewer bytes than asked. Pipes need plain write, since pwrite
// fails on them; at is then ignored.
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t at, bool positioned, int* err) {
    while (n > 0) {
        const ssize_t w = positioned ? pwrite(fd, p, n, static_cast<off_t>(at)) : write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            *err = errno;
            return false;
        }
        // Taking no bytes would repeat for ever, so it counts as a full disk.
        if (w == 0) {
            *err = ENOSPC;
            return false;
        }
        p += w;
        n -= std::size_t(w);
        at += std::uint64_t(w);
    }
    return true;
}

}  // namespace

OutputFile::~OutputFile() {
    if (own_ && fd_ >= 0) ::close(fd_);
}

bool OutputFile::Open(const Target& target, std::string* error) {
    if (target.fd >= 0) {
        fd_ = target.fd;
        own_ = false;
    } else {
        // Opened for reading as well, because Read fetches written bytes back with pread.
        fd_ = ::open(target.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        own_ = true;
        if (fd_ < 0) {
            *error = target.Name() + ": cannot write: " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    seekable_ = fstat(fd_, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
    return true;
}

void OutputFile::Keep(int err) {
    if (failure_.empty()) failure_ = std::strerror(err != 0 ? err : EIO);
}

bool OutputFile::Flush() {
    if (buffer_.empty()) return true;
    int err = 0;
    if (!WriteAll(fd_, buffer_.data(), buffer_.size(), bufferAt_, true, &err)) Keep(err);
    buffer_.clear();
    return failure_.empty();
}

void OutputFile::Write(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (!seekable_) {
        // After a Seek past the end, resize fills the gap with zeros.
        if (memory_.size() < pos_ + size) memory_.resize(pos_ + size);
        std::memcpy(memory_.data() + pos_, p, size);
    } else if (failure_.empty()) {
        // The buffer holds one unbroken run. With 500 bytes from offset 1000, a write at 1500
        // extends it, while one at 8 flushes it first.
        if (!buffer_.empty() && bufferAt_ + buffer_.size() != pos_) Flush();
        // Large writes go straight to the file, without a copy into the buffer.
        if (size >= kBufferBytes / 4) {
            Flush();
            int err = 0;
            if (!WriteAll(fd_, p, size, pos_, true, &err)) Keep(err);
            pos_ += size;
            size_ = std::max(size_, pos_);
            return;
        }
        if (buffer_.empty()) bufferAt_ = pos_;
        if (buffer_.size() + size > kBufferBytes) {
            Flush();
            bufferAt_ = pos_;
            if (size >= kBufferBytes) {
                int err = 0;
                if (!WriteAll(fd_, p, size, pos_, true, &err)) Keep(err);
                pos_ += size;
                size_ = std::max(size_, pos_);
                return;
            }
        }
        buffer_.insert(buffer_.end(), p, p + size);
    }
    pos_ += size;
    size_ = std::max(size_, pos_);
}

std::size_t OutputFile::Read(void* data, std::size_t size) {
    std::size_t n = 0;
    if (pos_ < size_) n = std::size_t(std::min<std::uint64_t>(size, size_ - pos_));
    if (!seekable_) {
        std::memcpy(data, memory_.data() + pos_, n);
    } else {
        // pread sees only the file, so buffered bytes must be there first.
        Flush();
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = pread(fd_, static_cast<std::uint8_t*>(data) + got, n - got, static_cast<off_t>(pos_ + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += std::size_t(r);
        }
        n = got;
    }
    pos_ += n;
    return n;
}

bool OutputFile::Close() {
    if (fd_ < 0) return failure_.empty();
    if (!seekable_) {
        int err = 0;
        if (failure_.empty() && !WriteAll(fd_, memory_.data(), memory_.size(), 0, false, &err)) Keep(err);
        memory_.clear();
        memory_.shrink_to_fit();
    } else {
        Flush();
        // A descriptor handed in may have held a longer file.
        if (!own_ && failure_.empty() && ftruncate(fd_, static_cast<off_t>(size_)) != 0) Keep(errno);
    }
    if (own_) {
        // Some file systems report a failed write only at close, so its result counts too.
        if (::close(fd_) != 0 && failure_.empty()) Keep(errno);
    }
    fd_ = -1;
    return failure_.empty();
}

}  // namespace imageio::detail
