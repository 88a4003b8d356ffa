// Writes the hostile files the readers must refuse cheaply into a folder, to measure what refusing
// them costs a whole process (build/bench/process_time or /usr/bin/time -v around splat-convert and
// the viewer):
//
//   build/bench/make_hostile_files DIR
//
// Each file is tiny on disk and huge once decoded, parsed or read (the large ones are sparse):
//   count.sog      9 KiB: five one-colour 7072 x 7072 images, meta.json count 50,013,184
//   images.sog     17 KiB: five one-colour 16383 x 16383 images, count 134,201,344
//   garbage.sog    17 KiB: five images whose headers say 16383 x 16383 over 2 KiB of noise each
//   zero.sog       a valid 16-splat archive whose meta.json says count 0
//   deep.sog       about 500 KiB: a deflated meta.json of 26 million '[' (within the inflation ratio)
//   deep-keys.sog  about 130 KiB: the same of 5 million '{"a":', nesting objects
//   huge.spz       3 GiB, its first bytes zeros
//   huge.ksplat    3 GiB, its first bytes zeros
//   huge.ply       3 GiB, its first bytes "garbage"
//   noend.sog      2 GB, a ZIP local header and no end record
//   runs-on.ply    2 GB, a PLY header whose fourth line is already unsupported and which never ends
//   runs-on.compressed.ply  the same in the compressed layout's first lines
//   broken.spz     2 GB, a gzip header naming compression method 9
//   unknown.xyz    2 GB of zeros under an extension no reader has
//   noextension    2 GB of zeros under a name without extension
//   3m.ply         708 MB, a valid header of 3,000,000 degree-3 splats (zeros): more than a 128 MiB
//                  storage binding takes
//   fifo.ply       a FIFO nobody writes to
//   config.json    16 MiB of '[' (for the viewer's settings folder)
//   comments.ply   a valid PLY with 1,500 comment lines in its header (over 64 KiB)
//   properties.ply a valid PLY with 6,017 properties (a header over 64 KiB)
// (both with line lengths such that byte 65,536 falls into the start of a line)
//   crlf.ply       a valid PLY whose header lines end in CRLF
// The images' padding makes each as large as libwebp's own coding of the picture would be, so that
// each image stays within what its bytes can code.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "formats/format_registry.h"
#include "formats/zip_archive.h"
#include "tests/formats/zip_test_archives.h"
#include "tests/support/crafted_webp.h"
#include "tests/support/test_clouds.h"

namespace
{

namespace fs = std::filesystem;

bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

// A sparse file of `bytes` bytes that starts with `start`.
bool writeSparseFile(const fs::path& path, const std::string& start, uintmax_t bytes)
{
    if (!writeFile(path, std::vector<uint8_t>(start.begin(), start.end())))
        return false;
    std::error_code ec;
    fs::resize_file(path, bytes, ec);
    return !ec;
}

// A degree-0 SOG archive of `count` splats whose five images are all `image`.
std::vector<uint8_t> sogArchive(int64_t count, const std::vector<uint8_t>& image)
{
    nlohmann::json meta = {{"version", 2}, {"count", count}, {"antialias", false}};
    meta["means"] = {
        {"mins", {-1.0, -1.0, -1.0}}, {"maxs", {1.0, 1.0, 1.0}}, {"files", {"means_l.webp", "means_u.webp"}}};
    std::vector<double> codebook(256);
    for (size_t i = 0; i < codebook.size(); ++i)
        codebook[i] = -4.0 + 0.03125 * double(i);
    meta["scales"] = {{"codebook", codebook}, {"files", {"scales.webp"}}};
    meta["quats"] = {{"files", {"quats.webp"}}};
    meta["sh0"] = {{"codebook", codebook}, {"files", {"sh0.webp"}}};
    tes::ZipArchiveWriter zip;
    bool added = true;
    for (const char* name : {"means_l.webp", "means_u.webp", "quats.webp", "scales.webp", "sh0.webp"})
        added = added && zip.addStoredEntry(name, image);
    const std::string text = meta.dump();
    added = added && zip.addStoredEntry("meta.json", std::vector<uint8_t>(text.begin(), text.end()));
    std::optional<std::vector<uint8_t>> archive = zip.finish();
    return added && archive ? std::move(*archive) : std::vector<uint8_t>();
}

struct NamedBytes
{
    std::string name;
    std::vector<uint8_t> bytes;
};

// The entries of an archive the SOG writer wrote for 16 splats, in their order; none when it fails.
std::vector<NamedBytes> writtenSogEntries()
{
    const tes::FormatRegistry registry;
    const tes::WriteResult written = registry.findWriter("sog")->write(vexa::test::makeTestCloud(16, 0, 3), {});
    if (!written.ok())
        return {};
    tes::ZipArchiveReader reader(written.bytes->data(), written.bytes->size());
    if (!reader.open())
        return {};
    std::vector<NamedBytes> entries;
    for (const tes::ZipArchiveReader::Entry& entry : reader.entryList())
        entries.push_back({entry.name, reader.extract(entry)});
    return entries;
}

// A written 16-splat archive with meta.json's count set to 0.
std::vector<uint8_t> zeroCountArchive()
{
    const std::vector<NamedBytes> entries = writtenSogEntries();
    tes::ZipArchiveWriter zip;
    for (NamedBytes entry : entries)
    {
        if (entry.name == "meta.json")
        {
            nlohmann::json meta = nlohmann::json::parse(entry.bytes.begin(), entry.bytes.end(), nullptr, false);
            meta["count"] = 0;
            const std::string text = meta.dump();
            entry.bytes.assign(text.begin(), text.end());
        }
        if (!zip.addStoredEntry(entry.name, entry.bytes))
            return {};
    }
    return entries.empty() ? std::vector<uint8_t>() : zip.finish().value_or(std::vector<uint8_t>());
}

// A written 16-splat archive whose meta.json is `unit` repeated `repeats` times, deflated. A blank now
// and then keeps the text just compressible enough to stay within the inflation ratio, so the
// archive is small and its meta.json is tens of megabytes of nesting.
std::vector<uint8_t> deepMetaArchive(const std::string& unit, size_t repeats)
{
    const std::vector<NamedBytes> written = writtenSogEntries();
    if (written.empty())
        return {};
    std::mt19937 random(7);
    std::string meta;
    meta.reserve(unit.size() * repeats * 102 / 100);
    for (size_t i = 0; i < repeats; ++i)
    {
        meta += unit;
        if (random() % 96 == 0)
            meta += " \t\n\r"[random() % 4];
    }
    std::vector<vexa::test::RawZipEntry> entries;
    for (const NamedBytes& entry : written)
        entries.push_back(entry.name == "meta.json"
                              ? vexa::test::deflatedZipEntry(entry.name, std::vector<uint8_t>(meta.begin(), meta.end()))
                              : vexa::test::storedZipEntry(entry.name, entry.bytes));
    return vexa::test::buildZipArchive(entries);
}

// A degree-3 PLY header of `count` splats (59 float properties), records of zeros up to its size.
std::string plyHeader(size_t count)
{
    std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(count) + "\n";
    for (const char* name : {"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2", "opacity", "scale_0", "scale_1", "scale_2",
                             "rot_0", "rot_1", "rot_2", "rot_3"})
        header += std::string("property float ") + name + "\n";
    for (int i = 0; i < 45; ++i)
        header += "property float f_rest_" + std::to_string(i) + "\n";
    return header + "end_header\n";
}

// Lines of `lineBytes` bytes each (text, padding, '\n'), the first padded further so that byte 65,536
// of the file, which starts `at` bytes before them, falls three bytes into one of them: a reader that
// takes the first 64 KiB for the whole header then parses the start of a line as a whole line.
std::string linesCutAt64KiB(size_t count, size_t lineBytes, size_t at, const std::string& text)
{
    constexpr size_t kCut = size_t(64) << 10;
    const size_t firstExtra = (kCut - 3 - at) % lineBytes;
    std::string lines;
    for (size_t i = 0; i < count; ++i)
    {
        std::string line = text + std::to_string(100000 + i);
        line.resize(lineBytes - 1 + (i == 0 ? firstExtra : 0), 'x');
        lines += line + "\n";
    }
    return lines;
}

std::vector<uint8_t> longHeaderPly(size_t comments, size_t extraProperties, bool crlf)
{
    const tes::SplatCloud cloud = vexa::test::makeTestCloud(1000, 0, 5);
    const tes::WriteResult written = tes::FormatRegistry().findWriter("ply")->write(cloud, {});
    const std::string text(written.bytes->begin(), written.bytes->end());
    const size_t headerEnd = text.find("end_header\n") + 11;
    const size_t formatEnd = text.find('\n', text.find("format ")) + 1;
    std::string header = text.substr(0, formatEnd);
    header += linesCutAt64KiB(comments, 48, header.size(), "comment provenance note ");
    header += text.substr(formatEnd, headerEnd - 11 - formatEnd);
    header += linesCutAt64KiB(extraProperties, 32, header.size(), "property float extra_");
    header += "end_header\n";
    if (crlf)
    {
        std::string withCr;
        for (char c : header)
            withCr += c == '\n' ? std::string("\r\n") : std::string(1, c);
        header = std::move(withCr);
    }
    std::vector<uint8_t> bytes(header.begin(), header.end());
    const size_t recordBytes = (written.bytes->size() - headerEnd) / 1000;
    for (size_t i = 0; i < 1000; ++i)
    {
        const auto record = written.bytes->begin() + std::ptrdiff_t(headerEnd + i * recordBytes);
        bytes.insert(bytes.end(), record, record + std::ptrdiff_t(recordBytes));
        bytes.resize(bytes.size() + extraProperties * 4, 0); // the extra floats, all zero
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_hostile_files DIR\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code ec;
    fs::create_directories(folder, ec);
    constexpr uintmax_t kThreeGiB = uintmax_t(3) << 30;
    constexpr uintmax_t kTwoGB = 2000000000; // below the 2 GiB a .spz file may have
    const std::string threeMillion = plyHeader(3000000);
    // libwebp codes a one-colour 7072 x 7072 picture in about 1.3 KiB, a 16383 x 16383 one in 2.6 KiB
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"count.sog", sogArchive(int64_t(7072) * 7072, vexa::test::oneColourWebp(7072, 7072, 1300))},
        {"images.sog", sogArchive(int64_t(16383) * 16383 / 2, vexa::test::oneColourWebp(16383, 16383, 2700))},
        {"garbage.sog", sogArchive(int64_t(16383) * 16383 / 2, vexa::test::undecodableWebp(16383, 16383, 2048))},
        {"zero.sog", zeroCountArchive()},
        {"comments.ply", longHeaderPly(1500, 0, false)},
        {"properties.ply", longHeaderPly(0, 6017 - 17, false)},
        {"crlf.ply", longHeaderPly(0, 0, true)},
        {"deep.sog", deepMetaArchive("[", size_t(25) << 20)},
        {"deep-keys.sog", deepMetaArchive("{\"a\":", size_t(5) << 20)},
        {"config.json", std::vector<uint8_t>(size_t(16) << 20, '[')},
    };
    for (const auto& file : files)
    {
        if (file.bytes.empty() || !writeFile(folder / file.name, file.bytes))
        {
            std::fprintf(stderr, "make_hostile_files: cannot write %s\n", file.name);
            return 1;
        }
        std::printf("%-15s %10zu bytes\n", file.name, file.bytes.size());
    }
    const struct
    {
        const char* name;
        const char* start;
        uintmax_t bytes;
    } sparse[] = {
        {"huge.spz", "", kThreeGiB},
        {"huge.ksplat", "", kThreeGiB},
        {"huge.ply", "garbage", kThreeGiB},
        {"noend.sog", "PK\x03\x04", kTwoGB},
        {"runs-on.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 5\nproperty double x\n", kTwoGB},
        {"runs-on.compressed.ply",
         "ply\nformat binary_little_endian 1.0\nelement chunk 1\nproperty float min_x\nproperty int bad\n", kTwoGB},
        {"broken.spz", "\x1f\x8b\x09", kTwoGB},
        {"unknown.xyz", "", kTwoGB},
        {"noextension", "", kTwoGB},
        {"3m.ply", threeMillion.c_str(), threeMillion.size() + uintmax_t(3000000) * 59 * 4},
    };
    for (const auto& file : sparse)
    {
        if (!writeSparseFile(folder / file.name, file.start, file.bytes))
        {
            std::fprintf(stderr, "make_hostile_files: cannot write %s\n", file.name);
            return 1;
        }
        std::printf("%-15s %10ju bytes (sparse)\n", file.name, file.bytes);
    }
    if (::mkfifo((folder / "fifo.ply").c_str(), 0600) != 0)
    {
        std::fprintf(stderr, "make_hostile_files: cannot make fifo.ply\n");
        return 1;
    }
    std::printf("%-15s a FIFO\n", "fifo.ply");
    return 0;
}
