/*
 * Moves rows of samples between the interleaved order of a file and the order, type and stride a
 * caller asks for, and keeps image attributes in a list searched by name. UnpackRow and PackRow
 * turn two run-time sample types into template arguments through nested WithType calls, then run
 * the Unpack or Pack loop built for that pair. Those loops prefer a block copy, then conversion in
 * channel order, then a walk through the channel map. Neither loop checks the map, so its indices
 * have to be valid beforehand, as CheckLayout establishes for reading.
 */
#include "Samples.h"

#include <Imath/half.h>

#include <algorithm>
#include <cstring>

namespace imageio {

const char* SampleTypeName(SampleType t) {
    switch (t) {
        case SampleType::U8: return "8-bit";
        case SampleType::U16: return "16-bit";
        case SampleType::Half: return "half";
        case SampleType::Float: return "float";
    }
    return "?";
}

bool FormatInfo::Stores(SampleType t) const { return std::find(types.begin(), types.end(), t) != types.end(); }

// The first match wins. The pointer leads into attributes, so do not hold it across a Set or
// Erase.
const Attribute::Value* Metadata::Find(const std::string& name) const {
    for (const auto& a : attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

const std::string* Metadata::FindText(const std::string& name) const {
    const auto* v = Find(name);
    return v != nullptr ? std::get_if<std::string>(v) : nullptr;
}

// Integers are converted too, so a caller need not know how the number was stored; beyond 2^53
// that can lose low digits. Text and other kinds give nullopt.
std::optional<double> Metadata::FindNumber(const std::string& name) const {
    const auto* v = Find(name);
    if (v == nullptr) return std::nullopt;
    if (const auto* d = std::get_if<double>(v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
    return std::nullopt;
}

void Metadata::Set(const std::string& name, Attribute::Value value) {
    // Replacing keeps the attribute's place in the list, and the new value may be of another kind
    // than the old one.
    for (auto& a : attributes)
        if (a.name == name) {
            a.value = std::move(value);
            return;
        }
    attributes.push_back({name, std::move(value)});
}

void Metadata::Erase(const std::string& name) {
    attributes.erase(std::remove_if(attributes.begin(), attributes.end(), [&](const Attribute& a) { return a.name == name; }),
                     attributes.end());
}

namespace detail {
namespace {

using half = Imath::half;

template <class T> struct Full;
template <> struct Full<std::uint8_t> { static constexpr std::uint8_t value = 0xFF; };
template <> struct Full<std::uint16_t> { static constexpr std::uint16_t value = 0xFFFF; };
template <> struct Full<half> { static half value() { return half(1.0f); } };
template <> struct Full<float> { static constexpr float value = 1.0f; };

// Used for a channel mapped to -1, such as alpha missing from the source, which becomes opaque.
// half goes through a function because its 1.0 is built at run time.
template <class T> T FullValue() {
    if constexpr (std::is_same_v<T, half>) return Full<half>::value();
    else return Full<T>::value;
}

// Clamps before the cast, since converting NaN or an out-of-range float to an integer is
// undefined. Adding 0.5 makes the truncating cast round to nearest: 0.5 gives 32767.5 + 0.5 =
// 32768.
inline std::uint16_t FloatTo16(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 0xFFFF;
    return static_cast<std::uint16_t>(std::min(v * 65535.0f + 0.5f, 65535.0f));
}
// The same steps on a scale of 255: 0.5 gives 127.5 + 0.5 = 128. The negated test sends NaN to 0
// here as well.
inline std::uint8_t FloatTo8(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 0xFF;
    return static_cast<std::uint8_t>(std::min(v * 255.0f + 0.5f, 255.0f));
}

template <class S, class D> inline D Convert(S s) {
    if constexpr (std::is_same_v<S, D>) {
        return s;
    } else if constexpr (std::is_same_v<S, std::uint8_t>) {
        // 257 is 65535 / 255, so the byte is repeated: 0xAB becomes 0xABAB and 255 becomes exactly
        // 65535.
        if constexpr (std::is_same_v<D, std::uint16_t>) return static_cast<std::uint16_t>(s * 257u);
        else return D(float(s) / 255.0f);
    } else if constexpr (std::is_same_v<S, std::uint16_t>) {
        // Rounds s / 257 to nearest in integers: 128 gives 513 / 514 = 0, 129 gives 515 / 514 = 1,
        // and 65535 gives 255. An 8-bit value widened above comes back unchanged.
        if constexpr (std::is_same_v<D, std::uint8_t>) return static_cast<std::uint8_t>((2u * s + 257u) / 514u);
        else return D(float(s) / 65535.0f);
    } else {
        // Only the integer targets clamp to 0..1; half and float targets keep negatives and values
        // above 1.
        const float f = float(s);
        if constexpr (std::is_same_v<D, std::uint8_t>) return FloatTo8(f);
        else if constexpr (std::is_same_v<D, std::uint16_t>) return FloatTo16(f);
        else return D(f);
    }
}

template <class S, class D>
void Unpack(const S* file, int channels, int width, std::byte* into, const RowLayout& layout) {
    const std::size_t n = layout.channels.size();
    const int* map = layout.channels.data();
    // The common cases, without a branch per sample.
    bool identity = n == std::size_t(channels);
    for (std::size_t i = 0; i < n && identity; ++i) identity = map[i] == int(i);
    if (identity) {
        if constexpr (std::is_same_v<S, D>) {
            // Pixels must also be adjacent in the caller's buffer; with a wider stride a block
            // copy would put samples of later pixels into the gaps.
            if (std::size_t(layout.pixelStride) == std::size_t(channels) * sizeof(S)) {
                std::memcpy(into, file, std::size_t(width) * std::size_t(channels) * sizeof(S));
                return;
            }
        }
        for (int x = 0; x < width; ++x, file += channels, into += layout.pixelStride) {
            D* d = reinterpret_cast<D*>(into);
            for (int i = 0; i < channels; ++i) d[i] = Convert<S, D>(file[i]);
        }
        return;
    }
    // Handles reordered, repeated, dropped and filled channels. An RGB file with the map {0, 1, 2,
    // -1} has n = 4 against 3 channels, so it lands here and gets full alpha.
    const D full = FullValue<D>();
    for (int x = 0; x < width; ++x, file += channels, into += layout.pixelStride) {
        D* d = reinterpret_cast<D*>(into);
        for (std::size_t i = 0; i < n; ++i) d[i] = map[i] < 0 ? full : Convert<S, D>(file[map[i]]);
    }
}

template <class S, class D>
void Pack(const std::byte* from, const RowLayout& layout, int width, D* file, int channels) {
    // Here the map runs from file channel to caller sample, so it needs at least `channels`
    // entries. The map {2, 1, 0} stores BGR pixels as RGB.
    const int* map = layout.channels.data();
    bool identity = true;
    for (int i = 0; i < channels && identity; ++i) identity = map[i] == i;
    if constexpr (std::is_same_v<S, D>) {
        if (identity && std::size_t(layout.pixelStride) == std::size_t(channels) * sizeof(S)) {
            std::memcpy(file, from, std::size_t(width) * std::size_t(channels) * sizeof(S));
            return;
        }
    }
    if (identity) {
        for (int x = 0; x < width; ++x, from += layout.pixelStride, file += channels) {
            const S* s = reinterpret_cast<const S*>(from);
            for (int i = 0; i < channels; ++i) file[i] = Convert<S, D>(s[i]);
        }
        return;
    }
    const D full = FullValue<D>();
    for (int x = 0; x < width; ++x, from += layout.pixelStride, file += channels) {
        const S* s = reinterpret_cast<const S*>(from);
        for (int i = 0; i < channels; ++i) file[i] = map[i] < 0 ? full : Convert<S, D>(s[map[i]]);
    }
}

// Calls f with a zero value that serves only to carry its type, which the callers read back with
// decltype. A value outside the enum calls nothing.
template <class F> void WithType(SampleType t, F&& f) {
    switch (t) {
        case SampleType::U8: return f(std::uint8_t{});
        case SampleType::U16: return f(std::uint16_t{});
        case SampleType::Half: return f(half{});
        case SampleType::Float: return f(float{});
    }
}

}  // namespace

void UnpackRow(const void* file, SampleType type, int channels, int width, void* into, const RowLayout& layout) {
    WithType(type, [&](auto s) {
        using S = decltype(s);
        WithType(layout.type, [&](auto d) {
            using D = decltype(d);
            Unpack<S, D>(static_cast<const S*>(file), channels, width, static_cast<std::byte*>(into), layout);
        });
    });
}

void PackRow(const void* from, const RowLayout& layout, int width, void* file, SampleType type, int channels) {
    WithType(layout.type, [&](auto s) {
        using S = decltype(s);
        WithType(type, [&](auto d) {
            using D = decltype(d);
            Pack<S, D>(static_cast<const std::byte*>(from), layout, width, static_cast<D*>(file), channels);
        });
    });
}

bool CheckLayout(const RowLayout& layout, int fileChannels, const std::string& name, std::string* error) {
    for (int c : layout.channels)
        if (c >= fileChannels || c < -1) {
            *error = name + ": the image has no channel " + std::to_string(c) + " (it has " +
                     std::to_string(fileChannels) + ")";
            return false;
        }
    if (layout.channels.empty() || layout.pixelStride <= 0) {
        *error = name + ": no samples asked for";
        return false;
    }
    return true;
}

std::vector<std::string> DefaultChannelNames(int channels) {
    switch (channels) {
        case 1: return {"Y"};
        case 2: return {"Y", "A"};
        case 3: return {"R", "G", "B"};
        case 4: return {"R", "G", "B", "A"};
    }
    // Reached for 5 channels and up: 6 gives R, G, B, A, channel4, channel5.
    std::vector<std::string> names{"R", "G", "B", "A"};
    for (int c = 4; c < channels; ++c) names.push_back("channel" + std::to_string(c));
    return names;
}

void Swap16(void* samples, std::size_t count) {
    auto* p = static_cast<std::uint16_t*>(samples);
    // The shifts work on int, so 0x1234 gives 0x12 | 0x123400, and the cast drops the top bits to
    // leave 0x3412.
    for (std::size_t i = 0; i < count; ++i) p[i] = static_cast<std::uint16_t>((p[i] >> 8) | (p[i] << 8));
}

}  // namespace detail
}  // namespace imageio
