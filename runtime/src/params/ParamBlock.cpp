// Parameter blocks: values and keys, interpolation, validity narrowing, change messages.
#include "HostParamBlock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

#include "util/NoThrow.h"
#include "util/Saturate.h"

namespace tarnhost {
namespace {

// g_succeedFirst creations pass before g_failNext starts to count down; both are set by
// FailNextParameterBlocks and used up in TakeFailure.
std::atomic<int> g_failNext{0};
std::atomic<int> g_succeedFirst{0};
std::atomic<std::size_t> g_live{0};

struct WriteLog {
    std::mutex mutex;
    bool on = false;
    std::vector<ParamWrite> writes;
};

// Allocated once and never destroyed, so a write made during static destruction still finds a live
// mutex and list.
WriteLog& Log() {
    static WriteLog* log = new WriteLog;
    return *log;
}

// A failed append is swallowed: the parameter already holds its new value, and a lost log entry
// must not turn that write into a failure.
void LogWrite(const IParamBlock* block, int i, TimeValue t, const ParamValue& v) {
    auto& log = Log();
    std::lock_guard lock(log.mutex);
    if (!log.on) return;
    try {
        log.writes.push_back({block, i, t, v});
    } catch (...) {
    }
}

// Decides whether this creation must fail, using up one count. After FailNextParameterBlocks(2, 1)
// the answers are false, true, true, then false again. A failed exchange reloads the local count,
// so threads racing here never take the same count twice.
bool TakeFailure() {
    if (g_failNext.load() <= 0) return false;
    for (int s = g_succeedFirst.load(); s > 0;)
        if (g_succeedFirst.compare_exchange_weak(s, s - 1)) return false;
    int n = g_failNext.load();
    while (n > 0) {
        if (g_failNext.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

// Both values must hold the same type, or std::get throws. The difference is taken in double, so
// two ints far apart cannot overflow: 10 and 20 at u = 0.5 give 15.
ParamValue Lerp(const ParamValue& a, const ParamValue& b, double u) {
    if (const int* ia = std::get_if<int>(&a))
        return RoundToInt(*ia + (std::get<int>(b) - static_cast<double>(*ia)) * u);
    if (const float* fa = std::get_if<float>(&a))
        return static_cast<float>(*fa + (std::get<float>(b) - static_cast<double>(*fa)) * u);
    const Color& ca = std::get<Color>(a);
    const Color& cb = std::get<Color>(b);
    auto mix = [u](float x, float y) { return static_cast<float>(x + (y - static_cast<double>(x)) * u); };
    return Color(mix(ca.r, cb.r), mix(ca.g, cb.g), mix(ca.b, cb.b));
}

}  // namespace

ParamValue ZeroOf(ParamType type) {
    switch (type) {
    case TYPE_INT: return 0;
    case TYPE_FLOAT: return 0.0f;
    case TYPE_RGBA: return Color(0, 0, 0);
    }
    return 0;
}

bool HoldsType(const ParamValue& v, ParamType type) {
    switch (type) {
    case TYPE_INT: return std::holds_alternative<int>(v);
    case TYPE_FLOAT: return std::holds_alternative<float>(v);
    case TYPE_RGBA: return std::holds_alternative<Color>(v);
    }
    return false;
}

HostParamBlock::HostParamBlock(std::vector<ParamSlot> slots, DWORD version)
    : slots_(std::move(slots)), version_(version) {
    ++g_live;
}

HostParamBlock::~HostParamBlock() { --g_live; }

void HostParamBlock::ClassNameText(CStr& s) { s = "Parameter Block"; }

RefResult HostParamBlock::OnReferenceChanged(Interval, ReferenceTarget*, PartID&, RefMessage) {
    return REF_DONTCARE;  // a block references nothing
}

const ParamSlot* HostParamBlock::Slot(int i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= slots_.size()) return nullptr;
    return &slots_[i];
}

// An index out of range also answers TYPE_INT, so this cannot be used to test whether a parameter
// exists.
ParamType HostParamBlock::GetParameterType(int i) {
    const ParamSlot* s = Slot(i);
    return s != nullptr ? s->info.type : TYPE_INT;
}

BOOL HostParamBlock::IsAnimatable(int i) {
    const ParamSlot* s = Slot(i);
    return s != nullptr && s->info.animatable ? TRUE : FALSE;
}

int HostParamBlock::KeyCount(int i) {
    const ParamSlot* s = Slot(i);
    return s != nullptr ? static_cast<int>(s->keys.size()) : 0;
}

// The index is not checked here; callers go through Slot first. With float keys 10 at time 0 and
// 20 at time 100, t = 50 gives 15 with span 50..50, and t = 150 gives 20 with a span from 100 to
// the end of time.
ParamValue HostParamBlock::Evaluate(int i, TimeValue t, Interval* span) const {
    const ParamSlot& s = slots_[i];
    // With no key or a single one nothing can vary, so the answer holds for all time.
    if (!s.info.animatable || s.keys.size() <= 1) {
        if (span != nullptr) *span = FOREVER;
        if (!s.info.animatable) return s.value;
        return s.keys.empty() ? ZeroOf(s.info.type) : s.keys.front().value;
    }
    const auto& keys = s.keys;
    if (t <= keys.front().time) {
        if (span != nullptr) span->Set(TIME_NegInfinity, keys.front().time);
        return keys.front().value;
    }
    if (t >= keys.back().time) {
        if (span != nullptr) span->Set(keys.back().time, TIME_PosInfinity);
        return keys.back().value;
    }
    // keys[k - 1].time < t <= keys[k].time
    auto next = std::lower_bound(keys.begin(), keys.end(), t,
                                 [](const ParamKey& k, TimeValue time) { return k.time < time; });
    // Both neighbours exist: t lies strictly between the first and last key times by now.
    auto prev = next - 1;
    if (next->time == t) {
        // On a key: the value holds on either side only where a neighbour has the same value.
        TimeValue lo = t, hi = t;
        // Only the direct neighbours are compared. With equal values at 0, 10, 20 and 30, time 10
        // answers 0..20: shorter than the real run, but still true throughout.
        if (prev->value == next->value) lo = prev->time;
        if (next + 1 != keys.end() && (next + 1)->value == next->value) hi = (next + 1)->time;
        if (span != nullptr) span->Set(lo, hi);
        return next->value;
    }
    if (prev->value == next->value) {
        if (span != nullptr) span->Set(prev->time, next->time);
        return prev->value;
    }
    // Between two different values the result holds for this instant only.
    if (span != nullptr) span->Set(t, t);
    // Converted to double before subtracting, since key times far apart could overflow an integer
    // difference.
    const double u = (static_cast<double>(t) - prev->time) /
                     (static_cast<double>(next->time) - prev->time);
    return Lerp(prev->value, next->value, u);
}

// The stored type must be exactly T; an int parameter is not readable as float. The caller's
// interval is intersected with the span, not replaced, so one interval passed through several
// reads ends as the time over which all of them hold. On FALSE neither v nor valid is touched.
template <class T>
BOOL HostParamBlock::Read(int i, TimeValue t, T& v, Interval& valid) {
    const ParamSlot* s = Slot(i);
    if (s == nullptr || !HoldsType(T{}, s->info.type)) return FALSE;
    Interval span;
    v = std::get<T>(Evaluate(i, t, &span));
    valid &= span;
    return TRUE;
}

BOOL HostParamBlock::GetValue(int i, TimeValue t, float& v, Interval& valid) { return Read(i, t, v, valid); }
BOOL HostParamBlock::GetValue(int i, TimeValue t, int& v, Interval& valid) { return Read(i, t, v, valid); }
BOOL HostParamBlock::GetValue(int i, TimeValue t, Color& v, Interval& valid) { return Read(i, t, v, valid); }

BOOL HostParamBlock::SetValue(int i, TimeValue t, float v) { return Write(i, t, v); }
BOOL HostParamBlock::SetValue(int i, TimeValue t, int v) { return Write(i, t, v); }
BOOL HostParamBlock::SetValue(int i, TimeValue t, const Color& v) { return Write(i, t, v); }

// Sets the constant of a plain parameter, or the key at t of an animatable one, adding the key if
// there is none. Every accepted write is logged, but dependents hear only of a change.
BOOL HostParamBlock::Write(int i, TimeValue t, const ParamValue& v) {
    if (i < 0 || static_cast<std::size_t>(i) >= slots_.size()) return FALSE;
    ParamSlot& s = slots_[i];
    if (!HoldsType(v, s.info.type)) return FALSE;
    bool changed = false;
    if (!s.info.animatable) {
        changed = !(s.value == v);
        s.value = v;
    } else {
        // Finds either the key at t or the place where a new one belongs, which keeps the times
        // ascending and distinct as Evaluate's searches need.
        auto at = std::lower_bound(s.keys.begin(), s.keys.end(), t,
                                   [](const ParamKey& k, TimeValue time) { return k.time < time; });
        if (at != s.keys.end() && at->time == t) {
            changed = !(at->value == v);
            at->value = v;
        } else {
            try {
                s.keys.insert(at, ParamKey{t, v});
            } catch (...) {
                // Left before logging and notifying, since nothing was written.
                return FALSE;
            }
            // A new key counts as a change even when its value equals the interpolated one,
            // because it alters the spans around it.
            changed = true;
        }
    }
    LogWrite(this, i, t, v);
    // Comes last, so a dependent that reads back in response gets the new value. The parameter
    // index travels as the part.
    if (changed) NotifyDependents(FOREVER, static_cast<PartID>(i), REFMSG_CHANGE);
    return TRUE;
}

// All types and times are checked before the slot is touched. Key times 0, 10, 10 are refused, as
// equal times would make Evaluate divide by zero.
bool HostParamBlock::Assign(int i, const ParamValue& value, const std::vector<ParamKey>& keys) {
    if (i < 0 || static_cast<std::size_t>(i) >= slots_.size()) return false;
    ParamSlot& s = slots_[i];
    if (!HoldsType(value, s.info.type)) return false;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (!HoldsType(keys[k].value, s.info.type)) return false;
        if (k > 0 && !(keys[k - 1].time < keys[k].time)) return false;
    }
    try {
        s.keys = keys;
    } catch (...) {
        return false;
    }
    s.value = value;
    return true;
}

HostParamBlock* CreateHostParamBlock(const ParamBlockDescID* desc, int count, DWORD version) {
    if (count < 0 || (count > 0 && desc == nullptr)) return nullptr;
    // Asked only after the arguments pass, so a call refused for bad arguments uses up no planned
    // failure.
    if (TakeFailure()) return nullptr;
    try {
        std::vector<ParamSlot> slots;
        slots.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const ParamType type = desc[i].type;
            if (type != TYPE_INT && type != TYPE_FLOAT && type != TYPE_RGBA) return nullptr;
            // An animatable parameter starts without keys and reads as zero until its first write.
            slots.push_back({ParamInfo{type, desc[i].animatable != FALSE, desc[i].id}, ZeroOf(type), {}});
        }
        return new HostParamBlock(std::move(slots), version);
    } catch (...) {
        return nullptr;
    }
}

HostParamBlock* AsHostBlock(IParamBlock* block) { return dynamic_cast<HostParamBlock*>(block); }

// ---- Host-side inspection -------------------------------------------------------------------

bool IsHostParamBlock(IParamBlock* block) { return AsHostBlock(block) != nullptr; }

std::optional<ParamInfo> ParamInfoOf(IParamBlock& block, int i) {
    HostParamBlock* b = AsHostBlock(&block);
    const ParamSlot* s = b != nullptr ? b->Slot(i) : nullptr;
    if (s == nullptr) return std::nullopt;
    return s->info;
}

// An empty answer can mean a foreign block, a bad index or simply no keys; ParamInfoOf tells them
// apart.
std::vector<ParamKey> KeysOf(IParamBlock& block, int i) {
    HostParamBlock* b = AsHostBlock(&block);
    const ParamSlot* s = b != nullptr ? b->Slot(i) : nullptr;
    if (s == nullptr) return {};
    return s->keys;
}

std::optional<ParamValue> StaticValueOf(IParamBlock& block, int i) {
    HostParamBlock* b = AsHostBlock(&block);
    const ParamSlot* s = b != nullptr ? b->Slot(i) : nullptr;
    if (s == nullptr || s->info.animatable) return std::nullopt;
    return s->value;
}

std::optional<ParamValue> ValueAt(IParamBlock& block, int i, TimeValue t) {
    HostParamBlock* b = AsHostBlock(&block);
    // Evaluate indexes without checking, so the slot is tested here.
    if (b == nullptr || b->Slot(i) == nullptr) return std::nullopt;
    return b->Evaluate(i, t, nullptr);
}

void FailNextParameterBlocks(int n, int after) {
    // Stored before g_failNext, which TakeFailure looks at first, so a creation on another thread
    // does not see the failures armed without their head start. An n of zero or less disarms both.
    g_succeedFirst.store(n > 0 && after > 0 ? after : 0);
    g_failNext.store(n > 0 ? n : 0);
}

std::size_t LiveParameterBlocks() { return g_live.load(); }

// Turning recording off keeps what was logged; ClearParamWrites empties it.
void RecordParamWrites(bool on) {
    std::lock_guard lock(Log().mutex);
    Log().on = on;
}

std::vector<ParamWrite> ParamWrites() {
    std::lock_guard lock(Log().mutex);
    return Log().writes;
}

void ClearParamWrites() {
    std::lock_guard lock(Log().mutex);
    Log().writes.clear();
}

}  // namespace tarnhost

IParamBlock* CreateParameterBlock(ParamBlockDescID* desc, int count, DWORD version) {
    return tarnhost::NoThrow<IParamBlock*>(nullptr, [&]() -> IParamBlock* {
        return tarnhost::CreateHostParamBlock(desc, count, version);
    });
}
