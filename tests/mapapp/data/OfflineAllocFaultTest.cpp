// The offline city file reader and storage frame driven through every
// failing allocation: the header read, a frame opening a file and reading a
// tile, and a tile written back. Each answers failure or a whole result,
// the file on disk is either as before or as written, and nothing leaks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "DataTestSupport.h"
#include "MapDataWriter.h"
#include "OfflineCityWriter.h"
#include "OfflineFrameSupport.h"
#include "data/BVDBEntiy.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMDFrame.h"
#include "data/BVMDInfo.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using datatest::FreshDir;
using datatest::ReadFile;
using datatest::S;
using datatest::WriteFile;
using offlinetest::TileRect;
using offlinetest::TinyTile;
namespace md = vitest::mapdata;

// Copies the builder's bytes into a string for WriteFile and comparisons.
std::string Str(const md::Bytes& b) { return std::string(b.begin(), b.end()); }

// Builds a whole offline city file of the given version holding four stored records. Each is made
// from a different TinyTile argument, 60 to 63.
md::Bytes File(int32_t version) {
    std::vector<md::Bytes> records;
    for (int i = 0; i < 4; ++i) records.push_back(md::StoredRecord(version, 1, TinyTile(60 + i), true));
    return md::OfflineCityFile(version, 131, 9, offlinetest::kLeft, offlinetest::kBottom, offlinetest::kTile, 2, 2, 11,
                               20, 18, records);
}

TEST(OfflineAllocFault, HeaderRead) {
    const int32_t grid[4] = {0, 0, 4096, 4096};
    // A version 2000 header with two index layers of 5 and 3 levels.
    md::OfflineCityWriter w(2000, 131, 9, grid, 3, 10);
    md::OfflineLayer a, b;
    a.levelCount = 5;
    b.levelCount = 3;
    w.AddLayer(a);
    w.AddLayer(b);
    const md::Bytes head = w.Build();
    std::unique_ptr<CBVMDInfo> info;
    vitest::AllocFaultSweep sweep;
    // A fresh info for every pass, so a failed read cannot leave state behind for the next one.
    sweep.setup = [&] { info = std::make_unique<CBVMDInfo>(); };
    // The header is 256 bytes; success means Read consumed all of them.
    sweep.run = [&] { return info->Read(reinterpret_cast<const char*>(head.data()), 256) == 256; };
    sweep.verify = [&](bool injected) {
        if (injected) {
            // A read that met a failing allocation must drop everything, leaving no layers.
            EXPECT_EQ(0, info->GetLayerCount());
        } else {
            EXPECT_EQ(2, info->GetLayerCount());
            // A deep copy through failing allocations is whole or empty.
            CBVMDInfo copy(*info);
            EXPECT_TRUE(copy.GetLayerCount() == 0 || copy.GetLayerCount() == 2);
        }
    };
    sweep.teardown = [&] { info.reset(); };
    // More than one injected failure shows the read allocates at several points, each of which is
    // exercised.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 1u);
}

TEST(OfflineAllocFault, FrameOpenAndTileRead) {
    const std::string dir = FreshDir("offline-frame-sweep");
    for (int32_t version : {1000, 2000}) {
        SCOPED_TRACE(version);
        // Each version rewrites the same file name, which Query reaches as "c131".
        WriteFile(dir + "c131.dat", Str(File(version)));
        // The buffer outlives all passes; Init only receives its address.
        CBVDBBuffer buffer;
        std::unique_ptr<CBVMDFrame> frame;
        CBVDBEntiy* e = nullptr;
        const CVRect r = TileRect(1);
        vitest::AllocFaultSweep sweep;
        // The index cache may refuse a record for want of memory; the frame
        // then keeps it for the walk and still reads the tile.
        sweep.mayRecover = true;
        sweep.setup = [&] {
            frame = std::make_unique<CBVMDFrame>();
            frame->SetKind(1);
            ASSERT_EQ(1, frame->Init(S(dir.c_str()), 8, &buffer, nullptr));
        };
        // Asks for the tile at TileRect(1), level 15. The result is kept in e so verify and
        // teardown can use it.
        sweep.run = [&] { return (e = frame->Query(S("c131"), 0, 15, &r)) != nullptr; };
        sweep.verify = [&](bool) {
            // Failing is an accepted answer. A returned entity must be whole: one item whose bound
            // starts at the requested rect's left.
            if (e == nullptr) return;
            EXPECT_EQ(1, e->GetSize());
            EXPECT_EQ(r.left, e->GetID().m_bound.left);
        };
        sweep.teardown = [&] {
            // The entity comes from Query and is freed with VDelete. Clearing e keeps a later
            // failing pass from freeing it twice.
            if (e != nullptr) _tamsu_vi::VDelete(e);
            e = nullptr;
            frame.reset();
        };
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 3u);
    }
}

TEST(OfflineAllocFault, FrameUpdate) {
    const std::string dir = FreshDir("offline-update-sweep");
    const md::Bytes original = File(2000);
    // A record built from a larger TinyTile than those in the file, for the tile at TileRect(2).
    const md::Bytes longer = md::StoredRecord(2000, 1, TinyTile(400), false);
    CBVDEDataCfg cfg;
    // The frame gets the config, whose userdat registers city 131 under file "c131" with server
    // version 77.
    ASSERT_EQ(1, cfg.m_userdat.Init(S(dir.c_str())));
    CBVDCUserdatRecord rec;
    rec.m_local.m_nId = rec.m_server.m_nId = 131;
    rec.m_local.m_strFile = rec.m_server.m_strFile = S("c131");
    rec.m_server.m_nVersion = 77;
    ASSERT_EQ(1, cfg.m_userdat.Add(rec));
    CBVDBBuffer buffer;
    std::unique_ptr<CBVMDFrame> frame;
    std::string written;
    CBVDBID id;
    id.m_level = 15;
    id.m_bound = TileRect(2);
    vitest::AllocFaultSweep sweep;
    sweep.mayRecover = true;
    sweep.setup = [&] {
        // Restores the original file on every pass, so each update starts from the same bytes.
        WriteFile(dir + "c131.dat", Str(original));
        frame = std::make_unique<CBVMDFrame>();
        frame->SetKind(1);
        ASSERT_EQ(1, frame->Init(S(dir.c_str()), 8, &buffer, &cfg));
    };
    sweep.run = [&] { return frame->Update(S("c131"), 0, &id, longer.data(), static_cast<long>(longer.size())) == 1; };
    sweep.verify = [&](bool) {
        const std::string disk = ReadFile(dir + "c131.dat");
        // The first changed file seen becomes the reference. Every later pass must leave either
        // the original or exactly that, so a half-done write shows up.
        if (written.empty() && disk != Str(original)) written = disk;
        EXPECT_TRUE(disk == Str(original) || disk == written) << "a half-written file";
    };
    sweep.teardown = [&] { frame.reset(); };
    vitest::SweepAllocationFailures(sweep);
    // A successful update makes the file grow by exactly the new record's size. If no pass ever
    // wrote, written stays empty and this fails.
    EXPECT_EQ(original.size() + longer.size(), written.size());
}

}  // namespace
