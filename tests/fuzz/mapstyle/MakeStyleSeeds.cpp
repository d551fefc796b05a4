// Writes the style fuzz seeds: style files of one and two sets, packs
// (complete, update, empty), and extension tables.
#include <string>

#include "StyleWriter.h"

using namespace vitest::mapview;

int main(int argc, char** argv) {
    // Three output directories are required (styles, packs, tables); otherwise it exits with 2.
    if (argc != 4) return 2;
    const std::string styles = std::string(argv[1]) + "/";
    const std::string packs = std::string(argv[2]) + "/";
    const std::string tables = std::string(argv[3]) + "/";
    StyleSet set;
    set.background = 0xFF102030u;
    set.levels = {{{{1, 10, 11}, {2, 12, 13, 14}, {3, 15}}}, {{{1, 11}}}};
    // Each section pairs a record size with a single record. The third uses the literal size 6.
    set.sections = {{kStyleRecordSizes[0], {IconRecord(10, 0, "abc", 1)}},
                    {kStyleRecordSizes[1], {LineRecord(11, 1, 2, 1, 4, 6, "tex", 0)}},
                    {6, {SurfaceRecord(12, 3)}},
                    {kStyleRecordSizes[3], {BuildingRecord(13, 10, 150, 1, 2, 3)}},
                    {kStyleRecordSizes[4], {TextRecord(14, 4, 5, 6, 20)}},
                    {kStyleRecordSizes[5], {ArrowRecord(15, 1, "abc", 7)}}};
    // set0 holds the style set once and set2 holds it twice.
    WriteBytes(styles + "set0", StyleFile({set}));
    WriteBytes(styles + "set2", StyleFile({set, set}));
    const std::vector<PackEntry> small = {{"a", {1, 2, 3}}, {"MapRes/b.png", {4, 5}}};
    // All three packs share the two small entries, except "empty", which has none. Only "complete"
    // passes the last flag.
    WriteBytes(packs + "complete", ResPack(3, 1, 0, small, true));
    WriteBytes(packs + "update", ResPack(9, 1, 1, small));
    WriteBytes(packs + "empty", ResPack(9, 1, 1, {}));
    // Of the standard entries, only the three tables that the extension fuzzer packs are written,
    // each under its own name.
    for (const PackEntry& e : StandardPackEntries()) {
        if (e.name == "point.sty" || e.name == "line.sty" || e.name == "imgres.cfg")
            WriteBytes(tables + e.name, e.bytes);
    }
    return 0;
}
