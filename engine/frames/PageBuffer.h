// Memory of whole pages taken straight from the system, for a frame's pixels and bands.
#pragma once

#include <cstddef>

namespace tarnwick_engine {

// Handing the memory back, or its end with Shrink, lowers the process's resident memory at once,
// whatever the allocator would keep.
class PageBuffer {
public:
    PageBuffer() = default;
    explicit PageBuffer(std::size_t bytes);  // throws std::bad_alloc
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    ~PageBuffer();
    std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }
    // Keeps the first `bytes` and hands back the pages after them.
    void Shrink(std::size_t bytes);
    // Hands back the whole pages within the first `bytes`, which are not used again; the rest
    // stays where it was.
    void DropFront(std::size_t bytes);
    void Reset();
    // Asks for 2 MiB pages where the buffer covers them, before it is first touched: the kernel
    // then takes a fault and a clear per 2 MiB instead of per 4 KiB (a 4K frame takes 34 faults,
    // not 17000).
    void AskLargePages();
    // Faults every page in from this thread, in user mode, before the kernel copies a file into
    // them: the kernel's own faults (a read() into pages not yet there) take the whole process's
    // memory-map lock, behind any other thread's mmap or mprotect, where a thread's own faults
    // take only the lock of the mapping they are in.
    void FaultIn();

private:
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;     // bytes in use
    std::size_t mapped_ = 0;   // bytes mapped, whole pages
    std::size_t dropped_ = 0;  // bytes at the front already handed back, whole pages
};

// The same request for memory that came from elsewhere.
void AskLargePages(void* p, std::size_t bytes);

// PageBuffer::FaultIn for memory that came from elsewhere and is about to be written whole:
// each page it covers gets a zero written, so whatever it held is lost.
void FaultIn(void* p, std::size_t bytes);

}  // namespace tarnwick_engine
