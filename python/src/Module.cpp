// tarnwick._tarnwick: the plug-in's passes on numpy arrays. The Python package (tarnwick/)
// turns its arguments into the engine's notations and arrays of the right shape; here they are
// checked, parsed by the engine's notation parsers into a typed job of arrays held in memory
// (ArrayRun.h), which the engine checks and runs as it runs the command line's, with the
// interpreter's lock released.
#include <dlfcn.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include "Files.h"
#include "notation/Notation.h"
#include "ArrayRun.h"
#include "refine/MatteMasks.h"
#include "refine/RefineFile.h"
#include "refinement/RefineFileOption.h"
#include "pipeline/ExitCode.h"
#include "plugin_host/EffectSettings.h"
#include "plugin_host/FilterBlock.h"
#include "plugin_host/PluginHost.h"
#include "plugin_host/PluginSearch.h"

namespace py = pybind11;
using namespace tarnwick_python;

#ifndef TARNWICK_PLUGIN_DIR_FROM_PYTHON
// Taken relative to the folder holding this extension module, not to the working directory. The
// build may define another value.
#define TARNWICK_PLUGIN_DIR_FROM_PYTHON "../../tarnwick"
#endif
#ifndef TARNWICK_INSTALLED_PLUGIN_DIR
#define TARNWICK_INSTALLED_PLUGIN_DIR "/usr/local/lib/tarnwick"
#endif

namespace {

// A failure of the plug-in or its settings: tarnwick.TarnwickError.
struct TarnwickError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The filter's Control dialog is one modal dialog at a time, process-wide; the effect's scene
// is checked by loading it. Settings are built one at a time; the passes run side by side.
std::mutex g_settings;

// Python holds this through a shared_ptr, while the wrapper is the sole owner of the plug-in
// itself.
struct LoadedPlugin {
    std::unique_ptr<tarnhost::Plugin> plugin;
};

std::string ThisModuleFolder() {
    Dl_info info{};
    // Looks up the shared object that contains this very function, which gives the extension
    // module's own file whichever program loaded it. If the lookup fails, the current directory
    // stands in.
    if (dladdr(reinterpret_cast<void*>(&ThisModuleFolder), &info) == 0 || info.dli_fname == nullptr) return ".";
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

// Declared ahead because LoadPlugin calls it before its definition.
std::vector<std::string> InstalledFolders();

// The engine's advice names the command line's option; here the module is given as plugin=.
std::string PluginAdvice(std::string error) {
    for (std::size_t at; (at = error.find("with --plugin")) != std::string::npos;)
        error.replace(at, 13, "as plugin=...");
    return error;
}

// Without a path: the installed module (looked for relative to this package first), then
// TARNWICK_PLUGIN_PATH.
std::shared_ptr<LoadedPlugin> LoadPlugin(const std::optional<std::string>& path) {
    std::string file;
    if (path) {
        file = *path;
    } else {
        const std::vector<std::string> folders = InstalledFolders();
        std::string searched;
        auto found = tarnwick_engine::FindPlugin(
            tarnwick_engine::InstalledAndVariablePlaces(folders, tarnwick_engine::PluginPathVariable()), &searched);
        if (!found)
            throw TarnwickError(std::string(tarnwick_engine::kPluginFileName) + " not found; looked " + searched +
                                ". Give its file as plugin=..., or its folder in " + tarnwick_engine::kPluginPathVariable);
        file = *found;
    }
    std::string error;
    auto plugin = tarnwick_engine::LoadTarnwick(file, &error);
    if (!plugin) throw TarnwickError(PluginAdvice(error));
    return std::make_shared<LoadedPlugin>(LoadedPlugin{std::move(plugin)});
}

// The folders the installed module is looked for in, for this package.
std::vector<std::string> InstalledFolders() {
    const std::string here = ThisModuleFolder();
    // Normalised as text only, without touching the disk: from /opt/a/b, the default
    // ../../tarnwick gives /opt/tarnwick.
    std::vector<std::string> folders{
        (std::filesystem::path(here) / TARNWICK_PLUGIN_DIR_FROM_PYTHON).lexically_normal().string()};
    const std::string configured = std::filesystem::path(TARNWICK_INSTALLED_PLUGIN_DIR).lexically_normal().string();
    // When both settings name the same folder it is listed once, so it is neither searched nor
    // reported twice.
    if (configured != folders.front()) folders.push_back(configured);
    return folders;
}

// The OpenImageIO module lives beside the plug-in: where the plug-in would be found.
void FindFormatModule() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto found = tarnwick_engine::FindPlugin(
            tarnwick_engine::InstalledAndVariablePlaces(InstalledFolders(), tarnwick_engine::PluginPathVariable()), nullptr);
        if (found) imageio::SetAdapterPath(std::filesystem::path(*found).parent_path().string());
    });
}

// Works in three steps: open the file without the interpreter's lock, create the numpy array with
// it, then decode into that array without it. The array has to come second because its shape and
// type are known only once the file is open.
py::array ReadFile(const std::string& path) {
    FindFormatModule();
    FileShape shape;
    std::string error;
    // Declared outside the block so that the open reader survives into the second unlocked
    // stretch.
    std::unique_ptr<imageio::ImageReader> reader;
    {
        py::gil_scoped_release release;
        reader = OpenForArray(path, &shape, &error);
    }
    if (!reader) throw TarnwickError(error);
    // There is always a channel axis: a grey file gives height x width x 1, not a two-dimensional
    // array.
    const std::vector<py::ssize_t> dims{shape.height, shape.width, static_cast<py::ssize_t>(shape.channels.size())};
    // Created without strides, the array is contiguous in row order, which is the gapless layout
    // ReadAll writes.
    py::array out = shape.type == imageio::SampleType::U8    ? py::array(py::dtype::of<std::uint8_t>(), dims)
                    : shape.type == imageio::SampleType::U16 ? py::array(py::dtype::of<std::uint16_t>(), dims)
                                                             : py::array(py::dtype::of<float>(), dims);
    // The pointer is fetched while the interpreter's lock is still held; the unlocked block below
    // uses only this raw address.
    void* into = out.mutable_data();
    bool ok;
    {
        py::gil_scoped_release release;
        ok = ReadAll(*reader, shape, into, &error);
        // The file is closed while still unlocked. ReadAll has already copied any message into
        // error, so nothing needs the reader afterwards.
        reader.reset();
    }
    if (!ok) throw TarnwickError(error);
    return out;
}

Sample SampleOf(const py::array& a, const char* what) {
    const py::dtype d = a.dtype();
    // Big-endian arrays fall through to the type error, because the conversions read samples in
    // the machine's own order.
    if (d.byteorder() != '>') {
        if (d.kind() == 'u' && d.itemsize() == 1) return Sample::U8;
        if (d.kind() == 'u' && d.itemsize() == 2) return Sample::U16;
        if (d.kind() == 'f' && d.itemsize() == 4) return Sample::F32;
    }
    throw py::type_error(std::string(what) + ": arrays of " + d.attr("name").cast<std::string>() +
                         " are not taken; give uint8, uint16 or float32 samples (array.astype(numpy.float32))");
}

// height x width (grey) or height x width x channels, 1 to 4 channels, sides up to 65535.
ArrayView ViewOf(const py::array& a, const char* what, bool writeable) {
    // The view borrows the array's memory and holds no reference, so the numpy array must outlive
    // it. The bindings below ensure this by keeping the array as an argument for the whole call.
    ArrayView v;
    v.sample = SampleOf(a, what);
    if (a.ndim() != 2 && a.ndim() != 3)
        throw py::value_error(std::string(what) + ": an image is height x width or height x width x channels, not " +
                              std::to_string(a.ndim()) + " dimensions");
    // Clamped before narrowing to int, since a side of 2^32 + 1 could otherwise turn into 1. The
    // clamp values, 65536 here and 5 for channels, lie just past the limits, so oversized arrays
    // are still refused below.
    v.height = static_cast<int>(std::min<py::ssize_t>(a.shape(0), 65536));
    v.width = static_cast<int>(std::min<py::ssize_t>(a.shape(1), 65536));
    v.channels = a.ndim() == 3 ? static_cast<int>(std::min<py::ssize_t>(a.shape(2), 5)) : 1;
    // A two-dimensional array has channels set to 1 and cannot get here, so reading shape(2) for
    // the message is valid.
    if (v.channels < 1 || v.channels > 4)
        throw py::value_error(std::string(what) + ": " + std::to_string(a.shape(2)) +
                              " channels; an image has 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA)");
    if (a.shape(0) > 65535 || a.shape(1) > 65535)
        throw py::value_error(std::string(what) + ": images may be at most 65535 pixels wide and tall");
    if (writeable && !a.writeable()) throw py::value_error(std::string(what) + ": the array is read-only");
    // Strides are signed byte counts, so flipped or sliced arrays are taken without a copy.
    v.strides[0] = a.strides(0);
    v.strides[1] = a.strides(1);
    // Grey has only sample 0, so this stride is never multiplied by anything but zero.
    v.strides[2] = a.ndim() == 3 ? a.strides(2) : 0;
    // ArrayView has one non-const pointer for inputs and outputs alike. A view made with writeable
    // false may refer to a read-only array and must not be written through.
    v.data = const_cast<void*>(a.data());
    return v;
}

void SameSize(const ArrayView& a, const char* an, const ArrayView& b, const char* bn) {
    if (a.width != b.width || a.height != b.height)
        throw py::value_error(std::string(an) + " is " + std::to_string(a.width) + " x " + std::to_string(a.height) +
                              " but " + bn + " is " + std::to_string(b.width) + " x " + std::to_string(b.height) +
                              "; the two must be the same size");
}

void CheckOut(const ArrayView& out, const ArrayView& like, bool sameSample) {
    // FromPixels and ColourWithAlpha write samples 0 to 3 of each pixel without looking at the
    // channel count, so anything but 4 has to stop here.
    if (out.channels != 4) throw py::value_error("out: must have 4 channels (RGBA)");
    SameSize(like, "the image", out, "out");
    if (sameSample && out.sample != like.sample)
        throw py::type_error("out: must have the image's own sample type");
}

std::string ForPython(std::string message);

template <class T>
std::optional<T> Parse(tarnwick_engine::Parsed<T> parsed) {
    if (!parsed) throw py::value_error(ForPython(parsed.error));
    return parsed.value;
}

tarnwick_engine::FilterBlock BlockFrom(const py::bytes& bytes) {
    const std::string s = bytes;
    tarnwick_engine::FilterBlock block{};
    if (s.size() != block.size())
        throw py::value_error("a filter settings block has " + std::to_string(block.size()) + " bytes, not " +
                              std::to_string(s.size()));
    std::memcpy(block.data(), s.data(), block.size());
    return block;
}

// The command line's parsers name their options; a Python caller knows the arguments.
std::string ForPython(std::string message) {
    const std::pair<const char*, const char*> words[] = {
        {"--color", "color"}, {"--key", "key"}, {"--threshold", "threshold"}, {"--alpha", "alpha"}, {"--pick", "pick"},
        {"VALUE@FRAME", "{frame: value}"}, {"(tarnwick effect)", "(tarnwick.effect)"}};
    for (const auto& [from, to] : words)
        for (std::size_t at; (at = message.find(from)) != std::string::npos;)
            message.replace(at, std::strlen(from), to);
    return message;
}

struct EffectSceneHandle {
    tarnwick_engine::EffectScene scene;
};

// The settings of a refinement file given as refine_file, read as the command line's
// --refine-file reads it, with its checks and words: a file the call cannot take (for the
// effect, one that sets the filter's key's settings) is the caller's mistake (ValueError), one
// that cannot be read or is no refinement file is the file's (TarnwickError).
void ReadRefineFile(const std::string& path, bool keyRule, tarnwick_refine::RefineSettings* s) {
    std::string error;
    const int rc = tarnwick_engine::ReadRefineFileOption(path, keyRule, s, &error);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"--refine-file", "refine_file"},
                                   {"with --save-refine", "with tarnwick key --save-refine"}})
        if (const std::size_t at = error.find(from); at != std::string::npos) error.replace(at, from.size(), to);
    if (rc == tarnwick_engine::kExitUsage) throw py::value_error(error);
    if (rc != tarnwick_engine::kExitOk) throw TarnwickError(error);
}

// A mask a refinement file names by its file (or frame pattern, for `frame`), read as the
// command line reads it for a frame of width x height.
std::vector<std::uint16_t> MaskFileWeights(const char* name, const tarnwick_refine::MaskSource& source, int width,
                                           int height, long long frame) {
    tarnwick_refine::RefineSettings one;
    (std::string(name) == "garbage" ? one.garbage : one.holdout) = source;
    tarnwick_refine::FrameMasks read;
    std::string error;
    if (!tarnwick_engine::LoadFrameMasks(one, width, height, frame, &read, &error))
        throw TarnwickError("refine_file: " + error.substr(error.rfind("--", 0) == 0 ? 2 : 0));
    return std::string(name) == "garbage" ? read.garbage : read.holdout;
}

// The refinement keywords, as the settings file holds them (built by __init__.py), over the
// settings of `refineFile` when one is given, over refine=True's defaults when `defaults` (the
// order the command line takes --refine, --refine-file and the options in), and the garbage and holdout masks given as arrays
// (a mask file is read into one by __init__.py): their alpha as the weight when they have one,
// otherwise their luminance, as the tool uses a mask file. A mask the refinement file names by
// its file is read for `frame`. None when no stage is on.
std::optional<tarnwick_refine::RefineSettings> RefinementOf(const char* command, const std::string& json,
                                                            const std::optional<py::array>& garbage,
                                                            const std::optional<py::array>& holdout,
                                                            const ArrayView& image,
                                                            tarnwick_refine::FrameMasks* masks,
                                                            const std::optional<std::string>& refineFile = {},
                                                            long long frame = 0, bool defaults = false) {
    const bool keyRule = std::string(command) != "effect";
    tarnwick_refine::RefineSettings s;
    if (defaults) s = tarnwick_refine::RefineDefaults();
    if (refineFile) ReadRefineFile(*refineFile, keyRule, &s);
    if (!json.empty()) {
        std::string why;
        if (!tarnwick_refine::ParseRefineSettings(json, &s, &why))
            throw py::value_error(std::string(command) + ": refinement: " + why);
    }
    const struct {
        const char* name;
        const std::optional<py::array>& array;
        std::optional<tarnwick_refine::MaskSource>& source;
        std::vector<std::uint16_t>& weights;
    } both[] = {{"garbage", garbage, s.garbage, masks->garbage}, {"holdout", holdout, s.holdout, masks->holdout}};
    for (const auto& m : both) {
        if (m.array) {
            const ArrayView v = ViewOf(*m.array, m.name, false);
            if (v.width != image.width || v.height != image.height)
                throw py::value_error(std::string(command) + ": " + m.name + ": the mask is " +
                                      std::to_string(v.width) + " x " + std::to_string(v.height) +
                                      " but the image is " + std::to_string(image.width) + " x " +
                                      std::to_string(image.height) + "; give a mask of the image's size");
            std::vector<BMM_Color_64> px(std::size_t(v.width) * v.height);
            ToPixels(v, px.data());
            m.weights = tarnwick_refine::MaskWeights(px.data(), px.size(), v.channels == 2 || v.channels == 4);
            m.source = tarnwick_refine::MaskSource{std::nullopt, "(array)"};
        } else if (m.source) {
            m.weights = m.source->rect ? tarnwick_refine::RectangleMask(*m.source->rect, image.width, image.height)
                                       : MaskFileWeights(m.name, *m.source, image.width, image.height, frame);
        }
    }
    if (!s.Any()) return std::nullopt;
    return s;
}

// The key colour the pixel at pick's (x, y) gives, as the filter dialog's swatch would show it.
tarnwick_engine::Rgb8 PickedKey(const ArrayView& v, tarnwick_engine::PixelPos at) {
    if (at.x < 0 || at.y < 0 || at.x >= v.width || at.y >= v.height)
        throw py::value_error("pick: " + std::to_string(at.x) + "," + std::to_string(at.y) + " is outside the " +
                              std::to_string(v.width) + " x " + std::to_string(v.height) + " image");
    const BMM_Color_64 p = PixelAt(v, at.x, at.y);
    return tarnwick_engine::Rgb8{p.r >> 8, p.g >> 8, p.b >> 8};
}

std::optional<tarnwick_engine::PixelPos> PickOf(const std::optional<std::pair<int, int>>& pick) {
    if (!pick) return std::nullopt;
    return tarnwick_engine::PixelPos{pick->first, pick->second};
}

// The job is checked and planned before any work: what is wrong is the caller's (ValueError).
void Prepare(const tarnwick_engine::Job& job, tarnwick_engine::PreparedRun* run) {
    if (auto problem = tarnwick_engine::PrepareHeldJob(job, run)) throw py::value_error(ForPython(*problem));
}

// key (no bg) and composite: the job built from the keywords, checked, and run. A block given
// is used as it is; otherwise the filter's Control dialog builds it from config, key and
// threshold, as the command line does.
void RunFilterCall(const LoadedPlugin& p, const std::optional<py::bytes>& blockBytes, const ArrayFramesGiven& arrays,
                   const std::string& refineJson, const std::optional<py::array>& garbage,
                   const std::optional<py::array>& holdout, const std::optional<std::string>& config,
                   const std::optional<std::string>& key, const std::optional<std::string>& threshold,
                   const std::optional<std::pair<int, int>>& pick, const std::optional<std::string>& refineFile,
                   bool refineDefaults) {
    const char* command = arrays.bg ? "composite" : "key";
    std::optional<tarnwick_engine::FilterBlock> given;
    if (blockBytes) given = BlockFrom(*blockBytes);
    tarnwick_engine::FilterKeySettings settings;
    settings.configFile = config;
    if (key) settings.key = Parse(tarnwick_engine::ParseFilterKey("key", *key));
    if (threshold) settings.threshold = Parse(tarnwick_engine::ParseFilterThreshold("threshold", *threshold));
    ArrayRefinement refine;
    if (auto s = RefinementOf(command, refineJson, garbage, holdout, arrays.image, &refine.masks, refineFile, 0,
                              refineDefaults))
        refine.settings = std::make_shared<const tarnwick_refine::RefineSettings>(std::move(*s));
    tarnwick_engine::Job job = FilterJob(arrays, std::move(settings), PickOf(pick), refine);
    tarnwick_engine::PreparedRun run;
    Prepare(job, &run);
    if (run.pick) job.filterKey->key = PickedKey(arrays.image, *run.pick);
    std::string error;
    bool settingsFailed = false;
    {
        // The lock is taken without the interpreter's, and let go before it is taken back.
        py::gil_scoped_release release;
        std::optional<tarnwick_engine::FilterBlock> block = given;
        if (!block) {
            std::lock_guard<std::mutex> lock(g_settings);
            block = tarnwick_engine::BuildFilterBlock(*p.plugin, *job.filterKey, &error);
        }
        settingsFailed = !block;
        if (block) error = RunFilterJob(*p.plugin, *block, arrays, refine, run);
    }
    if (settingsFailed) throw TarnwickError(error);
    if (!error.empty()) throw TarnwickError(std::string(command) + ": " + PluginAdvice(error));
}

}  // namespace

PYBIND11_MODULE(_tarnwick, m) {
    m.doc() = "The Tarnwick plug-in's passes on numpy arrays (use the tarnwick package)";
    py::register_exception<TarnwickError>(m, "TarnwickError", PyExc_RuntimeError);

    py::class_<LoadedPlugin, std::shared_ptr<LoadedPlugin>>(m, "Plugin")
        .def(py::init(&LoadPlugin), py::arg("path") = py::none())
        .def_property_readonly("path", [](const LoadedPlugin& p) { return p.plugin->Path(); })
        .def_property_readonly("description", [](const LoadedPlugin& p) { return p.plugin->Description(); })
        .def_property_readonly("version", [](const LoadedPlugin& p) { return p.plugin->Version(); })
        .def_property_readonly("classes", [](const LoadedPlugin& p) {
            std::vector<std::string> names;
            for (ClassDesc* d : p.plugin->Classes()) names.push_back(d != nullptr ? d->ClassName() : "");
            return names;
        });

    py::class_<EffectSceneHandle, std::shared_ptr<EffectSceneHandle>>(m, "EffectScene")
        .def_property_readonly("text", [](const EffectSceneHandle& s) { return s.scene.text; })
        .def_property_readonly("key", [](const EffectSceneHandle& s) {
            return tarnwick_engine::DescribeEffectKey(s.scene.document);
        });

    m.def("filter_block",
          [](const LoadedPlugin& p, std::optional<std::string> config, std::optional<std::string> key,
             std::optional<std::string> threshold) {
              tarnwick_engine::FilterKeySettings settings;
              settings.configFile = config;
              if (key) settings.key = Parse(tarnwick_engine::ParseFilterKey("key", *key));
              if (threshold) settings.threshold = Parse(tarnwick_engine::ParseFilterThreshold("threshold", *threshold));
              std::string error;
              std::optional<tarnwick_engine::FilterBlock> block;
              {
                  // The lock is taken without the interpreter's, and let go before it is taken back.
                  py::gil_scoped_release release;
                  std::lock_guard<std::mutex> lock(g_settings);
                  block = tarnwick_engine::BuildFilterBlock(*p.plugin, settings, &error);
              }
              if (!block) throw TarnwickError(error);
              return py::bytes(reinterpret_cast<const char*>(block->data()), block->size());
          },
          py::arg("plugin"), py::arg("config"), py::arg("key"), py::arg("threshold"));

    m.def("effect_scene",
          [](const LoadedPlugin& p, std::optional<std::string> sceneFile, std::vector<std::string> color,
             std::vector<std::string> threshold, std::vector<std::string> alpha, bool ignoreBackground, bool invert) {
              std::string error;
              auto values = tarnwick_engine::ParseEffectOptions(color, threshold, alpha, ignoreBackground, invert, &error);
              if (!values) throw py::value_error(ForPython(error));
              std::optional<tarnwick_engine::EffectScene> scene;
              {
                  // The lock is taken without the interpreter's, and let go before it is taken back.
                  py::gil_scoped_release release;
                  std::lock_guard<std::mutex> lock(g_settings);
                  scene = tarnwick_engine::BuildEffectScene(*p.plugin, sceneFile, *values, &error);
              }
              if (!scene) throw TarnwickError(error);
              return std::make_shared<EffectSceneHandle>(EffectSceneHandle{std::move(*scene)});
          },
          py::arg("plugin"), py::arg("scene"), py::arg("color"), py::arg("threshold"), py::arg("alpha"),
          py::arg("ignore_background"), py::arg("invert"));

    m.def("read", &ReadFile, py::arg("path"));

    m.def("write",
          [](const std::string& path, const py::array& image, std::optional<std::string> depth,
             std::optional<std::string> compression) {
              FindFormatModule();
              const ArrayView v = ViewOf(image, "image", false);
              const std::size_t item = v.sample == Sample::U8 ? 1 : v.sample == Sample::U16 ? 2 : 4;
              if (v.strides[2] != static_cast<std::ptrdiff_t>(item) && v.channels > 1)
                  throw py::value_error("image: its samples must lie side by side in each pixel");
              WriteRequest r;
              r.path = path;
              r.width = v.width;
              r.height = v.height;
              r.channels = v.channels;
              r.type = v.sample == Sample::U8    ? imageio::SampleType::U8
                       : v.sample == Sample::U16 ? imageio::SampleType::U16
                                                 : imageio::SampleType::Float;
              r.depth = depth;
              r.compression = compression;
              r.data = v.data;
              r.pixelStride = v.strides[1];
              r.rowStride = v.strides[0];
              std::string error;
              bool usage = false, ok;
              {
                  py::gil_scoped_release release;
                  ok = WriteArray(r, &error, &usage);
              }
              if (!ok) {
                  if (usage) throw py::value_error(error);
                  throw TarnwickError(error);
              }
          },
          py::arg("path"), py::arg("image"), py::arg("depth"), py::arg("compression"));

    m.def("key",
          [](const LoadedPlugin& p, const std::optional<py::bytes>& block, const py::array& image, const py::array& out,
             const std::string& refine, const std::optional<py::array>& garbage,
             const std::optional<py::array>& holdout, const std::optional<std::string>& config,
             const std::optional<std::string>& key, const std::optional<std::string>& threshold,
             const std::optional<std::pair<int, int>>& pick, const std::optional<std::string>& refineFile,
             bool refineDefaults) {
              const ArrayView in = ViewOf(image, "image", false), o = ViewOf(out, "out", true);
              CheckOut(o, in, true);
              RunFilterCall(p, block, {in, std::nullopt, o}, refine, garbage, holdout, config, key, threshold, pick,
                            refineFile, refineDefaults);
          },
          py::arg("plugin"), py::arg("block"), py::arg("image"), py::arg("out"), py::arg("refine") = "",
          py::arg("garbage") = py::none(), py::arg("holdout") = py::none(), py::arg("config") = py::none(),
          py::arg("key") = py::none(), py::arg("threshold") = py::none(), py::arg("pick") = py::none(),
          py::arg("refine_file") = py::none(), py::arg("refine_defaults") = false);

    m.def("composite",
          [](const LoadedPlugin& p, const std::optional<py::bytes>& block, const py::array& fgArray,
             const py::array& bgArray, const py::array& out, const std::string& refine,
             const std::optional<py::array>& garbage, const std::optional<py::array>& holdout,
             const std::optional<std::string>& config, const std::optional<std::string>& key,
             const std::optional<std::string>& threshold, const std::optional<std::pair<int, int>>& pick,
             const std::optional<std::string>& refineFile, bool refineDefaults) {
              const ArrayView fg = ViewOf(fgArray, "fg", false), bg = ViewOf(bgArray, "bg", false),
                              o = ViewOf(out, "out", true);
              SameSize(fg, "fg", bg, "bg");
              CheckOut(o, bg, false);
              RunFilterCall(p, block, {fg, bg, o}, refine, garbage, holdout, config, key, threshold, pick,
                            refineFile, refineDefaults);
          },
          py::arg("plugin"), py::arg("block"), py::arg("fg"), py::arg("bg"), py::arg("out"), py::arg("refine") = "",
          py::arg("garbage") = py::none(), py::arg("holdout") = py::none(), py::arg("config") = py::none(),
          py::arg("key") = py::none(), py::arg("threshold") = py::none(), py::arg("pick") = py::none(),
          py::arg("refine_file") = py::none(), py::arg("refine_defaults") = false);

    m.def("effect",
          [](const LoadedPlugin& p, const py::array& image, const py::array& out, std::optional<std::string> sceneFile,
             std::vector<std::string> color, std::vector<std::string> threshold, std::vector<std::string> alpha,
             bool ignoreBackground, bool invert, long long frame, const std::optional<std::pair<int, int>>& pick,
             const std::string& refineJson, const std::optional<py::array>& garbage,
             const std::optional<py::array>& holdout, const std::optional<std::string>& refineFile) {
              const ArrayView in = ViewOf(image, "image", false), o = ViewOf(out, "out", true);
              CheckOut(o, in, true);
              std::string error;
              auto values = tarnwick_engine::ParseEffectOptions(color, threshold, alpha, ignoreBackground, invert, &error);
              if (!values) throw py::value_error(ForPython(error));
              Parse(tarnwick_engine::ParseInteger("frame", std::to_string(frame), 0, tarnwick_engine::kMaxFrame));
              const ArrayFramesGiven arrays{in, std::nullopt, o};
              // Despill, cleanup and the mattes on the matte the pass made (the package refuses
              // the filter's key's keywords before this).
              ArrayRefinement refine;
              if (auto s = RefinementOf("effect", refineJson, garbage, holdout, in, &refine.masks, refineFile, frame))
                  refine.settings = std::make_shared<const tarnwick_refine::RefineSettings>(std::move(*s));
              tarnwick_engine::Job job = EffectJob(arrays, std::move(*values), frame, PickOf(pick), refine);
              tarnwick_engine::PreparedRun run;
              Prepare(job, &run);
              tarnwick_engine::EffectOptionValues& chosen = *job.effectKey;
              if (run.pick) {
                  const tarnwick_engine::Rgb8 k = PickedKey(in, *run.pick);
                  chosen.color.plain = tarnwick_engine::RgbUnit{tarnwick_engine::UnitForByte(k[0]),
                                                                tarnwick_engine::UnitForByte(k[1]),
                                                                tarnwick_engine::UnitForByte(k[2])};
              }
              bool settingsFailed = false;
              {
                  // The lock is taken without the interpreter's, and let go before it is taken back.
                  py::gil_scoped_release release;
                  std::optional<tarnwick_engine::EffectScene> scene;
                  {
                      std::lock_guard<std::mutex> lock(g_settings);
                      scene = tarnwick_engine::BuildEffectScene(*p.plugin, sceneFile, chosen, &error);
                  }
                  settingsFailed = !scene;
                  if (scene) error = RunEffectJob(*p.plugin, scene->document, arrays, refine, run);
              }
              if (settingsFailed) throw TarnwickError(error);
              if (!error.empty()) throw TarnwickError("effect: " + PluginAdvice(error));
          },
          py::arg("plugin"), py::arg("image"), py::arg("out"), py::arg("scene"), py::arg("color"),
          py::arg("threshold"), py::arg("alpha"), py::arg("ignore_background"), py::arg("invert"),
          py::arg("frame"), py::arg("pick"), py::arg("refine") = "", py::arg("garbage") = py::none(),
          py::arg("holdout") = py::none(), py::arg("refine_file") = py::none());
}
