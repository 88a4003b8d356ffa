#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/font_collection.h"

namespace
{

// ---- A tiny OpenType writer for fixtures ----

struct NameRecord
{
    uint16_t platform = 3;
    uint16_t encoding = 1;
    uint16_t language = 0x0409;
    uint16_t nameId = 1;
    std::string utf8;
};

struct FaceFixture
{
    std::vector<NameRecord> names;
    std::vector<std::string> tables = {"cmap", "head", "hhea", "hmtx", "maxp", "glyf", "loca"}; // besides 'name'
    uint32_t version = 0x00010000;
};

struct BuiltFont
{
    std::vector<uint8_t> bytes;
    size_t directoriesEnd = 0;         // end of the collection header and every table directory
    std::vector<size_t> faceTablesEnd; // end of each face's last table
};

void putU16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out.at(at) = static_cast<uint8_t>(v >> 8);
    out.at(at + 1) = static_cast<uint8_t>(v);
}

void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.at(at + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void appendU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.resize(out.size() + 2);
    putU16(out, out.size() - 2, v);
}

// UTF-8 (BMP only) to UTF-16BE, or raw bytes for Mac Roman records.
std::vector<uint8_t> encodeName(const NameRecord& record)
{
    std::vector<uint8_t> out;
    if (record.platform == 1)
        return std::vector<uint8_t>(record.utf8.begin(), record.utf8.end());
    for (size_t i = 0; i < record.utf8.size();)
    {
        const auto b = static_cast<unsigned char>(record.utf8[i]);
        uint32_t c = b;
        size_t length = 1;
        if (b >= 0xE0)
            c = b & 0x0F, length = 3;
        else if (b >= 0xC0)
            c = b & 0x1F, length = 2;
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(record.utf8[i + k]) & 0x3F);
        appendU16(out, static_cast<uint16_t>(c));
        i += length;
    }
    return out;
}

std::vector<uint8_t> buildNameTable(const std::vector<NameRecord>& names)
{
    std::vector<uint8_t> table;
    appendU16(table, 0);
    appendU16(table, static_cast<uint16_t>(names.size()));
    appendU16(table, static_cast<uint16_t>(6 + 12 * names.size()));
    std::vector<uint8_t> storage;
    for (const NameRecord& record : names)
    {
        const std::vector<uint8_t> text = encodeName(record);
        for (uint16_t v : {record.platform, record.encoding, record.language, record.nameId,
                           static_cast<uint16_t>(text.size()), static_cast<uint16_t>(storage.size())})
            appendU16(table, v);
        storage.insert(storage.end(), text.begin(), text.end());
    }
    table.insert(table.end(), storage.begin(), storage.end());
    return table;
}

uint32_t tagOf(const std::string& name)
{
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) | (uint32_t(uint8_t(name[2])) << 8) |
           uint32_t(uint8_t(name[3]));
}

// A collection ("ttcf") of the faces, or a single face file when `collection` is false (one face).
BuiltFont buildFont(const std::vector<FaceFixture>& faces, bool collection)
{
    BuiltFont font;
    std::vector<uint8_t>& out = font.bytes;
    const size_t headerBytes = collection ? 12 + 4 * faces.size() : 0;
    out.resize(headerBytes);
    if (collection)
    {
        putU32(out, 0, tagOf("ttcf"));
        putU32(out, 4, 0x00010000);
        putU32(out, 8, static_cast<uint32_t>(faces.size()));
    }

    // directories first, then each face's tables in face order
    std::vector<size_t> directoryAt;
    for (size_t f = 0; f < faces.size(); ++f)
    {
        directoryAt.push_back(out.size());
        if (collection)
            putU32(out, 12 + 4 * f, static_cast<uint32_t>(out.size()));
        const size_t tableCount = faces[f].tables.size() + 1;
        out.resize(out.size() + 12 + 16 * tableCount);
        putU32(out, directoryAt[f], faces[f].version);
        putU16(out, directoryAt[f] + 4, static_cast<uint16_t>(tableCount));
    }
    font.directoriesEnd = out.size();
    for (size_t f = 0; f < faces.size(); ++f)
    {
        std::vector<std::string> tags = faces[f].tables;
        tags.push_back("name");
        for (size_t t = 0; t < tags.size(); ++t)
        {
            const std::vector<uint8_t> data =
                tags[t] == "name" ? buildNameTable(faces[f].names) : std::vector<uint8_t>(8, static_cast<uint8_t>(t));
            const size_t record = directoryAt[f] + 12 + 16 * t;
            putU32(out, record, tagOf(tags[t]));
            putU32(out, record + 8, static_cast<uint32_t>(out.size()));
            putU32(out, record + 12, static_cast<uint32_t>(data.size()));
            out.insert(out.end(), data.begin(), data.end());
        }
        font.faceTablesEnd.push_back(out.size());
    }
    return font;
}

FaceFixture namedFace(const std::string& family, bool prcName = false)
{
    FaceFixture face;
    face.names.push_back({3, 1, 0x0409, 1, family});
    face.names.push_back({3, 1, 0x0409, 4, family + " Regular"});
    if (prcName)
        face.names.push_back({3, 1, 0x0804, 1, "假黑体"});
    return face;
}

std::vector<FaceFixture> cjkLikeFaces()
{
    return {namedFace("Fake Sans CJK JP"), namedFace("Fake Sans Mono CJK SC"), namedFace("Fake Sans CJK SC"),
            namedFace("Fake Sans CJK TC")};
}

// Checks a single-face file: one face, its English names, and the tables a rasteriser needs.
TEST(FontCollection, ReadsSingleFace)
{
    FaceFixture face = namedFace("Fake Sans");
    face.names.push_back({1, 0, 0, 1, "Mac Name"}); // a weaker English record does not win
    const BuiltFont font = buildFont({face}, false);
    const vexa::FontFileResult result = vexa::readFontFile(font.bytes);
    ASSERT_TRUE(result.ok()) << *result.error;
    EXPECT_FALSE(result.collection);
    ASSERT_EQ(result.faces.size(), 1u);
    EXPECT_EQ(result.faces[0].index, 0u);
    EXPECT_EQ(result.faces[0].family, "Fake Sans");
    EXPECT_EQ(result.faces[0].fullName, "Fake Sans Regular");
    EXPECT_FALSE(result.faces[0].hasPrcChineseName);
    EXPECT_TRUE(result.faces[0].usable);
}

// Checks which names are used: the typographic family over the family, and non-ASCII names decoded.
TEST(FontCollection, ReadsNames)
{
    FaceFixture face;
    face.names = {{3, 1, 0x0409, 1, "Fake Sans CJK SC Regular"},
                  {3, 1, 0x0409, 16, "Fake Sans CJK SC"},
                  {3, 1, 0x0804, 4, "假黑体 常规"},
                  {0, 3, 0, 4, "Full 名字"}};
    const vexa::FontFileResult result = vexa::readFontFile(buildFont({face}, false).bytes);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.faces[0].family, "Fake Sans CJK SC");
    EXPECT_EQ(result.faces[0].fullName, "Full 名字");
    EXPECT_TRUE(result.faces[0].hasPrcChineseName);
}

// Checks that faces need outlines, a character map and metrics, and that CFF outlines count.
TEST(FontCollection, UsableNeedsRasteriserTables)
{
    struct Case
    {
        std::vector<std::string> tables;
        uint32_t version;
        bool usable;
    };
    const Case cases[] = {
        {{"cmap", "head", "hhea", "hmtx", "maxp", "glyf", "loca"}, 0x00010000, true},
        {{"cmap", "head", "hhea", "hmtx", "maxp", "CFF "}, 0x4F54544F, true},
        {{"cmap", "head", "hhea", "hmtx", "maxp", "CFF2"}, 0x4F54544F, true},
        {{"cmap", "head", "hhea", "hmtx", "maxp", "glyf"}, 0x00010000, false}, // glyf without loca
        {{"head", "hhea", "hmtx", "maxp", "glyf", "loca"}, 0x00010000, false}, // no cmap
        {{"cmap", "head", "hmtx", "maxp", "glyf", "loca"}, 0x00010000, false}, // no hhea
        {{"cmap", "head", "hhea", "hmtx", "maxp"}, 0x4F54544F, false},         // no outlines
    };
    for (const Case& c : cases)
    {
        FaceFixture face = namedFace("Fake");
        face.tables = c.tables;
        face.version = c.version;
        const vexa::FontFileResult result = vexa::readFontFile(buildFont({face}, false).bytes);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.faces[0].usable, c.usable) << testing::PrintToString(c.tables);
    }
}

// Checks the Simplified Chinese pick: the proportional SC face over an earlier monospaced one.
TEST(FontCollection, PicksProportionalScFace)
{
    const BuiltFont font = buildFont(cjkLikeFaces(), true);
    const vexa::FontFileResult result = vexa::readFontFile(font.bytes);
    ASSERT_TRUE(result.ok()) << *result.error;
    EXPECT_TRUE(result.collection);
    ASSERT_EQ(result.faces.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(result.faces[i].index, i);
    EXPECT_EQ(result.faces[2].family, "Fake Sans CJK SC");
    EXPECT_EQ(vexa::pickSimplifiedChineseFace(result.faces), 2u);
}

// Checks the fallbacks of the pick when no face is named for Simplified Chinese.
TEST(FontCollection, PickFallbacks)
{
    struct Case
    {
        std::vector<FaceFixture> faces;
        std::optional<uint32_t> pick;
    };
    FaceFixture broken = namedFace("Fake Sans CJK SC");
    broken.tables = {"head"}; // not usable
    FaceFixture brokenFirst = namedFace("Fake A");
    brokenFirst.tables = {"head"};
    const std::vector<Case> cases = {
        {{namedFace("Fake Mono SC"), namedFace("Fake B")}, 0u},                       // only a monospaced SC face
        {{namedFace("Fake JP"), namedFace("Fake X", true), namedFace("Fake Y")}, 1u}, // a PRC name
        {{namedFace("Fake JP"), namedFace("Fake KR")}, 0u},                           // the first usable face
        {{broken, namedFace("Fake Sans CJK TC")}, 1u},                                // an unusable SC face is skipped
        {{brokenFirst, namedFace("Fake KR")}, 1u},
        {{namedFace("FakeSC JP"), namedFace("Fake SC-Regular")}, 1u}, // "SC" as a word only
        {{broken}, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const vexa::FontFileResult result = vexa::readFontFile(buildFont(cases[i].faces, true).bytes);
        ASSERT_TRUE(result.ok()) << i;
        EXPECT_EQ(vexa::pickSimplifiedChineseFace(result.faces), cases[i].pick) << "case " << i;
    }
}

// Checks hostile headers: no faces, a face count the bytes cannot hold, directories and tables
// outside the file, unknown versions and name records pointing outside their table.
TEST(FontCollection, RefusesHostileHeaders)
{
    const BuiltFont good = buildFont(cjkLikeFaces(), true);

    std::vector<uint8_t> zeroFaces = good.bytes;
    putU32(zeroFaces, 8, 0);
    EXPECT_FALSE(vexa::readFontFile(zeroFaces).ok());

    std::vector<uint8_t> hugeCount = good.bytes;
    putU32(hugeCount, 8, 0xFFFFFFFFu);
    const vexa::FontFileResult huge = vexa::readFontFile(hugeCount);
    ASSERT_FALSE(huge.ok());
    EXPECT_NE(huge.error->find("4294967295"), std::string::npos) << *huge.error;

    std::vector<uint8_t> farDirectory = good.bytes;
    putU32(farDirectory, 12 + 4, 0xFFFFFFF0u);
    EXPECT_FALSE(vexa::readFontFile(farDirectory).ok());

    std::vector<uint8_t> manyTables = good.bytes;
    putU16(manyTables, 12 + 4 * 4 + 4, 0xFFFF); // the first face's table count
    EXPECT_FALSE(vexa::readFontFile(manyTables).ok());

    std::vector<uint8_t> badVersion = buildFont({namedFace("Fake")}, false).bytes;
    putU32(badVersion, 0, 0x12345678u);
    EXPECT_FALSE(vexa::readFontFile(badVersion).ok());

    EXPECT_FALSE(vexa::readFontFile({}).ok());
    const uint8_t three[] = {0, 1, 0};
    EXPECT_FALSE(vexa::readFontFile(three).ok());

    // a table whose offset plus length runs past the end (and would wrap in 32 bits) leaves the face unusable
    std::vector<uint8_t> farTable = buildFont({namedFace("Fake")}, false).bytes;
    putU32(farTable, 12 + 8, 0xFFFFFFF8u);
    putU32(farTable, 12 + 12, 0x10u);
    const vexa::FontFileResult far = vexa::readFontFile(farTable);
    ASSERT_TRUE(far.ok());
    EXPECT_FALSE(far.faces[0].usable);

    // a name record whose string lies outside the name table is skipped; the face stays usable
    FaceFixture face = namedFace("Fake");
    BuiltFont single = buildFont({face}, false);
    const size_t nameRecordAt = 12 + 16 * face.tables.size(); // 'name' is the last table record
    uint32_t nameOffset = 0;
    for (int i = 0; i < 4; ++i)
        nameOffset = (nameOffset << 8) | single.bytes[nameRecordAt + 8 + i];
    putU16(single.bytes, nameOffset + 6 + 10, 0x7FFF); // first record's string offset
    const vexa::FontFileResult outside = vexa::readFontFile(single.bytes);
    ASSERT_TRUE(outside.ok());
    EXPECT_EQ(outside.faces[0].family, "");
    EXPECT_EQ(outside.faces[0].fullName, "Fake Regular");
    EXPECT_TRUE(outside.faces[0].usable);
}

// Checks every prefix of a collection: cut inside the directories it is refused; cut later, exactly
// the faces whose tables lie wholly inside the prefix are usable. Each prefix is its own allocation.
TEST(FontCollection, TruncationSweep)
{
    const BuiltFont font = buildFont(cjkLikeFaces(), true);
    for (size_t n = 0; n < font.bytes.size(); ++n)
    {
        const std::vector<uint8_t> prefix(font.bytes.begin(), font.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        const vexa::FontFileResult result = vexa::readFontFile(prefix);
        if (n < font.directoriesEnd)
        {
            EXPECT_FALSE(result.ok()) << "prefix length " << n;
            continue;
        }
        ASSERT_TRUE(result.ok()) << "prefix length " << n;
        ASSERT_EQ(result.faces.size(), 4u);
        for (size_t f = 0; f < 4; ++f)
            EXPECT_EQ(result.faces[f].usable, font.faceTablesEnd[f] <= n) << "prefix length " << n << " face " << f;
        const std::optional<uint32_t> pick = vexa::pickSimplifiedChineseFace(result.faces);
        if (font.faceTablesEnd[2] <= n)
            EXPECT_EQ(pick, 2u) << "prefix length " << n;
        else
            EXPECT_NE(pick, 2u) << "prefix length " << n;
    }
}

// Checks the installed Noto Sans CJK collection: its Simplified Chinese face is found by name.
TEST(FontCollection, FindsScFaceOfNotoSansCjk)
{
    const char* path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    ASSERT_TRUE(file) << path << " is missing: the build root installs fonts-noto-cjk";
    std::vector<uint8_t> bytes(static_cast<size_t>(file.tellg()));
    file.seekg(0);
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())));
    const vexa::FontFileResult result = vexa::readFontFile(bytes);
    ASSERT_TRUE(result.ok()) << *result.error;
    EXPECT_TRUE(result.collection);
    EXPECT_EQ(result.faces.size(), 10u);
    const std::optional<uint32_t> pick = vexa::pickSimplifiedChineseFace(result.faces);
    ASSERT_TRUE(pick.has_value());
    EXPECT_EQ(result.faces[*pick].family, "Noto Sans CJK SC");
    EXPECT_EQ(*pick, 2u);
}

} // namespace
