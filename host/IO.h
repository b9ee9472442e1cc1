// Saving and loading objects with a scene.
#pragma once

#include "HostApi.h"
#include "Reference.h"
#include "win32.h"

class ILoad;

// Work to run once the whole scene has been loaded; the load context owns it and deletes it
// after running it.
class HOSTAPI PostLoadCallback {
public:
    virtual ~PostLoadCallback();
    virtual void proc(ILoad* iload) = 0;
};

// Objects save and load their own state as chunks of bytes.
class HOSTAPI ISave {
public:
    virtual void BeginChunk(WORD id) = 0;
    virtual void EndChunk() = 0;
    virtual IOResult Write(const void* data, DWORD bytes, DWORD* written) = 0;

protected:
    ~ISave() = default;
};

class HOSTAPI ILoad {
public:
    // IO_OK with the next chunk opened, IO_END when the current level has no more chunks.
    virtual IOResult OpenChunk() = 0;
    virtual WORD CurChunkID() = 0;
    virtual IOResult CloseChunk() = 0;
    virtual IOResult Read(void* data, DWORD bytes, DWORD* read) = 0;
    virtual void RegisterPostLoadCallback(PostLoadCallback* cb) = 0;

protected:
    ~ILoad() = default;
};
