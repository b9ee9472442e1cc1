// Which codec reads a file (by its first bytes) and which writes a name (by its extension), and
// the OpenImageIO module for every other format, loaded the first time one is met.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <mutex>

#include "Codecs.h"

namespace imageio {
namespace {

using detail::AdapterEntry;

// Routes reads by a file's leading bytes and writes by a format name, trying the four direct
// codecs before the module. A direct codec may recognise a file yet report it unsupported, and
// OpenImage then hands the same path to the module. For writing, FindWriter turns an extension
// into a FormatInfo, whose name is what CheckCompression and CreateImage branch on. The module
// lives in one process-wide Adapter whose search runs once, so SetAdapterPath has an effect only
// before the first call that needs the module.
constexpr const char* kAdapterFile = "tarnwick-imageio-oiio.so";
constexpr const char* kDirectTitles = "TIFF, PNG, OpenEXR and JPEG";

// The name fields must match the strings compared in CheckCompression and CreateImage; a name
// unknown there is sent to the module. Extensions are lower case without a dot, the form
// ExtensionOf returns.
const std::vector<FormatInfo>& DirectFormats() {
    static const std::vector<FormatInfo> formats = {
        {"tiff", "TIFF", true, true,
         {SampleType::U8, SampleType::U16, SampleType::Half, SampleType::Float}, {"tif", "tiff"}},
        {"png", "PNG", true, true, {SampleType::U8, SampleType::U16}, {"png"}},
        {"openexr", "OpenEXR", true, true, {SampleType::Half, SampleType::Float}, {"exr"}},
        {"jpeg", "JPEG", true, false, {SampleType::U8}, {"jpg", "jpeg", "jpe", "jif", "jfif", "jfi"}},
    };
    return formats;
}

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// names pass through untouched.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// A dot before the last slash belongs to a folder: "shots.v2/plate" gives an empty string, while
// "a/plate.0001.EXR" gives "exr". A name ending in a dot gives an empty string too.
std::string ExtensionOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot + 1));
}

// "bin/tool" gives "bin" and "tool" gives ".". "/tool" gives an empty string, which still works
// because callers append "/" and so reach the root.
std::string DirOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

struct Adapter {
    // Guards the search; entry and failure are written only inside it.
    std::once_flag once;
    std::mutex pathMutex;
    std::string path;  // SetAdapterPath
    // Atomic because AdapterLoaded reads it without going through the once flag, possibly while
    // another thread is loading.
    std::atomic<const AdapterEntry*> entry{nullptr};
    // Set when the search finds no usable module. LoadAdapter reads it after call_once has
    // returned, which orders that read after the write, so it needs no lock.
    std::string failure;
};

Adapter& TheAdapter() {
    static Adapter a;
    return a;
}

// The module, or null with *why saying what was tried.
const AdapterEntry* LoadAdapter(std::string* why) {
    Adapter& a = TheAdapter();
    // A failed search is as final as a successful one: later calls return the same failure text,
    // even if a module has been installed since.
    std::call_once(a.once, [&] {
        std::vector<std::string> candidates;
        {
            std::lock_guard<std::mutex> lock(a.pathMutex);
            // The path may be the module or its folder, so both readings are queued. A folder
            // passes the access test below, dlopen rejects it, and the loop moves on to the file
            // inside it.
            if (!a.path.empty()) {
                candidates.push_back(a.path);
                candidates.push_back(a.path + "/" + kAdapterFile);
            }
        }
        Dl_info info{};
        // The address of a function defined here identifies the binary that contains this code,
        // which may be a shared library and not the main program.
        if (dladdr(reinterpret_cast<void*>(&OpenImage), &info) != 0 && info.dli_fname != nullptr) {
            // The program or shared library this code is part of; resolve a bare name through
            // /proc for a program started by its name.
            std::string self = info.dli_fname;
            if (self.find('/') == std::string::npos) {
                char buf[4096];
                // readlink does not terminate the string, so its return value supplies the length.
                const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
                if (n > 0) self.assign(buf, std::size_t(n));
            }
            const std::string dir = DirOf(self);
            candidates.push_back(dir + "/" + kAdapterFile);
#ifdef TARNWICK_MODULE_DIR_FROM_BIN
            candidates.push_back(dir + "/" TARNWICK_MODULE_DIR_FROM_BIN "/" + kAdapterFile);
#endif
        }
#ifdef TARNWICK_INSTALLED_MODULE_DIR
        candidates.push_back(std::string(TARNWICK_INSTALLED_MODULE_DIR "/") + kAdapterFile);
#endif
        std::string tried;
        for (const auto& c : candidates) {
            // Absent candidates are skipped without a note, so tried describes only something that
            // exists but could not be used; the last such failure wins.
            if (access(c.c_str(), F_OK) != 0) continue;
            // RTLD_NOW makes an unresolved symbol fail here, where the next candidate can still be
            // tried, instead of at a later call. RTLD_LOCAL keeps the module's symbols out of the
            // lookup of libraries loaded afterwards.
            void* h = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (h == nullptr) {
                // dlerror clears its message when read, so it is called once and the pointer kept.
                const char* e = dlerror();
                tried = c + ": " + (e != nullptr ? e : "cannot be loaded");
                continue;
            }
            using EntryFn = const AdapterEntry* (*)();
            auto fn = reinterpret_cast<EntryFn>(dlsym(h, "tarnwick_imageio_adapter"));
            const AdapterEntry* e = fn != nullptr ? fn() : nullptr;
            // The abi number is compared before anything else in the entry is used, since a module
            // from another build could lay out the rest differently.
            if (e == nullptr || e->abi != detail::kAdapterAbi) {
                tried = c + ": not a module of this tarnwick build";
                continue;  // left loaded: unloading a library that registered codecs is not safe
            }
            a.entry = e;
            return;
        }
        a.failure = tried.empty() ? std::string(kAdapterFile) + " is not installed beside tarnwick" : tried;
    });
    // call_once has returned, so the search is over, whichever thread ran it; null here means that
    // it failed.
    const AdapterEntry* e = a.entry.load();
    if (e == nullptr) *why = a.failure;
    return e;
}

// The pieces form one sentence: for "a.bmp" and "writing .bmp files" it begins "a.bmp: writing
// .bmp files needs tarnwick's OpenImageIO module", followed by the load failure in brackets.
std::string NeedsAdapter(const std::string& name, const std::string& what, const std::string& why) {
    return name + ": " + what + " needs tarnwick's OpenImageIO module, which could not be loaded (" + why +
           "); " + kDirectTitles + " files are read and written without it";
}

enum class Magic { Unknown, Tiff, Png, Exr, Jpeg };

// The format from the file's first bytes; false with *error when it cannot be read at all.
bool Sniff(const std::string& path, Magic* magic, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    // Eight bytes cover the longest signature tested, PNG's. Each test also checks n, so a shorter
    // file cannot match on the zero filling.
    unsigned char b[8] = {};
    ssize_t n = 0;
    for (;;) {
        n = pread(fd, b, sizeof b, 0);
        // A read interrupted by a signal is repeated; any other result, a short read included,
        // ends the loop.
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    // Saved because close may overwrite errno before the message is built.
    const int err = errno;
    ::close(fd);
    if (n < 0) {
        *error = path + ": cannot read: " + std::strerror(err);
        return false;
    }
    *magic = Magic::Unknown;
    // TIFF states its byte order first, so the number after it is low byte first for "II" and high
    // byte first for "MM"; 43 marks BigTIFF.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
        *magic = Magic::Tiff;
    else if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
        *magic = Magic::Png;
    else if (n >= 4 && b[0] == 0x76 && b[1] == 0x2f && b[2] == 0x31 && b[3] == 0x01)
        *magic = Magic::Exr;
    else if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        *magic = Magic::Jpeg;
    // An empty file is an error here, but one with a few unrecognised bytes succeeds as Unknown
    // and goes to the module.
    if (n == 0) {
        *error = path + ": cannot read: the file is empty";
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<ImageReader> OpenImage(const std::string& path, std::string* error) {
    Magic magic = Magic::Unknown;
    if (!Sniff(path, &magic, error)) return nullptr;
    // Three outcomes are told apart: a reader, a null reader whose failure is final, and
    // unsupported, which alone leads to the module.
    detail::OpenResult r;
    const char* title = nullptr;
    switch (magic) {
        case Magic::Tiff: r = detail::OpenTiff(path, error); title = "this TIFF variant"; break;
        case Magic::Png: r = detail::OpenPng(path, error); title = "this PNG variant"; break;
        case Magic::Exr: r = detail::OpenExr(path, error); title = "this OpenEXR variant"; break;
        case Magic::Jpeg: r = detail::OpenJpeg(path, error); title = "this JPEG variant"; break;
        case Magic::Unknown: r.unsupported = true; title = "a file that is not TIFF, PNG, OpenEXR or JPEG"; break;
    }
    if (!r.unsupported) return std::move(r.reader);
    // The codec's reason is copied so that it can be quoted within the longer message. For Unknown
    // no codec has run, so whatever the caller's string held beforehand must not be quoted.
    const std::string variant = magic == Magic::Unknown ? std::string() : *error;
    std::string why;
    const AdapterEntry* adapter = LoadAdapter(&why);
    if (adapter == nullptr) {
        *error = NeedsAdapter(path, std::string("reading ") + title + (variant.empty() ? "" : " (" + variant + ")"), why);
        return nullptr;
    }
    return adapter->open(path, error);
}

// Opens the file in full and copies the info out, since the reader is destroyed on return.
std::optional<ImageInfo> ProbeImage(const std::string& path, std::string* error) {
    auto in = OpenImage(path, error);
    if (!in) return std::nullopt;
    return in->Info();
}

std::optional<FormatInfo> FindWriter(const std::string& path, std::string* error) {
    const std::string ext = ExtensionOf(path);
    // Direct formats are matched first, so writing a ".png" never loads the module, and they win
    // if the module claims the same extension.
    for (const auto& f : DirectFormats())
        if (std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end()) return f;
    std::string why;
    const AdapterEntry* adapter = LoadAdapter(&why);
    // A copy, because the module's formats are appended to it for the error message.
    std::vector<FormatInfo> all = DirectFormats();
    if (adapter != nullptr) {
        for (auto& f : adapter->writers()) {
            if (!ext.empty() && std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end()) return f;
            all.push_back(std::move(f));
        }
    }
    std::vector<std::string> exts;
    for (const auto& f : all)
        for (const auto& e : f.extensions) exts.push_back("." + e);
    std::sort(exts.begin(), exts.end());
    // unique drops only adjacent repeats, hence the sort; an extension claimed by several formats
    // is then listed once.
    exts.erase(std::unique(exts.begin(), exts.end()), exts.end());
    std::string list;
    for (const auto& e : exts) list += (list.empty() ? "" : ", ") + e;
    // Without the module an unknown extension might still be one it writes, so the message names
    // the module. With no extension at all, the list of writable ones is given instead.
    if (adapter == nullptr && !ext.empty())
        *error = NeedsAdapter(path, "writing ." + ext + " files", why);
    else
        *error = path + ": no image format writes files named like this; tarnwick writes " + list;
    return std::nullopt;
}

bool CheckCompression(const FormatInfo& format, const std::string& method, std::optional<int> level,
                      std::string* error) {
    const std::string& f = format.name;
    auto refuse = [&](const std::string& why) {
        *error = why;
        return false;
    };
    // An absent level passes, leaving the codec its default.
    auto levelWithin = [&](int low, int high) { return !level || (*level >= low && *level <= high); };
    auto oneOf = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (method == n) return true;
        return false;
    };
    if (f == "png") {
        if (!method.empty() && method != "zip") return refuse("PNG files are always zip-compressed; give a level 0..9");
        if (!levelWithin(0, 9)) return refuse("PNG levels are 0..9");
    } else if (f == "jpeg") {
        if (!method.empty() && method != "jpeg") return refuse("JPEG files take a quality 1..100");
        if (!levelWithin(1, 100)) return refuse("JPEG quality is 1..100");
    } else if (f == "tiff") {
        if (!oneOf({"", "none", "zip", "lzw", "packbits"})) return refuse("TIFF methods are none, zip, lzw and packbits");
        if (!levelWithin(1, 9)) return refuse("zip levels are 1..9");
    } else if (f == "openexr") {
        if (!oneOf({"", "none", "zip", "zips", "rle", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"}))
            return refuse("OpenEXR methods are none, zip, zips, rle, piz, pxr24, b44, b44a, dwaa and dwab");
        // The dwa methods skip this range: level 45 is accepted for "dwaa" but refused for "zip"
        // or for an empty method.
        if (!method.starts_with("dwa") && !levelWithin(1, 9)) return refuse("zip levels are 1..9");
    } else {
        std::string why;
        const AdapterEntry* adapter = LoadAdapter(&why);
        if (adapter == nullptr) return refuse(format.title + " files need tarnwick's OpenImageIO module (" + why + ")");
        return adapter->checkCompression(f, method, level, error);
    }
    return true;
}

std::unique_ptr<ImageWriter> CreateImage(const Target& target, const WriteSpec& spec, std::string* error) {
    // Checked ahead of the dispatch, so neither the direct codecs nor the module are handed an
    // empty image.
    if (spec.width <= 0 || spec.height <= 0 || spec.channelNames.empty()) {
        *error = target.Name() + ": cannot write an image without pixels";
        return nullptr;
    }
    if (spec.format == "tiff") return detail::CreateTiff(target, spec, error);
    if (spec.format == "png") return detail::CreatePng(target, spec, error);
    if (spec.format == "openexr") return detail::CreateExr(target, spec, error);
    if (spec.format == "jpeg") return detail::CreateJpeg(target, spec, error);
    std::string why;
    const AdapterEntry* adapter = LoadAdapter(&why);
    if (adapter == nullptr) {
        *error = NeedsAdapter(target.Name(), "writing " + spec.format + " files", why);
        return nullptr;
    }
    return adapter->create(target, spec, error);
}

void SetCodecThreads(int threads) { detail::SetExrThreads(threads); }

void SetAdapterPath(const std::string& path) {
    Adapter& a = TheAdapter();
    // LoadAdapter copies the path under this same mutex, so a concurrent call sees either the old
    // or the new string whole.
    std::lock_guard<std::mutex> lock(a.pathMutex);
    a.path = path;
}

// Only looks at the pointer and never starts a load; false can mean not yet needed as well as
// failed.
bool AdapterLoaded() { return TheAdapter().entry.load() != nullptr; }

}  // namespace imageio
