/*
 * Keeps an object's saved state as a tree of chunks in memory and reads it back. Both directions
 * work on a stack of open chunks, whose top receives or supplies the data. The writer hangs each
 * closed chunk under the one around it and remembers a failure in a flag, because beginning and
 * ending a chunk return nothing. The reader borrows the tree, which must outlive the reading, but
 * owns the callbacks registered with it until they are run or dropped.
 */
#include "ChunkIO.h"

#include <algorithm>
#include <cstring>

namespace tarnhost {

void ChunkWriter::BeginChunk(WORD id) {
    try {
        open_.push_back(SceneChunk{id, {}, {}});
    } catch (...) {
        ok_ = false;
    }
}

void ChunkWriter::EndChunk() {
    if (open_.empty()) {
        ok_ = false;
        return;
    }
    // Taken off the stack before it is stored, so that the top is now its parent, or the stack is
    // empty and it belongs to the root.
    SceneChunk done = std::move(open_.back());
    open_.pop_back();
    try {
        (open_.empty() ? root_ : open_.back().chunks).push_back(std::move(done));
    } catch (...) {
        ok_ = false;
    }
}

IOResult ChunkWriter::Write(const void* data, DWORD bytes, DWORD* written) {
    if (written != nullptr) *written = 0;
    if (open_.empty() || (data == nullptr && bytes > 0)) {
        ok_ = false;
        return IO_ERROR;
    }
    try {
        auto* p = static_cast<const std::uint8_t*>(data);
        open_.back().data.insert(open_.back().data.end(), p, p + bytes);
    } catch (...) {
        ok_ = false;
        return IO_ERROR;
    }
    if (written != nullptr) *written = bytes;
    return IO_OK;
}

std::vector<SceneChunk> ChunkWriter::Take() {
    while (!open_.empty()) EndChunk();
    return std::move(root_);
}

ChunkReader::~ChunkReader() { DropPostLoadCallbacks(); }

void ChunkReader::Reset(const std::vector<SceneChunk>* chunks) {
    root_ = chunks;
    rootNext_ = 0;
    open_.clear();
    overrun_.reset();
}

IOResult ChunkReader::OpenChunk() {
    const std::vector<SceneChunk>* list = open_.empty() ? root_ : &open_.back().chunk->chunks;
    std::size_t& next = open_.empty() ? rootNext_ : open_.back().nextChild;
    if (list == nullptr || next >= list->size()) return IO_END;
    try {
        open_.push_back(Open{&(*list)[next], 0, 0});
    } catch (...) {
        return IO_ERROR;
    }
    ++next;
    return IO_OK;
}

WORD ChunkReader::CurChunkID() { return open_.empty() ? 0 : open_.back().chunk->id; }

IOResult ChunkReader::CloseChunk() {
    if (open_.empty()) return IO_ERROR;
    open_.pop_back();
    return IO_OK;
}

IOResult ChunkReader::Read(void* data, DWORD bytes, DWORD* read) {
    if (read != nullptr) *read = 0;
    if (open_.empty() || (data == nullptr && bytes > 0)) {
        RecordLoadProblem(nullptr, open_.empty() ? "a read outside every chunk" : "a read into no memory");
        return IO_ERROR;
    }
    Open& o = open_.back();
    // readPos never passes the end of the data, so this subtraction cannot wrap.
    const std::size_t left = o.chunk->data.size() - o.readPos;
    const std::size_t n = std::min<std::size_t>(bytes, left);
    if (n > 0) std::memcpy(data, o.chunk->data.data() + o.readPos, n);
    o.readPos += n;
    if (read != nullptr) *read = static_cast<DWORD>(n);
    // A short read still delivers what was there: asking for 4 bytes with 3 left copies 3, reports
    // 3 and answers IO_ERROR.
    if (n == bytes) return IO_OK;
    if (!overrun_) overrun_ = o.chunk->id;
    return IO_ERROR;
}

void ChunkReader::RegisterPostLoadCallback(PostLoadCallback* cb) {
    if (cb == nullptr) return;
    try {
        callbacks_.push_back(cb);
    } catch (...) {
        callbacksKept_ = false;
        // Ownership passed to the reader with the call, so a callback that cannot be kept is
        // deleted here.
        delete cb;
    }
}

void ChunkReader::RecordLoadProblem(const ReferenceTarget* object, const std::string& what) {
    if (problem_) return;
    try {
        problem_ = Problem{object, what};
    } catch (...) {
        problem_ = Problem{object, {}};  // still a failed load, without its reason
    }
}

void ChunkReader::RunPostLoadCallbacks() {
    // Callbacks run with no chunks to read: OpenChunk answers IO_END.
    Reset(nullptr);
    // A callback may register further ones; they run too, after it.
    for (std::size_t i = 0; i < callbacks_.size(); ++i) {
        callbacks_[i]->proc(this);
        delete callbacks_[i];
        // Cleared so that the destructor does not delete it again if a later callback throws out
        // of this loop.
        callbacks_[i] = nullptr;
    }
    callbacks_.clear();
}

void ChunkReader::DropPostLoadCallbacks() {
    for (PostLoadCallback* cb : callbacks_) delete cb;
    callbacks_.clear();
}

}  // namespace tarnhost
