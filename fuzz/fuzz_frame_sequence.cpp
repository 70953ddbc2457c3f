// Feeds arbitrary bytes to the frame sequence reader (header, tables, unscrambling) and decodes
// the first and last frames into a layer, as FrameSequence does.
#include <cstdint>
#include <vector>

#include "base/error_report.hpp"
#include "formats/frame_sequence.hpp"
#include "graphics/frame_sequence.hpp"
#include "resources/file_access.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kesto;
    static base::ReportState report;
    static resources::ResourceStore resources;
    std::vector<uint8_t> file(data, data + size);
    formats::FrameSequenceHeader header;
    std::vector<formats::FrameSequenceFrame> frames;
    if (!formats::OpenFrameSequence(file, header, frames) || frames.empty()) {
        return 0;
    }
    graphics::LayerImage layer { 1, 1, false, {} };
    for (size_t index : { size_t { 0 }, frames.size() - 1 }) {
        const formats::FrameSequenceFrame& frame = frames[index];
        const std::span<const uint8_t> bytes(file);
        graphics::DecodeSequenceFrame(report, resources, layer,
            bytes.subspan(frame.offset, frame.colourLength),
            bytes.subspan(static_cast<size_t>(frame.offset) + frame.colourLength, frame.alphaLength),
            header.alphaFlag == 1, [] {});
    }
    report.history.clear();
    report.stopFlag = 0;
    return 0;
}
