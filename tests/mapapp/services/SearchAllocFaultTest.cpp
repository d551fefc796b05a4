// The detail, suggestion and tool parsers and the search front's answer
// road driven through every failing allocation: each completes or fails, no
// fault, nothing leaked, and the front takes the next answer whole.
#include <gtest/gtest.h>

#include <string>

#include "AllocFaultSweep.h"
#include "SearchTestSupport.h"
#include "services/search/CommonToolJsonPharser.h"
#include "services/search/DetailJsonObjParser.h"
#include "services/search/SearchControl.h"
#include "services/search/SugSearchJsonObjParser.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

using searchtest::Answer;

// Each parser is swept over failing allocations. Setup makes a fresh bundle for every attempt and
// teardown deletes it, so an attempt that fails part way leaves nothing behind for the next one.
// The JSON is parsed once, before the sweep, so only the parser's own allocations are failed.
TEST(SearchAllocFault, DetailSuggestionAndToolParsers) {
    _tamsu_vi::CVCMMap::GlobalInit();
    struct Case {
        const char* name;
        // Every parser takes the parsed JSON root and fills the given bundle. The sweep counts a
        // return of 1 as success.
        int (*parse)(_tamsu_vi::cJSON*, CVBundle&);
        const char* json;
    };
    // Each body is kept small but reaches the parser's nested branches, for example the empty
    // station object inside the bus line's content array.
    const Case cases[] = {
        {"bus line detail", CDetailJsonObjParser::ParseBusLineDetail, R"({"result":{},"content":[{"stations":[{}]}]})"},
        {"suggestion", CSugSearchJsonObjParser::ParseSuggestRst, R"({"q":"a","s":["x$y$z$a$1$"]})"},
        {"geocoding", CCommonToolJsonPharser::ParseRGCRst,
         R"({"result":{},"content":{"address":"A","point":{"x":"1","y":"2"},"surround_poi":[]}})"},
        {"shared poi", CCommonToolJsonPharser::ParsePoiRGCInfo, R"({"content":{"point":"1|2","title":"t"}})"},
        {"links", CCommonToolJsonPharser::ParseRecommandLinkResult, R"([{"name":"n","url":"u","summary":"s"}])"},
    };
    for (const Case& c : cases) {
        Answer answer(c.json);
        ASSERT_NE(nullptr, answer.get()) << c.name;
        // Shared by reference among the three lambdas. Teardown resets it to null after deleting
        // it, so no attempt sees the previous attempt's bundle.
        CVBundle* out = nullptr;
        vitest::AllocFaultSweep sweep;
        sweep.name = c.name;
        // Bundles drop what they cannot store; the parse answers as its
        // members allow.
        sweep.mayRecover = true;
        sweep.setup = [&] { out = new CVBundle(); };
        sweep.run = [&] { return c.parse(answer.get(), *out) == 1; };
        sweep.teardown = [&] {
            delete out;
            out = nullptr;
        };
        vitest::SweepAllocationFailures(sweep);
    }
    // Swept on its own with its own body: poiType 3 together with a bus-line list and a nested
    // exit list inside around_info.
    Answer detail(R"({"poiType":3,"blinfo":[{}],"ext":{"around_info":[[{"exit_name":"A"}]]}})");
    CVBundle* out = nullptr;
    vitest::AllocFaultSweep sweep;
    sweep.name = "poi detail";
    sweep.mayRecover = true;
    sweep.setup = [&] { out = new CVBundle(); };
    sweep.run = [&] { return CDetailJsonObjParser::ParsePoiDetail(detail.get(), *out) == 1; };
    sweep.teardown = [&] {
        delete out;
        out = nullptr;
    };
    vitest::SweepAllocationFailures(sweep);
}

// The whole answer path of a live front is swept: data event, completion, conversion, parsing and
// storing.
TEST(SearchAllocFault, AnswerRoadOfTheFront) {
    ASSERT_TRUE(searchtest::RegisterSearchComponents());
    CVComServer::ComRegist(CVString(kSearchClsid), IVSearchFactory::CreateInstance);
    void* made = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(kSearchClsid), CVString(kSearchIid), &made));
    ASSERT_NE(nullptr, made);
    // The COM pointer is a CSearchInterface; it is cast down to CSearchControl to reach Update and
    // Client, which the answer path needs.
    auto* front = static_cast<CSearchControl*>(static_cast<CSearchInterface*>(made));
    const std::string body = R"({"result":{"type":11,"op_addr":1},"addrs":[{}]})";
    uint32_t id = 0;
    auto deliver = [&] {
        // The request id goes up on each delivery, so the front never takes a delivery as stale.
        // The other file shows that id 0, below the counter, posts nothing.
        _tamsu_vi::tag_MessageExtParam ext{0, 0, ++id};
        // The whole body goes in one data event, followed by the completion that makes the front
        // parse it.
        front->Update(front->Client(0), _tamsu_vi::HTTP_EVENT_DATA, reinterpret_cast<unsigned long>(body.data()),
                      body.size(), ext);
        front->Update(front->Client(0), _tamsu_vi::HTTP_EVENT_COMPLETE, 0, 0, ext);
    };
    vitest::AllocFaultSweep sweep;
    sweep.name = "answer road";
    sweep.mayRecover = true;
    sweep.run = [&] {
        deliver();
        // An attempt counts as a success only when the stored list under type 11 reports
        // result_type 11.
        return front->GetSearchResult(11)->GetInt(CVString("result_type")) == 11;
    };
    // Verify is given whether a failure was injected in that attempt. Only after a failure must a
    // clean delivery parse whole, with op_addr coming through as 1.
    sweep.verify = [&](bool injected) {
        if (!injected) return;
        // The next answer of the path is taken whole.
        front->CleanSearchResult(11);
        deliver();
        EXPECT_EQ(1, front->GetSearchResult(11)->GetBool(CVString("op_addr")));
    };
    vitest::SweepAllocationFailures(sweep);
    // The front is released before the COM server is torn down.
    front->Release();
    CVComServer::UnitComServer();
}

}  // namespace
