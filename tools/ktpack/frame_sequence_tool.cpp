/*
 * Builds a frame sequence file from a folder of JPEG pictures. It parses the options, lists the
 * folder and sorts the colour pictures. It pairs each one with a same-named alpha picture, matched
 * without regard to case. It checks that either every frame or none has alpha, then writes the
 * bytes from BuildFrameSequence. Usage errors return 2 and any read, match or write failure
 * returns 1.
 */
#include "ktpack/frame_sequence_tool.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>

#include "formats/frame_sequence.hpp"
#include "platform/files.hpp"

namespace kesto::tools {
namespace {

constexpr char kUsage[] = "usage: ktpack frames OUT.kfs DIR [--values=A,B,C]\n";
// Kept in lower case because EndsWith and the alpha map compare against lower-cased names.
constexpr std::string_view kAlphaSuffix = "_alpha.jpg";

// Lower-cases only the text side, so the suffix must already be lower case: "PIC_ALPHA.JPG" ends
// with "_alpha.jpg".
bool EndsWith(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size()) {
        return false;
    }
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

std::string Lower(std::string text)
{
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

// Takes exactly three decimal numbers: "1,2,3" passes; "1,2" fails for the missing second comma;
// "1,2,3,4" fails because text is left over.
bool ParseValues(std::string_view text, std::array<int32_t, 3>& values)
{
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',');
        const std::string part(text.substr(0, comma));
        char* end = nullptr;
        const long value = std::strtol(part.c_str(), &end, 10);
        // An empty part such as the middle one of "1,,3" fails, as does a part with trailing
        // characters like "2x".
        if (part.empty() || *end != '\0') {
            return false;
        }
        values[static_cast<size_t>(i)] = static_cast<int32_t>(value);
        if (i < 2 && comma == std::string_view::npos) {
            return false;
        }
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    }
    return text.empty();
}

} // namespace

int RunFrameSequenceTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> positional;
    std::array<int32_t, 3> values {};
    for (const auto& argument : arguments) {
        // A prefix test; 9 is the length of "--values=". A later --values replaces an earlier one,
        // and without any the three values stay zero.
        if (argument.rfind("--values=", 0) == 0) {
            if (!ParseValues(std::string_view(argument).substr(9), values)) {
                err << "ktpack: --values takes three whole numbers separated by commas\n" << kUsage;
                return 2;
            }
        } else if (argument.rfind("--", 0) == 0) {
            err << "ktpack: unknown option " << argument << "\n" << kUsage;
            return 2;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) {
        err << kUsage;
        return 2;
    }
    const std::string& output = positional[0];
    const std::string& folder = positional[1];
    std::vector<platform::DirectoryEntry> entries;
    if (!platform::ListFolder(folder, entries)) {
        err << "ktpack: cannot read the folder " << folder << "\n";
        return 1;
    }
    std::vector<std::string> names;
    // Alpha pictures by their lower-cased names: folders copied from elsewhere keep any capitals.
    std::map<std::string, std::string> alphaNames;
    for (const auto& entry : entries) {
        // Alpha pictures also end in ".jpg", which is why the colour test below excludes them.
        if (!entry.isFolder && EndsWith(entry.name, kAlphaSuffix)) {
            alphaNames[Lower(entry.name)] = entry.name;
        }
        if (!entry.isFolder && EndsWith(entry.name, ".jpg") && !EndsWith(entry.name, kAlphaSuffix)) {
            names.push_back(entry.name);
        }
    }
    // Byte order, not numeric order: "frame10.jpg" comes before "frame2.jpg".
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        err << "ktpack: no .jpg pictures in " << folder << "\n";
        return 1;
    }
    std::vector<formats::FrameSequenceSource> frames;
    size_t withAlpha = 0;
    for (const auto& name : names) {
        formats::FrameSequenceSource frame;
        if (!platform::ReadWholeFile(platform::JoinHostPath(folder, name), frame.colour)) {
            err << "ktpack: cannot read " << name << "\n";
            return 1;
        }
        // Drops the last four characters (".jpg" in any case) and looks up the lower-cased alpha
        // name: "Walk01.JPG" finds "WALK01_alpha.jpg".
        const auto alpha
            = alphaNames.find(Lower(name.substr(0, name.size() - 4) + std::string(kAlphaSuffix)));
        if (alpha != alphaNames.end()) {
            const std::string& alphaName = alpha->second;
            const std::string alphaPath = platform::JoinHostPath(folder, alphaName);
            // An empty alpha file counts as unreadable.
            if (!platform::ReadWholeFile(alphaPath, frame.alpha) || frame.alpha.empty()) {
                err << "ktpack: cannot read " << alphaName << "\n";
                return 1;
            }
            ++withAlpha;
        }
        frames.push_back(std::move(frame));
    }
    // A mix such as 3 of 5 frames with alpha is refused.
    if (withAlpha != 0 && withAlpha != frames.size()) {
        err << "ktpack: " << withAlpha << " of " << frames.size()
            << " frames have an alpha picture; the file's one alpha flag needs all or none\n";
        return 1;
    }
    const std::vector<uint8_t> bytes = formats::BuildFrameSequence(frames, values);
    if (!platform::WriteWholeFile(output, bytes.data(), bytes.size())) {
        err << "ktpack: cannot write " << output << "\n";
        return 1;
    }
    out << "ktpack: " << frames.size() << " frames" << (withAlpha ? " with alpha" : "") << " into " << output
        << " (" << bytes.size() << " bytes)\n";
    return 0;
}

} // namespace kesto::tools
