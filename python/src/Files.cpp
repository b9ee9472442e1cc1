#include "Files.h"

#include "notation/Notation.h"

namespace tarnwick_python {

std::unique_ptr<imageio::ImageReader> OpenForArray(const std::string& path, FileShape* shape, std::string* error) {
    auto reader = imageio::OpenImage(path, error);
    if (!reader) return nullptr;
    const imageio::ImageInfo& info = reader->Info();
    shape->width = info.width;
    shape->height = info.height;
    // Half files are delivered as 32-bit float, so the array side needs no half type.
    shape->type = imageio::IsFloat(info.type) ? imageio::SampleType::Float : info.type;
    shape->channels.clear();
    // The colour channels are the first ones that are not the alpha: three of them (RGB), or one
    // (grey) when the file has fewer.
    std::vector<int> colour;
    for (int c = 0; c < info.channels; ++c)
        if (c != info.alphaChannel) colour.push_back(c);
    // With two colour channels only the first is kept, as grey; beyond three, the rest are
    // dropped. Alpha is appended last wherever the file stores it: four channels with alpha at 0
    // give {1, 2, 3, 0}.
    if (colour.size() >= 3) shape->channels = {colour[0], colour[1], colour[2]};
    else if (!colour.empty()) shape->channels = {colour[0]};
    if (info.alphaChannel >= 0) shape->channels.push_back(info.alphaChannel);
    if (shape->channels.empty()) {
        *error = path + ": the file has no channels to read";
        return nullptr;
    }
    return reader;
}

bool ReadAll(imageio::ImageReader& reader, const FileShape& shape, void* into, std::string* error) {
    // Widened before multiplying, so large rows do not overflow int. Three channels of two bytes
    // at width 100 give a pixel stride of 6 and a row stride of 600.
    const std::ptrdiff_t pixel = std::ptrdiff_t(shape.channels.size()) * std::ptrdiff_t(imageio::SampleBytes(shape.type));
    const imageio::RowLayout layout{shape.type, shape.channels, pixel, pixel * shape.width};
    // An image without rows succeeds without asking the reader for anything.
    if (shape.height > 0 && !reader.ReadRows(0, shape.height, into, layout)) {
        *error = reader.Error();
        return false;
    }
    return true;
}

bool WriteArray(const WriteRequest& r, std::string* error, bool* usage) {
    *usage = true;
    auto format = imageio::FindWriter(r.path, error);
    if (!format) return false;
    imageio::SampleType type = r.type;
    if (r.depth) {
        auto d = tarnwick_engine::ParseDepth("depth", *r.depth);
        if (!d) {
            *error = d.error;
            return false;
        }
        const tarnwick_engine::Depth depths[] = {tarnwick_engine::Depth::U8, tarnwick_engine::Depth::U16, tarnwick_engine::Depth::Half,
                                              tarnwick_engine::Depth::Float};
        const imageio::SampleType types[] = {imageio::SampleType::U8, imageio::SampleType::U16, imageio::SampleType::Half,
                                             imageio::SampleType::Float};
        for (int i = 0; i < 4; ++i)
            if (*d.value == depths[i]) type = types[i];
    } else if (!format->Stores(type)) {
        // Without a depth asked for, the deepest the format stores that is not deeper than the samples.
        for (auto t : format->types)
            if (static_cast<int>(t) <= static_cast<int>(r.type)) type = t;
    }
    if (!format->Stores(type)) {
        std::string stores;
        for (auto t : format->types) stores += (stores.empty() ? "" : ", ") + std::string(imageio::SampleTypeName(t));
        *error = r.path + ": " + format->title + " files store " + stores + " samples, not " +
                 imageio::SampleTypeName(type) + "; give depth= one of those, or another format";
        return false;
    }
    const bool alpha = r.channels == 2 || r.channels == 4;
    if (alpha && !format->storesAlpha) {
        *error = r.path + ": " + format->title +
                 " files store no alpha; write the colour alone (image[..., :3]) or choose a format that keeps it";
        return false;
    }
    imageio::WriteSpec spec;
    spec.format = format->name;
    spec.width = r.width;
    spec.height = r.height;
    spec.type = type;
    spec.channelNames = r.channels >= 3 ? std::vector<std::string>{"R", "G", "B"} : std::vector<std::string>{"Y"};
    if (alpha) {
        spec.channelNames.push_back("A");
        spec.alphaChannel = static_cast<int>(spec.channelNames.size()) - 1;
    }
    if (r.compression) {
        auto c = tarnwick_engine::ParseCompression("compression", *r.compression);
        if (!c) {
            *error = c.error;
            return false;
        }
        spec.compression = c.value->name;
        spec.level = c.value->level;
    }
    if (!imageio::CheckCompression(*format, spec.compression, spec.level, error)) {
        *error = "compression \"" + r.compression.value_or("") + "\": " + *error;
        return false;
    }
    spec.metadata.Set("Software", std::string("tarnwick ") + TARNWICK_VERSION);
    *usage = false;
    auto writer = imageio::CreateImage(imageio::Target(r.path), spec, error);
    if (!writer) return false;
    std::vector<int> channels(static_cast<std::size_t>(r.channels));
    for (int c = 0; c < r.channels; ++c) channels[std::size_t(c)] = c;
    const imageio::RowLayout layout{r.type, channels, r.pixelStride, r.rowStride};
    if ((r.height > 0 && !writer->WriteRows(0, r.height, r.data, layout)) || !writer->Finish()) {
        *error = writer->Error();
        return false;
    }
    return true;
}

}  // namespace tarnwick_python
