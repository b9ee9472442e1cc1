// The host's base of special effects: a name and flags, saved and loaded as two chunks.
//   0x0100 name:  32-bit little-endian length, then that many bytes of text
//   0x0110 flags: 32-bit little-endian
// Unknown chunks are skipped, so later additions load in older hosts.
#include "SpecialFX.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "params/LoadProblems.h"
#include "util/NoThrow.h"

namespace {

constexpr WORD kNameChunk = 0x0100;
constexpr WORD kFlagsChunk = 0x0110;
// A name longer than this in a file is damage, not a name.
constexpr DWORD kMaxNameBytes = 1u << 20;

// Shifting byte by byte keeps the stored order the same on any processor: 300 becomes 2C 01 00 00.
void PutU32(std::uint8_t* out, DWORD v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

DWORD GetU32(const std::uint8_t* in) {
    DWORD v = 0;
    // The cast comes before the shift because a byte would otherwise be promoted to signed int,
    // and a top byte of 0x80 or more would be shifted into the sign bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<DWORD>(in[i]) << (8 * i);
    return v;
}

bool WriteAll(ISave* isave, const void* data, DWORD bytes) {
    DWORD written = 0;
    // A short write counts as a failure even when the call itself answers IO_OK.
    return isave->Write(data, bytes, &written) == IO_OK && written == bytes;
}

bool ReadAll(ILoad* iload, void* data, DWORD bytes) {
    DWORD read = 0;
    return iload->Read(data, bytes, &read) == IO_OK && read == bytes;
}

// Every failure is recorded into the load context: an object's Load may answer success
// whatever this answers.
bool Damaged(ILoad* iload, const std::string& what) {
    tarnhost::RecordLoadProblem(iload, nullptr, what);
    return false;
}

// The ids appear in decimal in these messages: 0x0100 reads as 256 and 0x0110 as 272.
const std::string kNameText = "the name chunk (" + std::to_string(kNameChunk) + ")";
const std::string kFlagsText = "the flags chunk (" + std::to_string(kFlagsChunk) + ")";
// Built at start-up, so that Load need not compose this text just after an allocation has failed.
const std::string kOutOfMemory = "out of memory while reading the state";

// The name is assigned only after every check has passed, so a damaged chunk leaves the former
// name in place.
bool LoadName(ILoad* iload, CStr& name) {
    std::uint8_t header[4];
    if (!ReadAll(iload, header, 4)) return Damaged(iload, kNameText + " ends before its length");
    const DWORD n = GetU32(header);
    // This must precede the allocation below: a damaged length of 0xFFFFFFFF would otherwise ask
    // for about 4 GB.
    if (n > kMaxNameBytes)
        return Damaged(iload, kNameText + " gives a length of " + std::to_string(n) + " bytes, more than a name holds");
    try {
        std::string text(n, '\0');
        if (n > 0 && !ReadAll(iload, text.data(), n))
            return Damaged(iload, kNameText + " is shorter than the " + std::to_string(n) + " bytes it gives");
        // The assignment below goes through a C string, which ends at the first NUL, so the rest
        // of such a name would be lost silently.
        if (text.find('\0') != std::string::npos) return Damaged(iload, kNameText + " holds a NUL byte within the name");
        name = text.c_str();
    } catch (const std::bad_alloc&) {
        return Damaged(iload, "out of memory reading the name");
    } catch (...) {
        return Damaged(iload, "the name could not be read");
    }
    return true;
}

}  // namespace

SpecialFX::SpecialFX() : name(), fxFlags(0) {}
SpecialFX::~SpecialFX() = default;

IOResult SpecialFX::Save(ISave* isave) {
    return tarnhost::NoThrow<IOResult>(IO_ERROR, [&]() -> IOResult {
        if (isave == nullptr) return IO_ERROR;
        const char* text = name.data();
        // The terminator is not counted or stored: "Glow" gives a length of 4 and a chunk of 8
        // bytes, and an empty name gives the length alone.
        const DWORD n = static_cast<DWORD>(std::strlen(text));
        std::uint8_t header[4];
        PutU32(header, n);
        isave->BeginChunk(kNameChunk);
        const bool nameOk = WriteAll(isave, header, 4) && (n == 0 || WriteAll(isave, text, n));
        // The chunk is closed even after a failed write, so that begins and ends stay paired; the
        // failure is kept in nameOk and answered at the end.
        isave->EndChunk();
        std::uint8_t flags[4];
        PutU32(flags, fxFlags);
        isave->BeginChunk(kFlagsChunk);
        const bool flagsOk = WriteAll(isave, flags, 4);
        isave->EndChunk();
        return nameOk && flagsOk ? IO_OK : IO_ERROR;
    });
}

IOResult SpecialFX::Load(ILoad* iload) {
    // Anything thrown while loading (memory running out) still marks the load as failed.
    constexpr IOResult kThrew = -1;
    const IOResult loaded = tarnhost::NoThrow<IOResult>(kThrew, [&]() -> IOResult {
        if (iload == nullptr) return IO_ERROR;
        IOResult opened;
        // Chunks are accepted in whatever order they come. A missing one leaves its member as it
        // was, and of two with the same id the later wins.
        while ((opened = iload->OpenChunk()) == IO_OK) {
            bool ok = true;
            switch (iload->CurChunkID()) {
            case kNameChunk:
                ok = LoadName(iload, name);
                break;
            case kFlagsChunk: {
                std::uint8_t flags[4];
                ok = ReadAll(iload, flags, 4);
                if (ok) fxFlags = GetU32(flags);
                else Damaged(iload, kFlagsText + " is shorter than 4 bytes");
                break;
            }
            default:
                break;
            }
            // Closing comes before the test of ok, so a damaged chunk is not left open in the
            // reader. It also steps past the contents of an unknown chunk.
            if (iload->CloseChunk() != IO_OK) {
                Damaged(iload, "a chunk could not be closed");
                return IO_ERROR;
            }
            if (!ok) return IO_ERROR;
        }
        // IO_END is the normal way out of the loop; another result means the list of chunks was
        // cut short by an error.
        if (opened != IO_END) {
            Damaged(iload, "a chunk could not be opened");
            return IO_ERROR;
        }
        return IO_OK;
    });
    // Results the lambda returned itself pass through here; only an exception goes on to the
    // record below.
    if (loaded != kThrew) return loaded;
    tarnhost::RecordLoadProblem(iload, nullptr, kOutOfMemory);
    return IO_ERROR;
}

SFXParamDlg* Effect::CreateEffectDialog(IRendParams*) { return nullptr; }

INT_PTR SFXParamDlg::Execute(int, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 0; }
void SFXParamDlg::InvalidateUI() {}
