// A bounds-checked little-endian reader over untrusted bytes. Every read either succeeds
// completely or fails and leaves the reader failed; nothing is ever read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarnhost::detail {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t offset() const { return at_; }
    std::size_t remaining() const { return ok_ ? bytes_.size() - at_ : 0; }
    const std::string& error() const { return error_; }

    bool Fail(const std::string& what) {
        if (ok_) error_ = what + " at byte " + std::to_string(at_);
        ok_ = false;
        return false;
    }

    bool U8(std::uint8_t& v) {
        if (!Need(1, "byte")) return false;
        v = bytes_[at_++];
        return true;
    }
    bool U16(std::uint16_t& v) {
        if (!Need(2, "16-bit value")) return false;
        v = static_cast<std::uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return true;
    }
    bool I16(std::int16_t& v) {
        std::uint16_t u;
        if (!U16(u)) return false;
        v = static_cast<std::int16_t>(u);
        return true;
    }
    bool U32(std::uint32_t& v) {
        if (!Need(4, "32-bit value")) return false;
        v = static_cast<std::uint32_t>(bytes_[at_]) |
            (static_cast<std::uint32_t>(bytes_[at_ + 1]) << 8) |
            (static_cast<std::uint32_t>(bytes_[at_ + 2]) << 16) |
            (static_cast<std::uint32_t>(bytes_[at_ + 3]) << 24);
        at_ += 4;
        return true;
    }
#if defined(_WIN32)
    // The platform's DWORD is unsigned long there: the same 32 bits, another type.
    bool U32(unsigned long& v) {
        std::uint32_t u;
        if (!U32(u)) return false;
        v = u;
        return true;
    }
#endif
    bool U64(std::uint64_t& v) {
        std::uint32_t lo, hi;
        if (!Need(8, "64-bit value") || !U32(lo) || !U32(hi)) return false;
        v = (static_cast<std::uint64_t>(hi) << 32) | lo;
        return true;
    }
    bool Bytes(std::size_t n, std::span<const std::uint8_t>& out) {
        if (!Need(n, "data")) return false;
        out = bytes_.subspan(at_, n);
        at_ += n;
        return true;
    }
    bool Skip(std::size_t n) {
        if (!Need(n, "data")) return false;
        at_ += n;
        return true;
    }
    // Moves to the next multiple of `n` from the start (padding may be missing at the end).
    bool Align(std::size_t n) {
        std::size_t pad = (n - at_ % n) % n;
        if (pad > remaining()) pad = remaining();
        at_ += pad;
        return ok_;
    }
    // A zero-terminated UTF-16 text, returned as UTF-8.
    bool Utf16String(std::string& out);

private:
    bool Need(std::size_t n, const char* what) {
        if (!ok_) return false;
        if (n > bytes_.size() - at_) return Fail(std::string("truncated ") + what);
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
    std::string error_;
};

}  // namespace tarnhost::detail
