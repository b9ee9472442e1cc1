// The file an image writer writes an output to, keeping the first write that failed.
//
// Not every image writer looks at what its writes answer: on a full disk one format ends with a
// short file that passes for a written one, another stops the process from inside its library.
// So every write answers as if it went through, the first failure is kept, and the caller asks
// after closing. It is a proxy of its own rather than the library's file proxy, which some
// writers unwrap to write to the C file directly.
#pragma once

#include <OpenImageIO/filesystem.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tarnwick_cli {

class CheckedOutputFile final : public OIIO::Filesystem::IOProxy {
public:
    explicit CheckedOutputFile(const std::string& path) : IOProxy(path, IOProxy::Write) {
        // Read as well as written: some writers read back what they wrote (a TIFF directory).
        file_ = std::fopen(path.c_str(), "w+b");
        if (file_ == nullptr) {
            Keep();
            m_mode = Closed;
        }
    }
    ~CheckedOutputFile() override { close(); }
    CheckedOutputFile(const CheckedOutputFile&) = delete;
    CheckedOutputFile& operator=(const CheckedOutputFile&) = delete;

    const char* proxytype() const override { return "checked file"; }

    bool seek(int64_t offset) override {
        if (offset < 0) return false;
        m_pos = offset;
        return true;
    }
    size_t write(const void* buf, size_t size) override {
        if (!At(m_pos, Op::Write) || std::fwrite(buf, 1, size, file_) != size) {
            Keep();
            filePos_ = -1;
        } else {
            filePos_ += static_cast<int64_t>(size);
        }
        m_pos += static_cast<int64_t>(size);
        size_ = std::max(size_, static_cast<size_t>(m_pos));
        return size;
    }
    size_t pwrite(const void* buf, size_t size, int64_t offset) override {
        const int64_t at = m_pos;
        m_pos = offset;
        write(buf, size);
        m_pos = at;
        return size;
    }
    size_t read(void* buf, size_t size) override {
        const size_t n = At(m_pos, Op::Read) ? std::fread(buf, 1, size, file_) : 0;
        filePos_ = n == size ? filePos_ + static_cast<int64_t>(n) : -1;
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t pread(void* buf, size_t size, int64_t offset) override {
        const int64_t at = m_pos;
        m_pos = offset;
        const size_t n = read(buf, size);
        m_pos = at;
        return n;
    }
    size_t size() const override { return size_; }
    void flush() const override {
        if (file_ != nullptr) std::fflush(file_);
    }
    // Buffered bytes reach the disk here, so this is where a full disk often shows.
    void close() override {
        if (file_ != nullptr) {
            if (std::fflush(file_) != 0 || std::ferror(file_) != 0) Keep();
            if (std::fclose(file_) != 0) Keep();
            file_ = nullptr;
        }
        m_mode = Closed;
    }

    // Empty while every write has gone through.
    const std::string& Failure() const { return failure_; }

private:
    // Puts the C file at `offset`; the C library wants a seek between a read and a write anyway.
    enum class Op { None, Read, Write };
    bool At(int64_t offset, Op op) {
        if (file_ == nullptr) return false;
        if (filePos_ == offset && last_ == op) return true;
        if (fseeko(file_, offset, SEEK_SET) != 0) return false;
        filePos_ = offset;
        last_ = op;
        return true;
    }

    void Keep() {
        if (failure_.empty()) failure_ = errno != 0 ? std::strerror(errno) : "a write failed";
    }

    FILE* file_ = nullptr;
    int64_t filePos_ = 0;  // where the C file stands; -1 when unknown
    Op last_ = Op::None;
    size_t size_ = 0;
    std::string failure_;
};

}  // namespace tarnwick_cli
