/*
 * Builds PhoneNo.dat images as byte vectors. layout converts each name to GB2312 with a closing
 * zero byte, packs each area code into two nibble bytes, and appends each city's digit tree to a
 * separate tree buffer. The city's index entry records where its tree ends in that buffer.
 * assemble then puts an 8-byte header before the index, followed by the trees. malformedDataFile
 * patches the positions that layout records before assembling, and patches the header or the
 * length after assembling.
 */
#include "PhoneNoDataBuilder.h"

#include <iconv.h>

#include <cstdio>
#include <set>

namespace phoneno {
namespace {

// Nibble values in a tree: 14 ends a node and 15 ends a level's last node or pads an odd nibble
// count; in Compact trees a node-ending digit 0 to 3 is written as 10 to 13.
constexpr int kNodeEnd = 14;
constexpr int kLevelEnd = 15;
constexpr int kMarkedDigitBase = 10;

// A built file with the places that the malformations patch.
struct Built {
    std::vector<uint8_t> index;
    std::vector<uint8_t> trees;
    // Both position lists hold one entry per city, in the order of the provinces and then their
    // cities.
    std::vector<size_t> endOffsetAt;  // index position of each city's end offset
    std::vector<size_t> areaCodeAt;   // index position of each city's area code
};

// Writes the low byte first, so 0x12345678 becomes 78 56 34 12; the four bytes must already exist,
// since the vector is not grown.
void putLE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
    out[at + 2] = static_cast<uint8_t>(v >> 16);
    out[at + 3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getLE32(const std::vector<uint8_t>& in, size_t at) {
    return static_cast<uint32_t>(in[at]) | (static_cast<uint32_t>(in[at + 1]) << 8) |
           (static_cast<uint32_t>(in[at + 2]) << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

// A name that fails conversion comes back empty, so only its zero byte is written.
void appendName(std::vector<uint8_t>& out, const std::string& utf8) {
    std::string gb = toGb2312(utf8);
    out.insert(out.end(), gb.begin(), gb.end());
    out.push_back(0);
}

// Each province gives its name, then per city the name, two area-code bytes and a 4-byte end
// offset, then one zero byte.
Built layout(const std::vector<Province>& provinces, TreeEncoding encoding) {
    Built b;
    for (const Province& p : provinces) {
        appendName(b.index, p.name);
        for (const City& c : p.cities) {
            appendName(b.index, c.name);
            // Unused digit places stay 0xF, so "010" packs to 0x01 0x0F and "0755" to 0x07 0x55;
            // digits past the fourth are dropped.
            int nibbles[4] = {0xF, 0xF, 0xF, 0xF};
            for (size_t i = 0; i < c.areaCode.size() && i < 4; ++i) nibbles[i] = c.areaCode[i] - '0';
            b.areaCodeAt.push_back(b.index.size());
            b.index.push_back(static_cast<uint8_t>((nibbles[0] << 4) | nibbles[1]));
            b.index.push_back(static_cast<uint8_t>((nibbles[2] << 4) | nibbles[3]));
            std::vector<uint8_t> tree = encodeTree(c.prefixes, encoding);
            b.trees.insert(b.trees.end(), tree.begin(), tree.end());
            // The offset is the tree buffer's size after this city's tree, so each city's tree
            // runs from the previous city's offset (0 for the first) to its own.
            b.endOffsetAt.push_back(b.index.size());
            b.index.resize(b.index.size() + 4);
            putLE32(b.index, b.endOffsetAt.back(), static_cast<uint32_t>(b.trees.size()));
        }
        // This lone zero byte, an empty name, follows each province's last city.
        b.index.push_back(0);
    }
    return b;
}

// Bytes 0 and 1 stay zero, the version is stored high byte first (0x0102 gives 01 02), and the
// index length is stored little-endian. The tree offsets therefore count from file position 8 plus
// that length.
std::vector<uint8_t> assemble(uint16_t version, const std::vector<uint8_t>& index, const std::vector<uint8_t>& trees) {
    std::vector<uint8_t> out(8);
    out[2] = static_cast<uint8_t>(version >> 8);
    out[3] = static_cast<uint8_t>(version);
    putLE32(out, 4, static_cast<uint32_t>(index.size()));
    out.insert(out.end(), index.begin(), index.end());
    out.insert(out.end(), trees.begin(), trees.end());
    return out;
}

}  // namespace

// Lists all eleven kinds in their declaration order; the seed writer and the command line walk
// this list.
std::vector<Malformation> allMalformations() {
    return {Malformation::LongCityName,    Malformation::LongProvinceName,  Malformation::IndexPastLoad,
            Malformation::HugeIndexLength, Malformation::UnterminatedIndex, Malformation::BackwardOffset,
            Malformation::OffsetPastFile,  Malformation::TreePastBuffer,    Malformation::TruncatedFile,
            Malformation::BadAreaCode,     Malformation::ShortHeader};
}

const char* malformationName(Malformation kind) {
    switch (kind) {
        case Malformation::LongCityName:
            return "long-city-name";
        case Malformation::LongProvinceName:
            return "long-province-name";
        case Malformation::IndexPastLoad:
            return "index-past-load";
        case Malformation::HugeIndexLength:
            return "huge-index-length";
        case Malformation::UnterminatedIndex:
            return "unterminated-index";
        case Malformation::BackwardOffset:
            return "backward-offset";
        case Malformation::OffsetPastFile:
            return "offset-past-file";
        case Malformation::TreePastBuffer:
            return "tree-past-buffer";
        case Malformation::TruncatedFile:
            return "truncated-file";
        case Malformation::BadAreaCode:
            return "bad-area-code";
        case Malformation::ShortHeader:
            return "short-header";
    }
    // Only reached for a value outside the enum.
    return "?";
}

// One call converts the whole text: a character that GB2312 lacks, or a cut UTF-8 sequence, makes
// iconv fail and the result empty, as does a missing converter.
std::string toGb2312(const std::string& utf8) {
    iconv_t cd = iconv_open("GB2312", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    // iconv takes non-const pointers, so it works on this copy.
    std::string in = utf8;
    // GB2312 uses at most two bytes for a character that UTF-8 writes in one to three, so twice
    // the input size is enough.
    std::string out(in.size() * 2 + 4, '\0');
    char* src = &in[0];
    size_t srcLeft = in.size();
    char* dst = &out[0];
    size_t dstLeft = out.size();
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return std::string();
    // Trims to the bytes written: "北京" is 6 UTF-8 bytes in a 16-byte buffer, leaves 12 unused, and
    // gives 4 bytes.
    out.resize(out.size() - dstLeft);
    return out;
}

std::vector<uint8_t> encodeTree(const std::vector<std::string>& prefixes, TreeEncoding encoding) {
    std::set<std::string> all;
    for (const std::string& p : prefixes) {
        // Only strings of exactly seven digits count; the set sorts them and drops duplicates, and
        // an empty set gives an empty tree.
        if (p.size() == 7 && p.find_first_not_of("0123456789") == std::string::npos) all.insert(p);
    }
    std::vector<int> nibbles;
    for (size_t level = 1; level <= 7 && !all.empty(); ++level) {
        // Nodes of this level: the next digits under each distinct parent prefix,
        // in the order of the parents, which sorted prefixes give.
        std::vector<std::vector<int>> nodes;
        std::string parent;
        for (const std::string& p : all) {
            std::string here = p.substr(0, level - 1);
            int digit = p[level - 1] - '0';
            // Sorting keeps prefixes with the same parent together and their digits ascending, so
            // a node's digits strictly increase. For 北京 at level 3 this gives the nodes [8,9]
            // under "13", [0] under "15" and [6] under "18".
            if (nodes.empty() || here != parent) {
                nodes.emplace_back();
                parent = here;
            }
            if (nodes.back().empty() || nodes.back().back() != digit) nodes.back().push_back(digit);
        }
        for (size_t n = 0; n < nodes.size(); ++n) {
            const std::vector<int>& node = nodes[n];
            const bool lastOfLevel = n + 1 == nodes.size();
            for (size_t i = 0; i + 1 < node.size(); ++i) nibbles.push_back(node[i]);
            const int last = node.back();
            if (encoding == TreeEncoding::Terminated || lastOfLevel) {
                nibbles.push_back(last);
                nibbles.push_back(lastOfLevel ? kLevelEnd : kNodeEnd);
            } else if (last <= 3) {
                nibbles.push_back(kMarkedDigitBase + last);
            } else if (nodes[n + 1].front() <= last) {
                nibbles.push_back(last);
            } else {
                nibbles.push_back(last);
                nibbles.push_back(kNodeEnd);
            }
        }
    }
    // Pads to whole bytes; the first nibble of each pair goes in the high half.
    if (nibbles.size() % 2) nibbles.push_back(kLevelEnd);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < nibbles.size(); i += 2) {
        out.push_back(static_cast<uint8_t>((nibbles[i] << 4) | nibbles[i + 1]));
    }
    return out;
}

std::vector<uint8_t> buildDataFile(const std::vector<Province>& provinces, uint16_t version, TreeEncoding encoding) {
    Built b = layout(provinces, encoding);
    return assemble(version, b.index, b.trees);
}

// 深圳's prefixes are out of order on purpose of nothing: encodeTree sorts them, so the order of the
// list does not change the file.
std::vector<Province> sampleProvinces() {
    return {
        {"北京", {{"北京", "010", {"1380010", "1380011", "1380012", "1391000", "1391001", "1861234", "1500000"}}}},
        {"广东",
         {{"广州", "020", {"1380200", "1380201", "1382000", "1592000", "1592009", "1880200"}},
          {"深圳", "0755", {"1380755", "1391234", "1391235", "1391299", "1369999", "1800755", "1391230"}}}},
        {"江苏",
         {{"南京", "025", {"1390250", "1390251", "1512345"}},
          {"苏州", "0512", {"1390512", "1390513", "1585120", "1585123", "1585199"}}}},
    };
}

std::vector<uint8_t> malformedDataFile(Malformation kind, TreeEncoding encoding) {
    const std::string longName = "超长城市名超长城市名超长城市名超长城市名";  // 40 bytes of GB2312
    std::vector<Province> provinces = sampleProvinces();
    // The long name replaces 深圳 (second city of 广东) or the province name 江苏; those two kinds need
    // no patch after layout.
    if (kind == Malformation::LongCityName) provinces[1].cities[1].name = longName;
    if (kind == Malformation::LongProvinceName) provinces[2].name = longName;
    Built b = layout(provinces, encoding);
    // The sample has five cities, so this is 4, 苏州.
    const size_t lastCity = b.endOffsetAt.size() - 1;

    switch (kind) {
        case Malformation::UnterminatedIndex:
            // Cut the last city's end offset and the province's closing name.
            b.index.resize(b.index.size() - 4);
            break;
        case Malformation::BackwardOffset:
            // Entry 1 is 广州's end; 1 is below the end of 北京's tree, where 广州's tree starts.
            putLE32(b.index, b.endOffsetAt[1], 1);
            break;
        case Malformation::OffsetPastFile:
            // Before patching, the last city's end equals the tree buffer's size, and so the end
            // of the file.
            putLE32(b.index, b.endOffsetAt[lastCity], getLE32(b.index, b.endOffsetAt[lastCity]) + 1000);
            break;
        case Malformation::TreePastBuffer:
            putLE32(b.index, b.endOffsetAt[lastCity], getLE32(b.index, b.endOffsetAt[lastCity]) + 20000);
            break;
        case Malformation::BadAreaCode:
            // Gives 北京 the area-code nibbles A, B, C and D.
            b.index[b.areaCodeAt[0]] = 0xAB;
            b.index[b.areaCodeAt[0] + 1] = 0xCD;
            break;
        default:
            break;
    }

    // The version is always 0x0101, whatever the caller wants.
    std::vector<uint8_t> file = assemble(0x0101, b.index, b.trees);
    switch (kind) {
        case Malformation::IndexPastLoad:
            putLE32(file, 4, 6000);
            break;
        case Malformation::HugeIndexLength:
            // Four below 2^32.
            putLE32(file, 4, 0xFFFFFFFCu);
            break;
        case Malformation::TruncatedFile:
            // The trees come last, so the cut falls inside 苏州's tree.
            file.resize(file.size() - 3);
            break;
        case Malformation::ShortHeader:
            // Keeps the two zero bytes and the version's high byte.
            file.resize(3);
            break;
        default:
            break;
    }
    return file;
}

// fclose is called on every opened file; the result is false if opening fails, if fewer bytes are
// written, or if closing fails.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace phoneno
