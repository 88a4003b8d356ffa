/*
 * Turns the raw bytes of a font file into a list of faces, each with its names and a usability
 * flag, and picks one of them for Simplified Chinese text. readFontFile tells a collection from a
 * single face by the first four bytes and hands each directory offset to readFace, which locates
 * the tables and passes the naming table on to readNames. File reads go through BigEndianBytes,
 * which answers a bad offset with false or an empty span. A bad directory fails the whole file,
 * while a missing table or unreadable name only leaves that face unusable or unnamed.
 */
#include "ui/font_collection.h"

#include <string_view>

#include <fmt/format.h>

// Layouts follow the published OpenType font file format: the font collection header ("ttcf"), the table
// directory of each face, and the naming table ('name', format 0 and 1). All values are big-endian;
// table offsets count from the start of the file, also inside a collection.

namespace vexa
{

namespace
{

// The first character lands in the highest byte, matching what u32 reads from the file, so
// tag('t', 't', 'c', 'f') is 0x74746366. It must stay constexpr because readFace uses it in case
// labels.
constexpr uint32_t tag(char a, char b, char c, char d)
{
    // Going through uint8_t first keeps a negative char from sign-extending over the bytes above
    // it.
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

constexpr uint32_t kCollectionTag = tag('t', 't', 'c', 'f');
constexpr uint32_t kTrueTypeVersion = 0x00010000u;
constexpr uint32_t kCffTag = tag('O', 'T', 'T', 'O');
constexpr uint32_t kAppleTrueTypeTag = tag('t', 'r', 'u', 'e');

// Doubles as the position of the first entry in the collection's array of face offsets.
constexpr size_t kCollectionHeaderBytes = 12;
constexpr size_t kDirectoryHeaderBytes = 12;
constexpr size_t kTableRecordBytes = 16;
constexpr size_t kNameHeaderBytes = 6;
constexpr size_t kNameRecordBytes = 12;

constexpr uint16_t kPlatformUnicode = 0;
constexpr uint16_t kPlatformMac = 1;
constexpr uint16_t kPlatformWindows = 3;
constexpr uint16_t kLanguageEnglishUs = 0x0409;
constexpr uint16_t kLanguageChinesePrc = 0x0804;
constexpr uint16_t kNameFamily = 1;
constexpr uint16_t kNameFullName = 4;
// Preferred over kNameFamily when a face has both, see the end of readNames.
constexpr uint16_t kNameTypographicFamily = 16;

// Random-access big-endian reads that fail instead of reading past the end.
class BigEndianBytes
{
public:
    explicit BigEndianBytes(std::span<const uint8_t> bytes) : bytes(bytes) {}

    size_t size() const { return bytes.size(); }

    // The count is compared with the bytes left after the offset, so no sum can wrap; the first
    // test keeps that subtraction from going below zero. With 10 bytes, offset 8 and count 2 pass,
    // and offset 10 passes only with count 0.
    bool has(size_t offset, size_t count) const { return offset <= bytes.size() && count <= bytes.size() - offset; }

    // On failure `value` is left untouched, so a caller's initial value survives; the same holds
    // for u32.
    bool u16(size_t offset, uint16_t& value) const
    {
        if (!has(offset, 2))
            return false;
        value = static_cast<uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
        return true;
    }

    bool u32(size_t offset, uint32_t& value) const
    {
        if (!has(offset, 4))
            return false;
        value = (static_cast<uint32_t>(bytes[offset]) << 24) | (static_cast<uint32_t>(bytes[offset + 1]) << 16) |
                (static_cast<uint32_t>(bytes[offset + 2]) << 8) | static_cast<uint32_t>(bytes[offset + 3]);
        return true;
    }

    // An empty span means either a range outside the file or a count of 0; readNames compares the
    // size with the expected length to tell them apart.
    std::span<const uint8_t> slice(size_t offset, size_t count) const
    {
        return has(offset, count) ? bytes.subspan(offset, count) : std::span<const uint8_t>{};
    }

private:
    // A view, not a copy: the caller's buffer must outlive this object.
    std::span<const uint8_t> bytes;
};

// readFace keeps a record under its table's name only after its range passed the bounds check, so
// `present` also means that the table lies inside the file.
struct TableRecord
{
    uint32_t offset = 0;
    uint32_t length = 0;
    bool present = false;
};

// Writes one to four bytes by range, for example U+7B80 as E7 AE 80. It does not check for
// surrogates; utf16BeToUtf8 replaces those before calling.
void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80)
        out.push_back(static_cast<char>(codePoint));
    else if (codePoint < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else if (codePoint < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// UTF-16BE to UTF-8; unpaired surrogates become U+FFFD, an odd last byte is dropped.
std::string utf16BeToUtf8(std::span<const uint8_t> text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
    {
        uint32_t unit = (static_cast<uint32_t>(text[i]) << 8) | text[i + 1];
        // A high surrogate needs a complete second unit after it; at the end of the text it falls
        // through to the replacement below.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < text.size())
        {
            const uint32_t low = (static_cast<uint32_t>(text[i + 2]) << 8) | text[i + 3];
            if (low >= 0xDC00 && low < 0xE000)
            {
                // D842 DFB7 gives 0x10000 + (0x42 << 10) + 0x3B7 = 0x20BB7. The extra step of 2
                // then skips the low half, which would otherwise be decoded again as unpaired.
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Only this one unit is replaced, so a normal character after a lone high surrogate is
        // still decoded.
        if (unit >= 0xD800 && unit < 0xE000)
            unit = 0xFFFD;
        appendUtf8(out, unit);
    }
    return out;
}

// Mac Roman names: only the ASCII half is needed for the words matched here.
std::string macRomanToUtf8(std::span<const uint8_t> text)
{
    std::string out;
    for (const uint8_t byte : text)
        out.push_back(byte < 0x80 ? static_cast<char>(byte) : '?');
    return out;
}

// How well a name record serves as the English name: Windows US English first, then any Unicode
// platform record, then Mac Roman English; 0 for records that are not English text.
int englishRank(uint16_t platform, uint16_t encoding, uint16_t language)
{
    if (platform == kPlatformWindows && (encoding == 1 || encoding == 10) && language == kLanguageEnglishUs)
        return 3;
    if (platform == kPlatformUnicode)
        return 2;
    if (platform == kPlatformMac && encoding == 0 && language == 0)
        return 1;
    return 0;
}

// Each name kind keeps the text of its best-ranked record so far. Returning early leaves the
// family empty, though hasPrcChineseName and fullName may already have been set by earlier
// records.
void readNames(const BigEndianBytes& file, const TableRecord& name, FontFace& face)
{
    uint16_t count = 0;
    uint16_t storageOffset = 0;
    if (!name.present || !file.u16(name.offset + 2, count) || !file.u16(name.offset + 4, storageOffset))
        return;
    // Three records, for example, need 6 + 3 * 12 = 42 bytes of table.
    if (kNameHeaderBytes + size_t(count) * kNameRecordBytes > name.length)
        return; // records run past the table: no names rather than names from a neighbouring table

    int familyRank = 0;
    int typographicRank = 0;
    int fullRank = 0;
    std::string family;
    std::string typographic;
    for (size_t r = 0; r < count; ++r)
    {
        const size_t at = name.offset + kNameHeaderBytes + r * kNameRecordBytes;
        uint16_t platform = 0, encoding = 0, language = 0, nameId = 0, length = 0, offset = 0;
        if (!file.u16(at, platform) || !file.u16(at + 2, encoding) || !file.u16(at + 4, language) ||
            !file.u16(at + 6, nameId) || !file.u16(at + 8, length) || !file.u16(at + 10, offset))
            return;
        // Decided before the name ID and the string are looked at, so a record of any name kind
        // counts, even one whose text is skipped below.
        if (platform == kPlatformWindows && language == kLanguageChinesePrc)
            face.hasPrcChineseName = true;

        const int rank = englishRank(platform, encoding, language);
        // Points at the rank to beat for this record's name ID, or is null for IDs that are not
        // collected.
        int* best = nameId == kNameFamily              ? &familyRank
                    : nameId == kNameTypographicFamily ? &typographicRank
                    : nameId == kNameFullName          ? &fullRank
                                                       : nullptr;
        // Ranks start at 0, so non-English records never win, and of equally ranked records the
        // first one stays.
        if (best == nullptr || rank <= *best)
            continue;
        // The string offset counts from the storage area, which itself counts from the table: a
        // table at 1000 with storage at 150 and a string at 20 reads from 1170.
        const size_t textStart = size_t(name.offset) + storageOffset + offset;
        if (size_t(storageOffset) + offset + length > name.length)
            continue; // string outside the table
        const std::span<const uint8_t> text = file.slice(textStart, length);
        if (text.size() != length)
            continue;
        // The rank is raised only once the text is in hand, so a record with a bad string range
        // does not shut out a lower-ranked one that can be read.
        std::string utf8 = platform == kPlatformMac ? macRomanToUtf8(text) : utf16BeToUtf8(text);
        *best = rank;
        if (nameId == kNameFamily)
            family = std::move(utf8);
        else if (nameId == kNameTypographicFamily)
            typographic = std::move(utf8);
        else
            face.fullName = std::move(utf8);
    }
    // The test is on the rank, not the text: a typographic name that was found wins even if it is
    // empty.
    face.family = typographicRank > 0 ? typographic : family;
}

// Reads the table directory at `directoryOffset`; false when the directory itself is out of bounds.
bool readFace(const BigEndianBytes& file, size_t directoryOffset, FontFace& face)
{
    uint32_t version = 0;
    uint16_t tableCount = 0;
    if (!file.u32(directoryOffset, version) || !file.u16(directoryOffset + 4, tableCount))
        return false;
    if (version != kTrueTypeVersion && version != kCffTag && version != kAppleTrueTypeTag)
        return false;
    // Covers the whole record array at once, for example 160 bytes for 10 tables, so the loop can
    // read its records without further checks.
    if (!file.has(directoryOffset + kDirectoryHeaderBytes, size_t(tableCount) * kTableRecordBytes))
        return false;

    TableRecord cmap, head, hhea, hmtx, maxp, glyf, loca, cff, cff2, name;
    bool tablesInside = true;
    for (size_t t = 0; t < tableCount; ++t)
    {
        const size_t at = directoryOffset + kDirectoryHeaderBytes + t * kTableRecordBytes;
        uint32_t tableTag = 0;
        TableRecord record;
        (void)file.u32(at, tableTag); // cannot fail: the record array was checked above
        (void)file.u32(at + 8, record.offset);
        (void)file.u32(at + 12, record.length);
        record.present = true;
        // One table outside the file makes the face unusable, even a table of a kind not looked
        // for here, but the remaining records are still read so that the names can be found.
        if (!file.has(record.offset, record.length))
        {
            tablesInside = false;
            continue;
        }
        // If a tag occurs twice, the later record that lies inside the file replaces the earlier
        // one.
        switch (tableTag)
        {
        case tag('c', 'm', 'a', 'p'):
            cmap = record;
            break;
        case tag('h', 'e', 'a', 'd'):
            head = record;
            break;
        case tag('h', 'h', 'e', 'a'):
            hhea = record;
            break;
        case tag('h', 'm', 't', 'x'):
            hmtx = record;
            break;
        case tag('m', 'a', 'x', 'p'):
            maxp = record;
            break;
        case tag('g', 'l', 'y', 'f'):
            glyf = record;
            break;
        case tag('l', 'o', 'c', 'a'):
            loca = record;
            break;
        case tag('C', 'F', 'F', ' '):
            cff = record;
            break;
        case tag('C', 'F', 'F', '2'):
            cff2 = record;
            break;
        case tag('n', 'a', 'm', 'e'):
            name = record;
            break;
        default:
            break;
        }
    }

    // Runs for unusable faces too; without a name table the names simply stay empty.
    readNames(file, name, face);
    // TrueType outlines need both glyf and loca, while either CFF table is enough alone.
    const bool outlines = (glyf.present && loca.present) || cff.present || cff2.present;
    face.usable =
        tablesInside && cmap.present && head.present && hhea.present && hmtx.present && maxp.present && outlines;
    return true;
}

// The result carries no faces, so an error never comes with a partial list.
FontFileResult fail(std::string message)
{
    FontFileResult result;
    result.error = std::move(message);
    return result;
}

// Case-sensitive search for a whole word bounded by spaces, hyphens or the ends of the text: "SC"
// is found in "Sans SC" and "Sans-SC Bold", but not in "SansSC".
bool containsWord(std::string_view text, std::string_view word)
{
    size_t at = text.find(word);
    while (at != std::string_view::npos)
    {
        const bool startsWord = at == 0 || text[at - 1] == ' ' || text[at - 1] == '-';
        const size_t end = at + word.size();
        const bool endsWord = end == text.size() || text[end] == ' ' || text[end] == '-';
        if (startsWord && endsWord)
            return true;
        // A hit inside a longer word does not end the search; a later occurrence may still stand
        // alone.
        at = text.find(word, at + 1);
    }
    return false;
}

bool namesHoldWord(const FontFace& face, std::string_view word)
{
    return containsWord(face.family, word) || containsWord(face.fullName, word);
}

} // namespace

FontFileResult readFontFile(std::span<const uint8_t> bytes)
{
    const BigEndianBytes file(bytes);
    uint32_t firstTag = 0;
    if (!file.u32(0, firstTag))
        return fail(fmt::format("font: {} bytes are too few for a font file", bytes.size()));

    FontFileResult result;
    // A single face has its directory at the start of the file and keeps index 0.
    if (firstTag != kCollectionTag)
    {
        FontFace face;
        if (!readFace(file, 0, face))
            return fail("font: the table directory is not a valid OpenType directory");
        result.faces.push_back(std::move(face));
        return result;
    }

    uint32_t faceCount = 0;
    // Success proves that the file has at least 12 bytes, so the subtraction in the count check
    // below cannot wrap. A file of 1036 bytes may claim at most (1036 - 12) / 16 = 64 faces.
    if (!file.u32(8, faceCount))
        return fail("font: the collection header is cut short");
    if (faceCount == 0)
        return fail("font: the collection holds no faces");
    // each face needs at least an offset entry and a directory header: check before reserving
    if (faceCount > (bytes.size() - kCollectionHeaderBytes) / (4 + kDirectoryHeaderBytes))
        return fail(fmt::format("font: the collection's face count ({}) exceeds what its {} bytes can hold", faceCount,
                                bytes.size()));

    result.collection = true;
    result.faces.reserve(faceCount);
    for (uint32_t i = 0; i < faceCount; ++i)
    {
        uint32_t directoryOffset = 0;
        (void)file.u32(kCollectionHeaderBytes + size_t(i) * 4, directoryOffset); // inside: checked above
        FontFace face;
        face.index = i;
        // The error result is built afresh, so faces already read are dropped with it.
        if (!readFace(file, directoryOffset, face))
            return fail(fmt::format("font: the directory of face {} (offset {}) is not valid", i, directoryOffset));
        result.faces.push_back(std::move(face));
    }
    return result;
}

std::optional<uint32_t> pickSimplifiedChineseFace(std::span<const FontFace> faces)
{
    // Runs one pass over the faces in order, skipping unusable ones. It returns the face's own
    // index rather than its position in the span, so a filtered list still yields the number
    // within the file.
    const auto first = [&](auto&& accepts) -> std::optional<uint32_t>
    {
        for (const FontFace& face : faces)
        {
            if (face.usable && accepts(face))
                return face.index;
        }
        return std::nullopt;
    };
    // The passes go from strict to loose. With "Sans Mono SC" as face 0 and "Sans SC" as face 1,
    // this one picks 1; if only the Mono face were usable, the next pass would pick 0.
    if (auto face = first([](const FontFace& f) { return namesHoldWord(f, "SC") && !namesHoldWord(f, "Mono"); }))
        return face;
    if (auto face = first([](const FontFace& f) { return namesHoldWord(f, "SC"); }))
        return face;
    if (auto face = first([](const FontFace& f) { return f.hasPrcChineseName; }))
        return face;
    return first([](const FontFace&) { return true; });
}

} // namespace vexa
