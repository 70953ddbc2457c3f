// Feeds damaged packs to the pack reader and the file access layer: OpenPacks, every lookup and
// read (unpacking and block repair included), the media search, and the tools' pack reader.
//
// The first input byte chooses the mode: bit 0 embeds the pack in a bundled executable
// (appended mode); bit 1 takes the rest of the input as the whole pack. Otherwise the rest is
// read as patches (2-byte little-endian offset, 1 byte XORed in) to a valid pack, so the
// fuzzer reaches deep into well-formed tables even without a corpus.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error_report.hpp"
#include "formats/appended_block.hpp"
#include "formats/exe_trailer.hpp"
#include "formats/pack_writer.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "resources/file_access.hpp"

namespace {

using namespace kesto;

std::vector<uint8_t> TemplatePack()
{
    std::vector<uint8_t> noise(3000);
    uint32_t seed = 1;
    for (auto& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    std::vector<uint8_t> text;
    for (int i = 0; i < 400; ++i) {
        text.push_back(static_cast<uint8_t>('a' + i % 7));
    }
    // The noise does not shrink and is stored as it is; the text is compressed.
    const std::vector<formats::PackSource> sources = {
        { "ktbin\\ktcfg.kbn", text },
        { "bg\\a.png", noise },
        { "bg\\b.bmp", text },
        { "empty.txt", {} },
    };
    std::vector<uint8_t> pack;
    std::string error;
    formats::BuildPack(sources, {}, pack, error);
    return pack;
}

struct Workspace {
    std::string folder;
    std::string engine;
    std::vector<uint8_t> pack = TemplatePack();

    Workspace()
    {
        folder = (std::filesystem::temp_directory_path() / ("kesto-fuzz-pack-" + std::to_string(::getpid())))
                     .string();
        platform::MakeFolders(folder);
        engine = folder + "/engine";
        const std::string bytes(4096, 'E');
        platform::WriteWholeFile(engine, bytes.data(), bytes.size());
        formats::StampExecutableSize(engine);
    }
    ~Workspace()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Workspace workspace;
    if (size < 1) {
        return 0;
    }
    const uint8_t mode = data[0];
    std::vector<uint8_t> pack;
    if (mode & 2) {
        pack.assign(data + 1, data + size);
    } else {
        pack = workspace.pack;
        for (size_t i = 1; i + 3 <= size; i += 3) {
            const size_t offset = data[i] | (data[i + 1] << 8);
            if (offset < pack.size()) {
                pack[offset] ^= data[i + 2];
            }
        }
    }
    const std::string game = workspace.folder + "/game";
    std::filesystem::remove_all(game);
    platform::MakeFolders(game);
    const std::string packPath = workspace.folder + "/input.kpf";
    platform::WriteWholeFile(packPath, pack.data(), pack.size());

    base::ReportState report;
    resources::ResourceStore store;
    store.report = &report;
    store.gameFolder = game;
    uint64_t base = 0;
    std::string toolPath = packPath;
    if (mode & 1) {
        std::string error;
        const std::string bundle = game + "/play";
        if (!formats::BundleGame(workspace.engine, packPath, bundle, false, error)) {
            return 0;
        }
        formats::AppendedBlock block;
        formats::ReadAppendedBlock(bundle, block);
        store.appendedMode = block.appendedMode;
        store.executablePath = bundle;
        store.appendedBlockOffset = block.blockOffset;
        store.appendedPackOffset = block.packOffset;
        base = static_cast<uint64_t>(block.blockOffset) + block.packOffset;
        toolPath = bundle;
    } else {
        platform::WriteWholeFile(game + "/data.kpf", pack.data(), pack.size());
    }

    resources::PackContents contents;
    std::string error;
    const bool readable = resources::ReadPackContents(toolPath, base, contents, error);
    if (resources::OpenPacks(store) == 0) {
        std::vector<std::string> names = { "ktbin\\ktcfg.kbn", "bg\\a.png", "empty.txt", "missing.txt" };
        if (readable) {
            for (const auto& entry : contents.entries) {
                std::string name = entry.name;
                platform::FoldFileName(name);
                names.push_back(name);
            }
        }
        for (const auto& name : names) {
            resources::ResourceData record;
            resources::ReadResourceFile(store, record, name, true, true);
        }
        resources::ResourceData record;
        std::string found;
        if (resources::FindMediaFile(store, record, found, "bg/a", resources::kMediaImage) == 0) {
            resources::ReadResourceFile(store, record, found, true, false);
        }
    }
    if (readable) {
        platform::File file;
        if (file.Open(toolPath, platform::File::Mode::Read)) {
            for (const auto& entry : contents.entries) {
                std::vector<uint8_t> bytes;
                resources::EntryReadInfo info;
                resources::ReadPackEntry(file, base, contents.length, entry.CompressionBytePosition(), bytes,
                    info, entry.name, {});
            }
        }
    }
    return 0;
}
