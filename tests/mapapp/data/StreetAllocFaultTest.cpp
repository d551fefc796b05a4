// The street-view readers through every failing allocation: a description
// read from its answer bundle with its link arrows, the panorama tile
// enumeration, and a description answer taken into the cache and the store.
#include <gtest/gtest.h>

#include <string>

#include "AllocFaultSweep.h"
#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "StreetViewWriter.h"
#include "com/util/VBundle.h"
#include "data/BVDBBuffer.h"
#include "data/BVDEDataCfg.h"
#include "data/BVSDDataDES.h"
#include "data/BVSDDescription.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
namespace md = vitest::mapdata;

md::Panorama Linked() {
    md::Panorama p;
    p.id = "pano_a";
    p.x = 1000000;
    p.y = 2000000;
    p.rname = "Main";
    p.links = {{"pano_b", "1", "East", p.x + 500, p.y, 0, 90.0}, {"pano_c", "1", "North", p.x, p.y + 700, 0, 0.0}};
    return p;
}

// The description requests with a request in flight that a body answers.
class Answered : public DesRequest {
public:
    int Answer(int type, const std::string& body) {
        m_nType = type;
        m_params.Clear();
        m_params.SetInt(CVString("x"), 10000);
        m_params.SetInt(CVString("y"), 20000);
        m_params.SetInt(CVString("z"), 0);
        m_recv.Release();
        if (RstProc(body.data(), body.size(), m_nCounter, static_cast<uint32_t>(type)) != 1) return 0;
        return RstParse(m_nCounter, static_cast<uint32_t>(type));
    }
};

TEST(StreetAllocFault, DescriptionAndArrows) {
    CVBundle bundle;
    ASSERT_EQ(1, bundle.InitWithString(CVString(md::DescriptionJson(Linked()).c_str())));
    CBVSDescription description;
    CBVSDDataVectorEntity arrows;
    vitest::AllocFaultSweep sweep;
    sweep.name = "street-view description and arrows";
    // A key text that cannot be made reads as an absent key: the record is
    // then whole but without that value.
    sweep.mayRecover = true;
    sweep.setup = [&] {
        description.Init();
        arrows.Release();
    };
    sweep.run = [&] {
        int error = 0;
        return description.ParseBundle(bundle) == 1 && arrows.Read(description, error) == 0;
    };
    sweep.verify = [&](bool) {
        if (arrows.GetElement() != nullptr) {
            EXPECT_EQ(description.m_arrTopo.GetSize(), arrows.GetElement()->GetData().GetSize());
        }
        EXPECT_TRUE(description.m_arrTopo.GetSize() == 0 || description.m_arrTopo.GetSize() == 2);
    };
    sweep.teardown = [&] {
        description.Init();
        arrows.Release();
    };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST(StreetAllocFault, TileEnumeration) {
    CVArray<CBVDBID> ids;
    const CVRect sphere(0, 180, 360, 0);
    vitest::AllocFaultSweep sweep;
    sweep.name = "panorama tile enumeration";
    sweep.setup = [&] { ids.RemoveAll(); };
    sweep.run = [&] { return CBVSDID_Query("pano_a", 3, &sphere, ids, 0, 0) == 1 && ids.GetSize() == 8; };
    sweep.verify = [&](bool) { EXPECT_LE(ids.GetSize(), 8); };
    sweep.teardown = [&] { ids.RemoveAll(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST(StreetAllocFault, DescriptionAnswerCachedAndStored) {
    ASSERT_TRUE(vitest::RegisterEngineComponents());
    const std::string dir = datatest::FreshDir("streetalloc");
    ASSERT_FALSE(dir.empty());
    CBVDEDataCfg cfg;
    CBVDBBuffer buffer;
    CBVSDDesCache cache;
    const std::string body = md::XYDesAnswer(0, 1, {Linked()});
    Answered des;
    ASSERT_EQ(1, des.Init(CVString(dir.c_str()), CVString(), &cfg, &buffer, &cache, 2, 2000, -1));
    ASSERT_EQ(1, des.Answer(EBVSD_DES_XYDES, body));
    ASSERT_EQ(1, des.IsExisted(EBVSD_DES_XYDES, CVString("10000_20000_0")));
    int parsed = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "street-view description answer";
    // An answer handled in part is reported with lParam 2, not as a failure.
    sweep.mayRecover = true;
    sweep.setup = [&] {
        cache.Init(8);
        des.Init(CVString(dir.c_str()), CVString(), &cfg, &buffer, &cache, 2, 2000, -1);
        des.OnTemporyClean();
    };
    sweep.run = [&] {
        parsed = des.Answer(EBVSD_DES_XYDES, body);
        return parsed == 1 && des.IsExisted(EBVSD_DES_XYDES, CVString("10000_20000_0")) == 1;
    };
    sweep.verify = [&](bool) {
        // What was stored reads back whole: the id's JSON is a description.
        CVBundle known = des.Query(EBVSD_DES_IDDES, CVString("pano_a"));
        CBVSDescription d;
        if (known.ContainsKey(CVString("ID"))) {
            EXPECT_EQ(1, d.ParseBundle(known));
            EXPECT_EQ(2, d.m_arrTopo.GetSize());
        }
    };
    sweep.teardown = [&] { cache.Release(); };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace
