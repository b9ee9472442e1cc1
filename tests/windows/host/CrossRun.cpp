/*
 * Puts one loaded plug-in through fixed inputs and turns its answers into text lines of the form
 * "label: value". Describe makes one vector and hands it in turn to the steps for exports, dialog
 * templates, filter and effect, which append to it. Pixel input comes from Fill, whose output
 * depends on nothing but the seed, so two builds of the module are given equal pixels and their
 * lines can be compared as plain text. LabelOf cuts a line back to its label, so labels have to
 * stay distinct and must not contain ": " themselves.
 */
#include "CrossRun.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Bitmap.h"
#include "ClassDesc.h"
#include "Color.h"
#include "ImageFilter.h"
#include "ParamBlock.h"
#include "SpecialFX.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/EffectRender.h"
#include "tarnhost/Loader.h"
#include "tarnhost/Resources.h"
#include "tarnhost/Scenes.h"

namespace crossrun {
namespace {

// The effect's parameter indices, as the module's block lays them out.
enum { kColor = 0, kRed = 1, kBlue = 2, kGreen = 3, kIgnoreBg = 4, kAlpha = 5, kInvert = 6 };

// Two digits a byte, high half first, in memory order: on a little-endian machine the 16-bit value
// 0xFF00 comes out as "00ff". A pixel of four 16-bit channels takes 16 digits.
std::string Hex(const void* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string Id(Class_ID id) {
    char text[32];
    // The casts make the arguments match %lx on both systems, where long differs in width (32 bits
    // on Windows, 64 on Linux).
    std::snprintf(text, sizeof text, "%08lx,%08lx", static_cast<unsigned long>(id.PartA()),
                  static_cast<unsigned long>(id.PartB()));
    return text;
}

// 261 pixels a row (not a multiple of any vector width, so every loop's tail runs too), seven
// rows: exact key colours, colours one step inside and outside the thresholds, and a spread
// of everything else, with varied alpha.
constexpr int kWidth = 261;
// 261 leaves 1 when divided by 5, so Fill's five-pixel pattern moves one column from row to row,
// and a given column meets different kinds of pixel.
constexpr int kHeight = 7;

// Writes kWidth * kHeight pixels in one run, so the bitmap must have exactly that size, with its
// rows stored one after the other.
void Fill(Bitmap& bitmap, std::uint32_t seed) {
    BMM_Color_64* p = tarnhost::Pixels(bitmap);
    std::uint32_t x = seed;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // Unsigned 32-bit arithmetic wraps the same way on every platform. The step is taken for
        // each pixel, used or not: seed 1 gives 1015568748 first, so pixel 0 gets alpha 0x3C88
        // (the value's upper 16 bits).
        x = x * 1664525u + 1013904223u;
        BMM_Color_64& c = p[i];
        switch (i % 5) {
        case 0: c = {0xFF00, 0, 0, static_cast<WORD>(x >> 16)}; break;      // the default key
        case 1: c = {0xFFFF, 0x1FF, 0, 0xFFFF}; break;                       // just inside 2 << 8
        case 2: c = {0xFF00, 0x200, 0x200, 0x8000}; break;                   // just outside
        case 3: c = {0x1000, 0x8000, 0x2000, static_cast<WORD>(x)}; break;   // the custom key
        default:
            c = {static_cast<WORD>(x >> 16), static_cast<WORD>(x >> 8), static_cast<WORD>(x),
                 static_cast<WORD>(x >> 4)};
        }
    }
}

// Dumps 261 * 7 = 1827 pixels of 8 bytes, which makes 29232 digits.
std::string PixelsOf(Bitmap& bitmap) {
    return Hex(tarnhost::Pixels(bitmap), sizeof(BMM_Color_64) * kWidth * kHeight);
}

// The pass's answer and the pixels it left (the pass first: operands of + have no order).
std::string Pass(ImageFilter& filter, HWND host, Bitmap& source) {
    const BOOL answer = filter.RunPass(host);
    return std::to_string(answer) + " " + PixelsOf(source);
}

// The 24-byte block: version, key r g b a (16-bit), thresholds r g b.
std::vector<unsigned char> Block(std::int32_t version, WORD r, WORD g, WORD b, WORD a, std::int32_t tr,
                                 std::int32_t tg, std::int32_t tb) {
    // The vector starts zeroed and the fields are copied to fixed offsets in the machine's own
    // byte order. On a little-endian machine version 100 with red 0x1000 begins 64 00 00 00 00 10.
    std::vector<unsigned char> block(24);
    std::memcpy(&block[0], &version, 4);
    std::memcpy(&block[4], &r, 2);
    std::memcpy(&block[6], &g, 2);
    std::memcpy(&block[8], &b, 2);
    std::memcpy(&block[10], &a, 2);
    std::memcpy(&block[12], &tr, 4);
    std::memcpy(&block[16], &tg, 4);
    std::memcpy(&block[20], &tb, 4);
    return block;
}

void Entries(const tarnhost::Plugin& plugin, std::vector<std::string>& out) {
    const tarnhost::PluginExports& x = plugin.Exports();
    // A null description is written out as a word, since building a std::string from a null
    // pointer is undefined.
    out.push_back(std::string("LibDescription: ") + (x.description() ? x.description() : "(null)"));
    out.push_back("LibNumberClasses: " + std::to_string(x.numberClasses()));
    out.push_back("LibVersion: " + std::to_string(static_cast<unsigned long>(x.version())));
    // Indices on both sides of the valid ones: classes 0 and 1 are used further down, the others
    // show what the module answers out of range.
    for (int i : {-1, 0, 1, 2, 1000}) {
        ClassDesc* d = x.classDesc(i);
        std::string line = "LibClassDesc(" + std::to_string(i) + "): ";
        if (d == nullptr) {
            out.push_back(line + "null");
            continue;
        }
        char super[16];
        std::snprintf(super, sizeof super, "%#lx", static_cast<unsigned long>(d->SuperClassID()));
        // The entry is asked a second time to see whether it hands out the same object. The answer
        // is written as yes or no, not as an address, because addresses differ from run to run.
        line += std::string("name=") + d->ClassName() + " category=" + d->Category() + " super=" + super +
                " id=" + Id(d->ClassID()) + " public=" + std::to_string(d->IsPublic()) +
                " same-object=" + (x.classDesc(i) == d ? "yes" : "no");
        out.push_back(line);
    }
}

std::string Number(unsigned long v) {
    char text[16];
    std::snprintf(text, sizeof text, "%#lx", v);
    return text;
}

// The dialog templates as the runtime reads them from the module: on Linux from the module's
// resource section, on Windows through the system's FindResource.
void Templates(const tarnhost::Plugin& plugin, std::vector<std::string>& out) {
    for (int id : {101, 102, 103, 104, 105}) {
        std::string error;
        auto t = tarnhost::LoadDialogTemplate(plugin.Handle(), MAKEINTRESOURCEA(id), &error);
        std::string line = "dialog " + std::to_string(id) + ": ";
        if (!t) {
            // A template that cannot be loaded still gets its line, so both runs list the same
            // labels.
            out.push_back(line + "none");
            continue;
        }
        line += "style=" + Number(t->style) + " ex=" + Number(t->exStyle) + " at " + std::to_string(t->x) + "," +
                std::to_string(t->y) + " " + std::to_string(t->cx) + "x" + std::to_string(t->cy) + " font=" +
                std::to_string(t->pointSize) + " " + t->fontName + " caption=\"" + t->caption + "\"";
        // Controls go on the dialog's own line, in template order, so one comparison covers the
        // whole dialog.
        for (const tarnhost::DialogItemTemplate& i : t->items)
            line += " | " + i.className + " " + std::to_string(i.id) + " \"" + i.text + "\" " + Number(i.style) +
                    " " + std::to_string(i.x) + "," + std::to_string(i.y) + " " + std::to_string(i.cx) + "x" +
                    std::to_string(i.cy);
        out.push_back(line);
    }
}

void FilterRuns(const tarnhost::Plugin& plugin, HWND host, std::vector<std::string>& out) {
    ClassDesc* desc = plugin.Exports().classDesc(0);
    // Class 0 must be the image filter: static_cast does not check it.
    std::unique_ptr<ImageFilter> filter(desc ? static_cast<ImageFilter*>(desc->Create(FALSE)) : nullptr);
    if (!filter) {
        out.push_back("filter: not created");
        return;
    }
    out.push_back("filter ConfigSize: " + std::to_string(static_cast<unsigned long>(filter->ConfigSize())));
    std::vector<unsigned char> block(filter->ConfigSize());
    const BOOL wrote = filter->WriteConfig(block.data());
    out.push_back("filter default block: " + std::to_string(wrote) + " " + Hex(block.data(), block.size()));
    // "1" means the block was refused. The temporary block lives until the end of the full
    // expression, so its data() is valid throughout the call.
    out.push_back("filter refuses version 99: " +
                  std::to_string(!filter->ReadConfig(Block(99, 0, 0, 0, 0, 1, 1, 1).data())));

    auto source = tarnhost::CreateBitmap(kWidth, kHeight);
    auto foreground = tarnhost::CreateBitmap(kWidth, kHeight);
    Fill(*source, 1);
    filter->SetSource(source.get());
    // Runs after the refused block, so these pixels also show whether the refusal changed the key
    // in use.
    out.push_back("filter key default: " + Pass(*filter, host, *source));

    // This key is the colour Fill writes in its case 3. All channels and thresholds differ from
    // one another, so a swapped pair would show in the pixels.
    const auto custom = Block(100, 0x1000, 0x8000, 0x2000, 0x1234, 0x300, 0x1000, 0x80);
    out.push_back("filter takes custom block: " + std::to_string(filter->ReadConfig(custom.data())));
    Fill(*source, 2);
    out.push_back("filter key custom: " + Pass(*filter, host, *source));

    // The custom block is still loaded here. Different seeds give the two bitmaps different
    // contents in their varied pixels, so the dump tells which one a pixel came from.
    Fill(*source, 3);
    Fill(*foreground, 4);
    filter->SetForeground(foreground.get());
    out.push_back("filter composite: " + Pass(*filter, host, *source));
    // The bitmaps are destroyed before the filter, which was declared first, so the filter must
    // let go of them here.
    filter->SetForeground(nullptr);
    filter->SetSource(nullptr);
}

void EffectRuns(const tarnhost::Plugin& plugin, std::vector<std::string>& out) {
    ClassDesc* desc = plugin.Exports().classDesc(1);
    std::string error;
    auto scene = desc ? tarnhost::SceneWithEffect(*desc, &error) : nullptr;
    if (!scene) {
        out.push_back("effect: not created: " + error);
        return;
    }
    // The scene owns what is used from here on, so it has to outlive the effect and its block.
    Effect* effect = scene->At(0);
    out.push_back("effect name: " + std::string(effect->EffectName().data()));
    auto* block = dynamic_cast<IParamBlock*>(effect->GetReference(0));
    if (block == nullptr) {
        out.push_back("effect: no parameter block");
        return;
    }
    struct Setting {
        const char* label;
        Color color;
        int red, green, blue, ignoreBg, alpha, invert;
    };
    // The fields run red, green, blue, although the block's indices put blue before green. The
    // custom colour is 16, 128, 32 out of 255, the high bytes of the filter's custom key.
    const Setting settings[] = {
        {"effect default", Color(1, 0, 0), 2, 2, 2, 0, 0, 0},
        {"effect custom key", Color(16 / 255.0f, 128 / 255.0f, 32 / 255.0f), 3, 16, 1, 0, 0, 0},
        {"effect ignore background", Color(1, 0, 0), 2, 2, 2, 1, 64, 0},
        {"effect invert", Color(1, 0, 0), 2, 2, 2, 0, 0, 1},
    };
    auto bitmap = tarnhost::CreateBitmap(kWidth, kHeight);
    std::uint32_t seed = 10;
    for (const Setting& s : settings) {
        // All seven parameters are set in each round, so nothing is left over from the setting
        // before.
        block->SetValue(kColor, 0, s.color);
        block->SetValue(kRed, 0, s.red);
        block->SetValue(kGreen, 0, s.green);
        block->SetValue(kBlue, 0, s.blue);
        block->SetValue(kIgnoreBg, 0, s.ignoreBg);
        block->SetValue(kAlpha, 0, s.alpha);
        block->SetValue(kInvert, 0, s.invert);
        // The last pass has overwritten the bitmap, so it is filled afresh, with seeds 11 to 14.
        Fill(*bitmap, ++seed);
        RenderGlobalContext gc{kWidth, kHeight, 0};
        tarnhost::RecordingAbortCallback abort;
        effect->ApplyEffect(0, bitmap.get(), &gc, &abort);
        out.push_back(std::string(s.label) + ": " + PixelsOf(*bitmap));
    }
}

}  // namespace

std::vector<std::string> Describe(const tarnhost::Plugin& plugin, HWND hostWindow) {
    std::vector<std::string> out;
    Entries(plugin, out);
    Templates(plugin, out);
    FilterRuns(plugin, hostWindow, out);
    EffectRuns(plugin, out);
    return out;
}

std::string LabelOf(const std::string& line) {
    // The first ": " ends the label: "effect: not created: ..." gives "effect". A line without one
    // is its own label.
    const std::size_t colon = line.find(": ");
    return colon == std::string::npos ? line : line.substr(0, colon);
}

}  // namespace crossrun
