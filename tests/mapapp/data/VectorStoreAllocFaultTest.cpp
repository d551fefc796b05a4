// The vector map temporary store through every failing allocation: storing
// the entries of an answer and reading the stored tiles back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "MapDataWriter.h"
#include "OfflineFrameSupport.h"
#include "core/VDataStorageInterface.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMDCache.h"
#include "data/BVMDDataTMP.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
namespace md = vitest::mapdata;

// Only the last cell varies with n, so Tile(0), Tile(1) and Tile(2) give three different storage
// keys.
CBVDBID Tile(int n) {
    CBVDBID id;
    id.m_describe = 1;
    id.m_tierDepth = 4;
    id.m_tier = 2;
    id.m_reqLevel = 14;
    id.m_cell[3] = n;
    return id;
}

class VectorStoreAllocFault : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        // The three ids line up with the three entries of package_; ids_[2] is the tile Open gives
        // an older stored record, which the unchanged third entry needs.
        for (int i = 0; i < 3; ++i) ids_.push_back(Tile(i));
        // A packed record, an empty tile and an unchanged one (stored earlier).
        package_ = md::ResponsePackage({md::Entry(md::StoredRecord(1000, 5, offlinetest::TinyTile(300), true)),
                                        md::EmptyEntry(), md::UnchangedEntry()});
        // The older record has data version 4, below the 5 set next in the version table, so the
        // unchanged entry finds a stored record to restamp.
        old_ = md::StoredRecord(1000, 4, offlinetest::TinyTile(20), false);
        cfg_.m_version.m_local.m_values[EBVDC_VER_MAP_DATA] = 5;
    }
    void Open() {
        tmp_.reset(new CBVMDDataTMP);
        tmp_->m_nDescription = 1;
        std::string dir = datatest::FreshDir("vector_fault");
        // Init returns 1 on success; each Open starts from a new directory, so no earlier run's
        // records remain.
        ASSERT_EQ(1, tmp_->Init(CVString(dir.c_str()), CVString(""), &cfg_, &buffer_, &cache_, 4, 100, -1));
        CVString key;
        ids_[2].GetMapCID(key);
        // The older record is written straight into storage before any parse, so it is there
        // whatever the parse does.
        ASSERT_EQ(1, tmp_->Storage()->SetKey(key, reinterpret_cast<char*>(old_.data()), static_cast<int>(old_.size())));
    }
    void Expect() {
        // The package is emptied and refilled with the three ids and an expected count of 3, so
        // RstParse has the list its entries are matched against.
        tmp_->m_package.Release();
        for (const CBVDBID& id : ids_) ASSERT_TRUE(tmp_->m_package.m_arrIds.Add(id) >= 0);
        tmp_->m_package.m_nExpected = 3;
    }
    // Counts the ids the store reports as present; 3 means every entry of the answer was kept.
    int Present() {
        int n = 0;
        for (CBVDBID& id : ids_) n += tmp_->IsExisted(&id);
        return n;
    }

    CBVDEDataCfg cfg_;
    CBVDBBuffer buffer_;
    CBVMDCache cache_;
    std::unique_ptr<CBVMDDataTMP> tmp_;
    std::vector<CBVDBID> ids_;
    md::Bytes package_;
    md::Bytes old_;
};

TEST_F(VectorStoreAllocFault, StoreAnAnswerAndQueryItsTiles) {
    vitest::AllocFaultSweep sweep;
    sweep.name = "vector store";
    sweep.mayRecover = true;
    sweep.setup = [&] {
        // Setup runs before each injected failure, so every attempt starts from a fresh store and
        // a fresh outstanding list.
        Open();
        Expect();
    };
    sweep.run = [&] {
        tmp_->RstParse(reinterpret_cast<const char*>(package_.data()), package_.size());
        return Present() == 3;
    };
    sweep.verify = [&](bool) {
        // Every tile is stored whole or not at all; the older record stays readable.
        for (const CBVDBID& id : ids_) {
            CBVDBEntiy* e = tmp_->Query(&id);
            CVString key;
            id.GetMapCID(key);
            // An entity is required only where the key was written; a tile whose write failed may
            // query as anything.
            if (tmp_->Storage()->IsExist(key)) {
                EXPECT_NE(nullptr, e);
            }
            _tamsu_vi::VDelete(e);
        }
    };
    // Dropping the store here lets the next attempt's Open build a new one.
    sweep.teardown = [&] { tmp_.reset(); };
    // A count above zero shows the sweep failed at least one allocation inside RstParse or
    // IsExisted.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);

    // A clean open and parse with no failures injected gives the three stored tiles the query
    // sweep reads.
    Open();
    Expect();
    tmp_->RstParse(reinterpret_cast<const char*>(package_.data()), package_.size());
    ASSERT_EQ(3, Present());
    CBVDBEntiy* entity = nullptr;
    vitest::AllocFaultSweep query;
    query.name = "vector store query";
    query.mayRecover = true;
    // The entity is kept in an outer variable so teardown can delete it after verify has looked at
    // it.
    query.run = [&] { return (entity = tmp_->Query(&ids_[0])) != nullptr; };
    query.verify = [&](bool) {
        // Memory running out never costs the stored record.
        CVString key;
        ids_[0].GetMapCID(key);
        EXPECT_TRUE(tmp_->Storage()->IsExist(key));
        if (entity != nullptr) {
            // A query that survives must give the same size as one with no failures.
            EXPECT_EQ(1, entity->GetSize());
        }
    };
    query.teardown = [&] {
        // Resetting to null after the delete keeps a later attempt that returns null from deleting
        // the same entity twice.
        _tamsu_vi::VDelete(entity);
        entity = nullptr;
    };
    EXPECT_GT(vitest::SweepAllocationFailures(query).injected, 0u);
}

}  // namespace
