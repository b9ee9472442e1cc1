// Standard input and output as image files. "-" as an input or output (or "png:-", naming the
// format; else --format, or for an input the stream's first bytes) stands for one image on the
// stream. Standard input is read whole into a private temporary file before the run; an output
// to standard output is written to a private temporary file and copied to standard output once
// the run has written it. Both live in a folder of their own that goes with this object.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick_engine {

class StandardStreams {
public:
    StandardStreams() = default;
    ~StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    // Whether the text names a stream: "-" or "FORMAT:-".
    static bool IsStream(const std::string& text);
    // "standard input" or "standard output" for the temporary file that stands for that stream
    // (while the object that made it lives), else empty: messages name the stream, not the
    // private file.
    static std::string StreamOf(const std::string& path);
    // `text` with the temporary files of the streams named as the streams.
    static std::string Shown(std::string text);

    // Replaces each stream among the inputs (label, text) and the outputs by a temporary file.
    // `format` is --format; `sequence` says the run has several frames, which one output stream
    // cannot take (an input stream is a still for every frame). Answers kExitOk, or kExitUsage /
    // kExitFailed with *error (an option that cannot take a stream, a terminal where a stream
    // was meant, an unreadable standard input).
    int Resolve(std::vector<std::pair<std::string, std::string>>& inputs, std::string& output,
                std::optional<std::string>& matte, std::optional<std::string>& preview,
                const std::optional<std::string>& format, bool sequence, std::string* error);

    bool WritesStandardOutput() const { return !stdoutFile_.empty(); }
    // Copies the finished output to standard output. False with *error.
    bool Deliver(std::string* error);

private:
    bool MakeFolder(std::string* error);

    std::string folder_;
    std::string stdoutFile_;
};

}  // namespace tarnwick_engine
