/*
 * Serializes traffic test data into the package layout byte by byte. StateSection and ShapeSection
 * turn an entry's elements into per-element records and pass them to Section, which puts a count
 * and an offset table in front. EntryBytes builds both sections before its 40-byte header so that
 * the header can carry their lengths. Package then lays the entries after its own header and
 * offset table. TrafficEventAnswer is separate and writes the JSON events answer.
 */
#include "TrafficPackageWriter.h"

#include <cstring>

namespace vitest {
namespace mapdata {

namespace {

// Total arcs over all of an element's groups; this is the count the state record stores and the
// number of packed values.
size_t ArcCount(const TrafficElement& e) {
    size_t n = 0;
    for (const TrafficGroup& g : e.groups) n += g.arcs.size();
    return n;
}

// Element count, offset table, records: offsets from the section's start.
Bytes Section(const std::vector<Bytes>& records) {
    Bytes out;
    PutU16(out, static_cast<uint32_t>(records.size()));
    // Offsets count from the section's first byte, past the 2-byte count and one 4-byte offset per
    // record. Two records of 5 and 3 bytes get offsets 10 and 15, and the section is 18 bytes
    // long.
    size_t at = 2 + 4 * records.size();
    for (const Bytes& r : records) {
        PutU32(out, static_cast<uint32_t>(at));
        at += r.size();
    }
    for (const Bytes& r : records) PutBytes(out, r);
    return out;
}

}  // namespace

Bytes TrafficPackageWriter::StateSection(const TrafficEntry& entry) {
    const int bits = entry.bits == 4 ? 4 : 2;
    const int perByte = 8 / bits;
    std::vector<Bytes> records;
    for (const TrafficElement& e : entry.elements) {
        size_t arcs = ArcCount(e);
        Bytes r;
        PutU16(r, static_cast<uint32_t>(arcs));
        // One byte holds perByte values, rounded up: 5 arcs at 2 bits need 2 bytes, and the last 6
        // bits stay zero.
        Bytes values((arcs + perByte - 1) / perByte, 0);
        for (size_t k = 0; k < arcs; ++k) {
            // Arcs with no entry in states are written as 0. Each value is masked to its low bits,
            // so state 5 at 2 bits is stored as 1.
            uint8_t v = k < e.states.size() ? e.states[k] : 0;
            // The first value of a byte takes the top bits. At 2 bits, k%4 of 0, 1, 2 and 3 gives
            // shifts of 6, 4, 2 and 0; at 4 bits the shifts are 4 and 0.
            int shift = 8 - bits * (static_cast<int>(k % perByte) + 1);
            values[k / perByte] |= static_cast<uint8_t>((v & ((1 << bits) - 1)) << shift);
        }
        PutBytes(r, values);
        records.push_back(r);
    }
    return Section(records);
}

Bytes TrafficPackageWriter::ShapeSection(const TrafficEntry& entry) {
    std::vector<Bytes> records;
    for (const TrafficElement& e : entry.elements) {
        Bytes r;
        PutU32(r, static_cast<uint32_t>(e.groups.size()));
        std::vector<Bytes> groups;
        for (const TrafficGroup& g : e.groups) {
            Bytes gb;
            PutU32(gb, g.style);
            PutU16(gb, static_cast<uint32_t>(g.arcs.size()));
            for (const Bytes& arc : g.arcs) PutU16(gb, static_cast<uint32_t>(arc.size()));
            for (const Bytes& arc : g.arcs) PutBytes(gb, arc);
            groups.push_back(gb);
        }
        // Group offsets count from the start of the element record, past its 4-byte group count
        // and one 4-byte offset per group. A group with two arcs of 10 and 12 bytes takes
        // 4+2+2*2+22 = 32 bytes.
        size_t at = 4 + 4 * groups.size();
        for (const Bytes& gb : groups) {
            PutU32(r, static_cast<uint32_t>(at));
            at += gb.size();
        }
        for (const Bytes& gb : groups) PutBytes(r, gb);
        records.push_back(r);
    }
    return Section(records);
}

Bytes TrafficPackageWriter::EntryBytes(const TrafficEntry& entry) {
    // Both sections are built before the header because the header stores their byte lengths.
    Bytes state = entry.hasState ? StateSection(entry) : Bytes();
    Bytes shape = entry.hasShape ? ShapeSection(entry) : Bytes();
    Bytes out;
    PutU32(out, entry.entryVersion);
    PutU16(out, entry.bits);
    PutU32(out, entry.timestamp);
    PutU32(out, entry.receiveTime);
    PutU32(out, static_cast<uint32_t>(entry.left));
    PutU32(out, static_cast<uint32_t>(entry.bottom));
    PutU32(out, static_cast<uint32_t>(entry.right));
    PutU32(out, static_cast<uint32_t>(entry.top));
    PutU16(out, entry.recordType);
    // An absent section is written as length 0xFFFFFFFF with no bytes. The header ends at byte 40,
    // which matches kTrafficEntryHead.
    PutU32(out, entry.hasState ? static_cast<uint32_t>(state.size()) : 0xFFFFFFFFu);
    PutU32(out, entry.hasShape ? static_cast<uint32_t>(shape.size()) : 0xFFFFFFFFu);
    PutBytes(out, state);
    PutBytes(out, shape);
    return out;
}

Bytes TrafficPackageWriter::Package(const std::vector<Bytes>& entries, int16_t intervalMinutes, uint16_t version,
                                    std::vector<size_t>* entryAt) {
    // The header starts as 32 zero bytes with "TAMSU" in the first five. Version follows at 32,
    // the interval at 34 and the entry count at 36.
    Bytes out(32, 0);
    std::memcpy(out.data(), "TAMSU", 5);
    PutU16(out, version);
    PutU16(out, static_cast<uint16_t>(intervalMinutes));
    PutU16(out, static_cast<uint32_t>(entries.size()));
    // Entry offsets count from the package's first byte: two entries of 50 and 60 bytes sit at 46
    // and 96.
    size_t at = 38 + 4 * entries.size();
    if (entryAt != nullptr) entryAt->clear();
    for (const Bytes& e : entries) {
        PutU32(out, static_cast<uint32_t>(at));
        if (entryAt != nullptr) entryAt->push_back(at);
        at += e.size();
    }
    for (const Bytes& e : entries) PutBytes(out, e);
    return out;
}

Bytes TrafficPackageWriter::Package(const std::vector<TrafficEntry>& entries, int16_t intervalMinutes, uint16_t version,
                                    std::vector<size_t>* entryAt) {
    std::vector<Bytes> bytes;
    for (const TrafficEntry& e : entries) bytes.push_back(EntryBytes(e));
    return Package(bytes, intervalMinutes, version, entryAt);
}

std::string TrafficEventAnswer(const std::string& result, int32_t time, int32_t city,
                               const std::vector<TrafficEvent>& events, const std::string& interval) {
    std::string out = "{\"result\":\"" + result + "\"";
    // Only result "0" writes time, city_code, content and Interval; any other result gives
    // {"result":"..."} alone. city_code and type are quoted, while style is not.
    if (result == "0") {
        out += ",\"time\":" + std::to_string(time) + ",\"city_code\":\"" + std::to_string(city) + "\",\"content\":[";
        for (size_t i = 0; i < events.size(); ++i) {
            const TrafficEvent& e = events[i];
            if (i > 0) out += ",";
            out += "{\"title\":\"" + e.title + "\",\"des\":\"" + e.des + "\",\"geo\":\"1|" + std::to_string(e.x) + "," +
                   std::to_string(e.y) + "\",\"type\":\"" + std::to_string(e.type) +
                   "\",\"style\":" + std::to_string(e.style) + ",\"starttime\":" + std::to_string(e.start) +
                   ",\"endtime\":" + std::to_string(e.end) + "}";
        }
        out += "]";
        if (!interval.empty()) out += ",\"Interval\":\"" + interval + "\"";
    }
    return out + "}";
}

}  // namespace mapdata
}  // namespace vitest
