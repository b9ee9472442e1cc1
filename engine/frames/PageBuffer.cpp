#include "frames/PageBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace tarnwick_engine {
namespace {

std::size_t PageSize() {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t WholePages(std::size_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }

}  // namespace

void AskLargePages(void* p, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p, (void)bytes;
#endif
}

void FaultIn(void* p, std::size_t bytes) {
    if (p == nullptr || bytes == 0) return;
    auto* at = static_cast<volatile std::byte*>(p);
    // The first byte, then the start of each page after it: one write per page.
    const std::size_t intoPage = reinterpret_cast<std::uintptr_t>(p) % PageSize();
    at[0] = std::byte{0};
    for (std::size_t i = PageSize() - intoPage; i < bytes; i += PageSize()) at[i] = std::byte{0};
}

PageBuffer::PageBuffer(std::size_t bytes) : size_(bytes), mapped_(WholePages(bytes)) {
    if (mapped_ == 0) return;
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::byte*>(p);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      dropped_(std::exchange(other.dropped_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        Reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        dropped_ = std::exchange(other.dropped_, 0);
    }
    return *this;
}

PageBuffer::~PageBuffer() { Reset(); }

void PageBuffer::Shrink(std::size_t bytes) {
    if (bytes >= size_) return;
    size_ = bytes;
    const std::size_t keep = WholePages(bytes);
    if (keep == 0) return Reset();
    if (keep <= dropped_) return Reset();
    if (keep < mapped_) {
        munmap(data_ + keep, mapped_ - keep);
        mapped_ = keep;
    }
}

void PageBuffer::DropFront(std::size_t bytes) {
    const std::size_t upTo = std::min(bytes / PageSize() * PageSize(), mapped_);
    if (upTo <= dropped_) return;
    if (upTo == mapped_) return Reset();
    munmap(data_ + dropped_, upTo - dropped_);
    dropped_ = upTo;
}

void PageBuffer::Reset() {
    if (data_ != nullptr && mapped_ > dropped_) munmap(data_ + dropped_, mapped_ - dropped_);
    data_ = nullptr;
    size_ = mapped_ = dropped_ = 0;
}

void PageBuffer::FaultIn() {
    if (data_ == nullptr) return;
    // Fresh pages are zero: writing a zero into each changes nothing.
    for (std::size_t at = dropped_; at < mapped_; at += PageSize()) static_cast<volatile std::byte*>(data_)[at] = std::byte{0};
}

void PageBuffer::AskLargePages() {
    if (data_ != nullptr) tarnwick_engine::AskLargePages(data_ + dropped_, mapped_ - dropped_);
}

}  // namespace tarnwick_engine
