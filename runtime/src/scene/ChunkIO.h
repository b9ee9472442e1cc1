// ISave and ILoad over a tree of chunks held in memory, as scene files store an object's own
// saved state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "IO.h"
#include "params/LoadProblems.h"
#include "tarnhost/SceneDocument.h"

namespace tarnhost {

class ChunkWriter final : public ISave {
public:
    void BeginChunk(WORD id) override;
    void EndChunk() override;
    IOResult Write(const void* data, DWORD bytes, DWORD* written) override;

    // False when the object wrote outside a chunk, closed more chunks than it opened, or
    // memory ran out.
    bool Ok() const { return ok_; }
    // The chunks written; chunks left open are closed first.
    std::vector<SceneChunk> Take();

private:
    std::vector<SceneChunk> root_;
    std::vector<SceneChunk> open_;
    bool ok_ = true;
};

// Reads one object's chunks at a time; post-load callbacks registered through it are kept for
// the whole load, and so is the first problem recorded into it.
class ChunkReader final : public ILoad, public LoadProblems {
public:
    ChunkReader() = default;
    ~ChunkReader();
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // Starts reading another object's chunks (null: none).
    void Reset(const std::vector<SceneChunk>* chunks);

    IOResult OpenChunk() override;
    WORD CurChunkID() override;
    IOResult CloseChunk() override;
    IOResult Read(void* data, DWORD bytes, DWORD* read) override;
    void RegisterPostLoadCallback(PostLoadCallback* cb) override;
    void RecordLoadProblem(const ReferenceTarget* object, const std::string& what) override;

    // Runs every registered callback once, in order of registration, and deletes it.
    void RunPostLoadCallbacks();
    // Deletes the callbacks without running them.
    void DropPostLoadCallbacks();
    // The chunk an object tried to read past the end of since the last Reset, if any: its
    // saved state is shorter than it expects, so the file is damaged.
    std::optional<WORD> Overrun() const { return overrun_; }
    // False when a callback could not be kept (out of memory); it was deleted unrun.
    bool CallbacksKept() const { return callbacksKept_; }

    struct Problem {
        const ReferenceTarget* object;  // null: the object that was being loaded
        std::string what;
    };
    // The first problem recorded since the load began (Reset keeps it).
    const std::optional<Problem>& FirstProblem() const { return problem_; }

private:
    struct Open {
        const SceneChunk* chunk;
        std::size_t readPos;
        std::size_t nextChild;
    };
    const std::vector<SceneChunk>* root_ = nullptr;
    std::size_t rootNext_ = 0;
    std::vector<Open> open_;
    std::vector<PostLoadCallback*> callbacks_;
    bool callbacksKept_ = true;
    std::optional<WORD> overrun_;
    std::optional<Problem> problem_;
};

}  // namespace tarnhost
