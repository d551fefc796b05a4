// The traffic package read as its body arrives, and stored entries decoded
// into road elements whose arcs carry style plus congestion state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MapDataWriter.h"
#include "TrafficPackageWriter.h"
#include "data/BVIDBinaryPackage.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;
using md::TrafficPackageWriter;

// Views the writer's bytes as the char buffer that Read, ReadShape and ReadState take.
const char* C(const md::Bytes& b) { return reinterpret_cast<const char*>(b.data()); }

// A two-point line starting at x, for example x 3 gives (3,0) and (13,20), so each arc has
// different coordinates.
md::Bytes Arc(int16_t x) { return md::Line(0xFF, {{x, 0}, {static_cast<int16_t>(x + 10), 20}}); }

// One element of two groups (styles 100 and 200) holding arcs arcs split
// 2 / rest, with the given states.
md::TrafficEntry Entry(size_t arcs, const std::vector<uint8_t>& states, uint16_t bits = 2, uint32_t stamp = 0) {
    md::TrafficEntry e;
    // bits is the width of each packed state and stamp the entry timestamp; version 7 and the
    // bound 8192..24576 are checked after decoding.
    e.bits = bits;
    e.timestamp = stamp;
    e.entryVersion = 7;
    e.left = 8192;
    e.bottom = 16384;
    e.right = 16384;
    e.top = 24576;
    md::TrafficElement el;
    md::TrafficGroup g1{100, {}};
    md::TrafficGroup g2{200, {}};
    // Arc k starts at x = k; three arcs give two arcs of style 100 and one of style 200.
    for (size_t k = 0; k < arcs; ++k) (k < 2 ? g1 : g2).arcs.push_back(Arc(static_cast<int16_t>(k)));
    el.groups = {g1, g2};
    el.states = states;
    e.elements = {el};
    return e;
}

class TrafficPackage : public ::testing::Test {
protected:
    // s_ulStateTimestamp is static and shared by all packages, so it is cleared on both sides of
    // each test to keep one test's newest timestamp from rejecting another's states.
    void SetUp() override { CBVIDBinaryPackage::s_ulStateTimestamp = 0; }
    void TearDown() override { CBVIDBinaryPackage::s_ulStateTimestamp = 0; }

    static void Request(CBVIDBinaryPackage& p, int count) {
        // Release clears the previous request; each id asks for describe 16, column i. Read
        // refuses a package with more entries than m_nRequested, as "no request" and "count above
        // requested" show.
        p.Release();
        for (int i = 0; i < count; ++i) {
            CBVDBID id;
            id.m_describe = 16;
            id.m_col = i;
            p.m_arrIds.Add(id);
        }
        p.m_nRequested = count;
    }

    // Values of the entity's arcs in order.
    static std::vector<int32_t> Values(CBVIDDataTMPEntity& entity) {
        // After ReadState each arc's m_nStyle is its group style plus its state, for example 100 +
        // 2 = 102, listed element by element.
        std::vector<int32_t> out;
        for (int j = 0; j < entity.GetSize(); ++j) {
            for (int k = 0; k < entity.GetData()[j]->GetData().GetSize(); ++k) {
                out.push_back(entity.GetData()[j]->GetData()[k]->m_nStyle);
            }
        }
        return out;
    }
};

TEST_F(TrafficPackage, EmptyPackageCompletesNothing) {
    md::Bytes p38 = TrafficPackageWriter::Package(std::vector<md::Bytes>{});
    // A package with no entries is just the 38-byte header.
    ASSERT_EQ(38u, p38.size());
    CBVIDBinaryPackage p;
    Request(p, 2);
    // Read reports all 38 bytes consumed and still takes version 11 and interval 5 from the
    // header, though nothing completes.
    EXPECT_EQ(38u, p.Read(C(p38), 38));
    EXPECT_EQ(0, p.m_nComplete);
    EXPECT_EQ(0, p.IsHaveReadedData());
    EXPECT_EQ(11, p.m_nVersion);
    EXPECT_EQ(5, p.m_nInterval);
}

TEST_F(TrafficPackage, MalformedHeadersParseNothing) {
    md::Bytes one = TrafficPackageWriter::EntryBytes(Entry(3, {1, 2, 3}));
    md::Bytes good = TrafficPackageWriter::Package(std::vector<md::Bytes>{one});
    struct Case {
        const char* name;
        md::Bytes bytes;
        int requested;
        unsigned long length;
    };
    // The same package with version 10 or 12 is refused while the writer's default 11 is read.
    md::Bytes v10 = TrafficPackageWriter::Package(std::vector<md::Bytes>{one}, 5, 10);
    md::Bytes v12 = TrafficPackageWriter::Package(std::vector<md::Bytes>{one}, 5, 12);
    md::Bytes negative = good;
    // The entry count at offset 36 set to 0xFFFF is read as negative.
    md::SetU16At(negative, 36, 0xFFFF);
    md::Bytes magic = good;
    magic[5] = 'X';  // "TAMSUX" before the NUL
    md::Bytes magicLow = good;
    // The magic checked case-sensitively: one lowercase letter is enough to refuse it.
    magicLow[4] = 'u';
    std::vector<Case> cases = {
        {"no request", good, 0, good.size()},
        {"version 10", v10, 1, v10.size()},
        {"version 12", v12, 1, v12.size()},
        {"negative count", negative, 1, negative.size()},
        {"magic with a trailing byte", magic, 1, magic.size()},
        {"magic of another case", magicLow, 1, magicLow.size()},
        {"37 bytes", good, 1, 37},
        {"table not whole", good, 1, 41},
    };
    // Two entries when only one was requested.
    md::Bytes two = TrafficPackageWriter::Package(std::vector<md::Bytes>{one, one});
    cases.push_back({"count above requested", two, 1, two.size()});
    // For every bad header Read still reports the whole length consumed, yet completes no entry
    // and reports no new data.
    for (const Case& c : cases) {
        CBVIDBinaryPackage p;
        Request(p, c.requested);
        EXPECT_EQ(c.length, p.Read(C(c.bytes), c.length)) << c.name;
        EXPECT_EQ(0, p.m_nComplete) << c.name;
        EXPECT_EQ(0, p.IsHaveReadedData()) << c.name;
    }
}

TEST_F(TrafficPackage, EntriesCompleteAsBytesArrive) {
    md::Bytes e0 = TrafficPackageWriter::EntryBytes(Entry(3, {1, 2, 3}, 2, 50));
    md::Bytes e1 = TrafficPackageWriter::EntryBytes(Entry(4, {0, 1, 2, 3}, 2, 90));
    std::vector<size_t> at;
    // at receives each entry's offset inside the body.
    md::Bytes body = TrafficPackageWriter::Package(std::vector<md::Bytes>{e0, e1}, 5, 11, &at);
    CBVIDBinaryPackage p;
    Request(p, 2);
    CBVDBID second;
    second.m_describe = 16;
    second.m_col = 1;
    // The id asked for in Request counts as sent before any byte arrives.
    EXPECT_EQ(1, p.IsHaveSendedData(&second));
    // The second header is in, its sections are not: the timestamp rises,
    // the complete count does not.
    p.Read(C(body), at[1] + 40);
    // The first 40 bytes of the second entry hold its header, enough to raise the shared timestamp
    // to its 90, but only the first entry is complete.
    EXPECT_EQ(1, p.m_nComplete);
    EXPECT_EQ(1, p.IsHaveReadedData());
    EXPECT_EQ(90u, CBVIDBinaryPackage::s_ulStateTimestamp.load());
    EXPECT_EQ(0, p.IsHaveLoadedData(&second));
    // One more byte completes nothing, and IsHaveReadedData drops to 0: it reports whether the
    // last Read completed new entries, not whether any exist.
    p.Read(C(body), at[1] + 41);
    EXPECT_EQ(0, p.IsHaveReadedData());
    p.Read(C(body), body.size());
    EXPECT_EQ(2, p.m_nComplete);
    EXPECT_EQ(1, p.IsHaveReadedData());
    EXPECT_EQ(1, p.IsHaveLoadedData(&second));
    // GetEntry points into the caller's buffer at the entry's offset, so that buffer must outlive
    // the package's use of it.
    EXPECT_EQ(C(body) + at[1], p.GetEntry(1));
    EXPECT_EQ(static_cast<int32_t>(e1.size()), p.GetEntryLength(1));
    // Reading the same bytes again finds both entries already complete.
    p.Read(C(body), body.size());
    EXPECT_EQ(0, p.IsHaveReadedData());
}

TEST_F(TrafficPackage, HugeOrMalformedLengthsNeverComplete) {
    md::Bytes e = TrafficPackageWriter::EntryBytes(Entry(3, {1, 2, 3}));
    struct Case {
        int32_t a, b;
    } cases[] = {{0x7FFFFFF0, 0x7FFFFFF0}, {-2, 10}, {10, -5}, {static_cast<int32_t>(0x80000000u), 0}};
    for (const Case& c : cases) {
        md::Bytes spoiled = e;
        md::SetU32At(spoiled, md::kTrafficStateLengthAt, static_cast<uint32_t>(c.a));
        md::SetU32At(spoiled, md::kTrafficShapeLengthAt, static_cast<uint32_t>(c.b));
        md::Bytes body = TrafficPackageWriter::Package(std::vector<md::Bytes>{spoiled});
        CBVIDBinaryPackage p;
        Request(p, 1);
        p.Read(C(body), body.size());
        EXPECT_EQ(0, p.m_nComplete) << c.a << " " << c.b;
    }
    // An offset before the package or past its end ends the scan.
    md::Bytes body = TrafficPackageWriter::Package(std::vector<md::Bytes>{e});
    for (uint32_t offset : {0xFFFFFFF0u, 0x7FFFFFFFu}) {
        md::Bytes spoiled = body;
        // Offset 38 is the first table slot, right after the header; both values point outside the
        // body.
        md::SetU32At(spoiled, 38, offset);
        CBVIDBinaryPackage p;
        Request(p, 1);
        p.Read(C(spoiled), spoiled.size());
        EXPECT_EQ(0, p.m_nComplete);
    }
}

TEST_F(TrafficPackage, DecodesStylePlusState) {
    struct Case {
        uint16_t bits;
        size_t arcs;
        std::vector<uint8_t> states;
    } cases[] = {
        {2, 3, {1, 2, 3}},
        {2, 6, {3, 2, 1, 0, 3, 1}},  // crosses a byte after four arcs
        {4, 3, {9, 15, 4}},          // two in the first byte, one in the top of the second
        {4, 2, {0, 14}},
    };
    for (const Case& c : cases) {
        // Each case writes one entry holding both sections.
        md::Bytes entry = TrafficPackageWriter::EntryBytes(Entry(c.arcs, c.states, c.bits));
        CBVIDDataTMPEntity entity;
        int error = 0;
        // The shape is read first; ReadState then adds states to the arcs the shape created.
        ASSERT_EQ(0, entity.ReadShape(C(entry), entry.size(), error));
        ASSERT_EQ(0, entity.ReadState(C(entry), entry.size(), error)) << c.bits;
        std::vector<int32_t> expected;
        // For example bits 4 with states {9,15,4} gives 109, 115 and 204.
        for (size_t k = 0; k < c.arcs; ++k) expected.push_back((k < 2 ? 100 : 200) + c.states[k]);
        EXPECT_EQ(expected, Values(entity)) << c.bits << " bits, " << c.arcs << " arcs";
        EXPECT_EQ(7u, entity.m_nVersion);
        EXPECT_EQ(8192, entity.m_bound.left);
        EXPECT_EQ(24576, entity.m_bound.top);
        // The first arc keeps both points of its line.
        EXPECT_EQ(2, entity.GetData()[0]->GetData()[0]->GetCount());
        // A deep copy keeps the values and owns its arcs.
        CBVIDDataTMPEntity copy(entity);
        // Releasing the original after copying checks the copy owns its arcs.
        entity.Release();
        EXPECT_EQ(expected, Values(copy));
    }
    // The 4-bit layout byte by byte: 9 and 15 in the first byte, 4 on top of the second.
    md::Bytes state = TrafficPackageWriter::StateSection(Entry(3, {9, 15, 4}, 4));
    // 9 is 1001 and 15 is 1111, packed high nibble first into 0x9F; 4 alone in the high nibble
    // gives 0x40.
    EXPECT_EQ(0x9F, state[2 + 4 + 2]);
    EXPECT_EQ(0x40, state[2 + 4 + 3]);
}

TEST_F(TrafficPackage, SectionsMissingOrSpoiledFail) {
    md::TrafficEntry stateOnly = Entry(3, {1, 2, 3});
    stateOnly.hasShape = false;
    md::TrafficEntry shapeOnly = Entry(3, {1, 2, 3});
    shapeOnly.hasState = false;
    md::Bytes so = TrafficPackageWriter::EntryBytes(stateOnly);
    md::Bytes sh = TrafficPackageWriter::EntryBytes(shapeOnly);
    // A state-only entry is complete in the package but gives no shape.
    md::Bytes body = TrafficPackageWriter::Package(std::vector<md::Bytes>{so});
    CBVIDBinaryPackage p;
    Request(p, 1);
    p.Read(C(body), body.size());
    // An entry without a shape still counts as complete in the package; GetShapeLength returns -1
    // for it.
    EXPECT_EQ(1, p.m_nComplete);
    EXPECT_EQ(-1, p.GetShapeLength(0));
    CBVIDDataTMPEntity entity;
    int error = 0;
    EXPECT_EQ(-1, entity.ReadShape(C(so), so.size(), error));
    EXPECT_EQ(0, entity.GetSize());
    ASSERT_EQ(0, entity.ReadShape(C(sh), sh.size(), error));
    // A failed ReadState also drops the shape read before, leaving no elements and version 0.
    EXPECT_EQ(-1, entity.ReadState(C(sh), sh.size(), error));
    EXPECT_EQ(0, entity.GetSize());
    EXPECT_EQ(0u, entity.m_nVersion);
    // One byte short of the entry, a null buffer or only 39 bytes all fail.
    EXPECT_EQ(-1, entity.ReadShape(C(sh), sh.size() - 1, error));
    EXPECT_EQ(-1, entity.ReadShape(nullptr, 100, error));
    EXPECT_EQ(-1, entity.ReadShape(C(sh), 39, error));
}

TEST_F(TrafficPackage, StateThatDoesNotMatchTheShapeFails) {
    md::Bytes shape = TrafficPackageWriter::EntryBytes(Entry(3, {1, 2, 3}, 2, 100));
    struct Case {
        const char* name;
        md::TrafficEntry state;
        // The newest timestamp already seen, preset before each case; a state stamped 99 after 100
        // was seen is refused.
        uint32_t newestSeen;
    };
    md::TrafficEntry otherBound = Entry(3, {1, 1, 1}, 2, 100);
    otherBound.right += 8192;
    md::TrafficEntry otherCount = Entry(4, {1, 1, 1, 1}, 2, 100);
    md::TrafficEntry otherType = Entry(3, {1, 1, 1}, 2, 100);
    otherType.recordType = 3;
    md::TrafficEntry bits10 = Entry(3, {1, 1, 1}, 10, 100);
    md::TrafficEntry bits3 = Entry(3, {1, 1, 1}, 3, 100);
    md::TrafficEntry bits0 = Entry(3, {1, 1, 1}, 0, 100);
    md::TrafficEntry bits6 = Entry(3, {1, 1, 1}, 6, 100);
    std::vector<Case> cases = {
        {"older timestamp", Entry(3, {1, 1, 1}, 2, 99), 100},
        {"other bound", otherBound, 0},
        {"other arc count", otherCount, 0},
        {"record type 3", otherType, 0},
        {"bits 10", bits10, 0},
        {"bits 3", bits3, 0},
        {"bits 0", bits0, 0},
        {"bits 6", bits6, 0},
    };
    for (const Case& c : cases) {
        CBVIDBinaryPackage::s_ulStateTimestamp = c.newestSeen;
        CBVIDDataTMPEntity entity;
        int error = 0;
        ASSERT_EQ(0, entity.ReadShape(C(shape), shape.size(), error)) << c.name;
        md::Bytes state = TrafficPackageWriter::EntryBytes(c.state);
        EXPECT_EQ(-1, entity.ReadState(C(state), state.size(), error)) << c.name;
        // Each mismatch also clears the shape just read.
        EXPECT_EQ(0, entity.GetSize()) << c.name;
    }
    // An element without arcs succeeds even with bits 0.
    CBVIDBinaryPackage::s_ulStateTimestamp = 0;
    md::TrafficEntry empty = Entry(0, {}, 0);
    md::Bytes e = TrafficPackageWriter::EntryBytes(empty);
    CBVIDDataTMPEntity entity;
    int error = 0;
    ASSERT_EQ(0, entity.ReadShape(C(e), e.size(), error));
    EXPECT_EQ(0, entity.ReadState(C(e), e.size(), error));
    // No arcs means no states to unpack, so bits 0 passes and the element is kept.
    EXPECT_EQ(1, entity.GetSize());
}

// Element records whose groups, arc counts or arc lengths leave the record
// fail instead of reading or writing past it.
TEST_F(TrafficPackage, ElementRecordsStayInsideTheirBounds) {
    md::TrafficEntry entry = Entry(3, {1, 2, 3});
    md::Bytes shape = TrafficPackageWriter::ShapeSection(entry);
    // The element record starts after count (2) and one offset (4).
    const size_t rec = 6;
    // 6 + 12 = 18: the record's 4-byte group count and two 4-byte group offsets come before the
    // first group.
    const size_t group0 = rec + md::Bytes::size_type(4 + 8);  // after G and two group offsets
    // Writes one field of width 2 or 4 into a copy of the shape section and returns the record
    // part from rec on.
    auto spoil = [&](size_t at, uint32_t v, int width) {
        md::Bytes s = shape;
        if (width == 2) {
            md::SetU16At(s, at, v);
        } else {
            md::SetU32At(s, at, v);
        }
        return std::vector<uint8_t>(s.begin() + rec, s.end());
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
    } cases[] = {
        {"group count beyond", spoil(rec, 0x40000000u, 4)},   {"group offset beyond", spoil(rec + 4, 5000, 4)},
        {"arc count negative", spoil(group0 + 4, 0xFFFF, 2)}, {"arc count beyond", spoil(group0 + 4, 0x7FFF, 2)},
        {"arc length beyond", spoil(group0 + 6, 0x7000, 2)},  {"arc length not whole points", spoil(group0 + 6, 7, 2)},
        {"arc length zero", spoil(group0 + 6, 0, 2)},
    };
    for (const Case& c : cases) {
        CBVIDDataTMPElement element;
        int error = 0;
        // Every spoiled record fails and leaves the element empty.
        EXPECT_EQ(-1, element.ReadShape(C(c.record), c.record.size(), error)) << c.name;
        EXPECT_EQ(0, element.GetCount()) << c.name;
    }
    std::vector<uint8_t> good(shape.begin() + rec, shape.end());
    CBVIDDataTMPElement element;
    int error = 0;
    EXPECT_EQ(0, element.ReadShape(C(good), good.size(), error));
    EXPECT_EQ(3, element.GetCount());
    // The state record must hold the arc count it claims and every value.
    md::Bytes st = TrafficPackageWriter::StateSection(entry);
    std::vector<uint8_t> srec(st.begin() + 6, st.end());
    // A state record cut to 2 bytes cannot hold the claimed arc count and its 2-bit values, so it
    // fails and also clears the three arcs the shape gave.
    EXPECT_EQ(-1, element.ReadState(C(srec), 2, error, 2));
    EXPECT_EQ(0, element.GetCount());
}

// Groups whose arc counts add up beyond 65,535 fail; a 16-bit total would
// wrap and allocate fewer arcs than are then written.
TEST_F(TrafficPackage, ArcCountsBeyondSixteenBitsFail) {
    md::Bytes arc = md::Line(0xFF, {{0, 0}});  // 5 bytes
    md::Bytes record;
    // 3 groups of 30000 arcs total 90000; kept in 16 bits that would wrap to 24464.
    const int groups = 3;
    const int perGroup = 30000;
    md::PutU32(record, groups);
    // Each group: 4-byte style, 2-byte count, one 2-byte length per arc, then the arcs; 4 + 2 +
    // 60000 + 150000 = 210006 bytes.
    size_t groupSize = 4 + 2 + 2 * perGroup + arc.size() * perGroup;
    // Offsets count from the record start, past the count and three 4-byte offsets: 16, 210022 and
    // 420028.
    for (int g = 0; g < groups; ++g) md::PutU32(record, static_cast<uint32_t>(4 + 4 * groups + g * groupSize));
    for (int g = 0; g < groups; ++g) {
        md::PutU32(record, 1);
        md::PutU16(record, perGroup);
        for (int k = 0; k < perGroup; ++k) md::PutU16(record, static_cast<uint32_t>(arc.size()));
        for (int k = 0; k < perGroup; ++k) md::PutBytes(record, arc);
    }
    CBVIDDataTMPElement element;
    int error = 0;
    EXPECT_EQ(-1, element.ReadShape(C(record), record.size(), error));
    EXPECT_EQ(0, element.GetCount());
}

}  // namespace
