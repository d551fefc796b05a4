// The online services' answer readers under failing allocations: each either
// reports a failure or delivers what the answer holds, whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "AllocFaultSweep.h"
#include "services/cloudsync/SyncCloudDataEngine.h"
#include "services/msgcenter/MsgCenterEngine.h"
#include "services/onlineupdata/OnlineUpData.h"
#include "services/userinfo/UserInfoSecure.h"
#include "services/voicesearch/VoiceSearchEngine.h"

using namespace _tamsu_framework;

namespace {

// Copies the low byte of each unit, so it compares only texts the readers fill with ASCII; the
// file's own copy is used because it takes a reference.
std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s.GetAt(i)));
    return out;
}

// Each reader runs under a sweep of failing allocations; a run that reports failure always passes,
// and a run that reports success must have delivered the whole answer.
TEST(ServiceAnswerSweep, ReadersFailOrDeliverWholeAnswers) {
    // What the readers deliver, checked with allocations working again.
    tagCloudSyncRst sync;
    // The outputs live outside the lambdas, so the reader and the check of a row work on the same
    // objects through their by-reference captures.
    CVString token;
    int errorno = -1, kqstat = -1;
    CVBundle info;
    _tamsu_vi::CVArray<CVString> texts;
    const struct {
        const char* name;
        std::function<bool()> read;   // true when the reader reported success
        std::function<bool()> whole;  // what it delivered is complete
    } kReaders[] = {
        {"cloud sync",
         [&] {
             // Success is a return of 0; the answer confirms one upload record whose data is an
             // object holding "k", and its download version is 9.
             return CSyncCloudDataHttp::ParseAnswer(
                        R"({"status":0,"download":{"data":[],"data_version":9,"size":0},)"
                        R"("upload":{"data_version":7,"size":1,"data":[{"id":3,"action":1,"type":2,"data":{"k":1}}]}})",
                        sync) == 0;
         },
         [&] {
             // The record's nested "data" object is kept as text, so finding the quoted key shows
             // that it survived the parse whole.
             return sync.upload.records.GetSize() == 1 && sync.upload.size == 1 && sync.download.version == 9 &&
                    Narrow(sync.upload.records[0].data).find("\"k\"") != std::string::npos;
         }},
        {"message centre",
         [&] {
             // The kind asked for is also the result expected back, and the token "T" is what the
             // check looks for.
             return CMsgCenterEngine::ReadAnswer(R"({"errno":0,"access_token":"T"})", CMsgCenterEngine::kKindToken,
                                                 token) == CMsgCenterEngine::kKindToken;
         },
         [&] { return Narrow(token) == "T"; }},
        {"user information",
         [&] { return CVUserInfoSecure::ReadAnswer(R"({"errorno":0,"kqstat":3})", errorno, kqstat) == 1; },
         [&] { return errorno == 0 && kqstat == 3; }},
        {"online update", [&] { return CVOnlineUpData::ReadInfo(R"({"modules":[]})", info) == 1; },
         [&] {
             // The whole answer text is expected unchanged under the key "updatainfo".
             CVString* text = info.GetString(CVString("updatainfo"));
             return text != nullptr && Narrow(*text) == R"({"modules":[]})";
         }},
        {"voice search", [&] { return CVoiceSchHttp::ParseVoiceRst(R"({"content":{"item":["a","bc"]}})", texts) == 3; },
         [&] { return texts.GetSize() == 2 && Narrow(texts[1]) == "bc"; }},
    };
    // Each reader gets its own sweep, but the output objects are shared between rows, so setup has
    // to empty them.
    for (const auto& reader : kReaders) {
        // Set by run and read by verify; verify ignores its own argument and relies on this flag
        // instead.
        bool reported = false;
        vitest::AllocFaultSweep sweep;
        sweep.name = reader.name;
        sweep.mayRecover = true;
        // Clears what an earlier attempt may have left, so a partial result from an interrupted
        // try cannot make the check pass.
        sweep.setup = [&] {
            sync.Clear();
            token = CVString();
            info.Clear();
            texts.RemoveAll();
        };
        sweep.run = [&] {
            reported = reader.read();
            return reported;
        };
        // A failure report passes whatever was left behind; a success must come with all of the
        // data.
        sweep.verify = [&](bool) { EXPECT_TRUE(!reported || reader.whole()) << reader.name; };
        // Frees the containers' contents between rows of the sweep.
        sweep.teardown = [&] {
            sync.Clear();
            info.Clear();
            texts.RemoveAll();
        };
        vitest::SweepAllocationFailures(sweep);
    }
}

}  // namespace
