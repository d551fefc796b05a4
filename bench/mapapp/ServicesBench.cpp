// Figures of the online services, each beside its peer in one run:
//  - signing a user-information upload (MD5, one DES block, Base64) against
//    one MD5 of the same text;
//  - a 1 MB cloud-sync answer read against the common layer's cJSON_Parse of
//    it;
//  - a 20 MB package written as the online update writes it (open, seek,
//    write, flush and close for every 16 KB piece) against the same pieces
//    written into one open file. The transfer itself is the pooled client's
//    and is left out of both.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "com/util/MD5.h"
#include "com/util/json/cJSON.h"
#include "services/cloudsync/SyncCloudDataEngine.h"
#include "services/userinfo/UserInfoSecure.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVFile;

const std::string& Dir() {
    static const std::string dir = [] {
        _tamsu_vi::CVCMMap::GlobalInit();
        std::string pattern = (std::filesystem::temp_directory_path() / "services-bench-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) abort();
        return pattern + "/";
    }();
    return dir;
}

const char kSignature[] =
    "mb=Pixel 7ap=mapos=android13im=356938035643809resid=31channel=1008648bscreen=1080x2400dpi=420ver=10.2.1";

void BM_SignUpload(benchmark::State& state) {
    Dir();
    CVString signature(kSignature);
    for (auto _ : state) {
        CVString descri = CVUserInfoSecure::Sign(signature);
        benchmark::DoNotOptimize(descri.GetLength());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignUpload);

void BM_Md5Alone(benchmark::State& state) {
    std::string text = kSignature;
    _tamsu_vi::MD5 md5;
    for (auto _ : state) {
        unsigned char hex[33];
        md5.MD5Check(hex, reinterpret_cast<unsigned char*>(&text[0]), static_cast<unsigned int>(text.size()));
        benchmark::DoNotOptimize(hex[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Md5Alone);

// About 1 MB of sync answer: download and upload records with data objects.
const std::string& SyncAnswer() {
    static const std::string text = [] {
        std::string up, down;
        for (int i = 0; up.size() + down.size() < 1000000; ++i) {
            std::string record = "{\"id\":" + std::to_string(i) +
                                 ",\"action\":1,\"type\":2,\"data\":{\"name\":\"place " + std::to_string(i) +
                                 "\",\"x\":12958000.5,\"y\":4825000.25,\"tags\":[\"home\",\"work\"]}}";
            std::string& side = (i % 2) ? up : down;
            side += (side.empty() ? "" : ",") + record;
        }
        return "{\"status\":0,\"download\":{\"data\":[" + down + "],\"data_version\":9,\"size\":1},\"upload\":{" +
               "\"data_version\":7,\"size\":1,\"data\":[" + up + "]}}";
    }();
    return text;
}

void BM_SyncAnswerRead(benchmark::State& state) {
    const std::string& text = SyncAnswer();
    for (auto _ : state) {
        tagCloudSyncRst result;
        benchmark::DoNotOptimize(CSyncCloudDataHttp::ParseAnswer(text.c_str(), result));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SyncAnswerRead)->Unit(benchmark::kMillisecond);

void BM_CJsonParseAlone(benchmark::State& state) {
    const std::string& text = SyncAnswer();
    for (auto _ : state) {
        _tamsu_vi::cJSON* root = _tamsu_vi::cJSON_Parse(text.c_str());
        benchmark::DoNotOptimize(root);
        _tamsu_vi::cJSON_Delete(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CJsonParseAlone)->Unit(benchmark::kMillisecond);

constexpr long kPackage = 20L << 20;
constexpr long kPiece = 16L << 10;

void BM_PackagePieceByPiece(benchmark::State& state) {
    std::string piece(kPiece, 'p');
    CVString path((Dir() + "package.tmp").c_str());
    for (auto _ : state) {
        CVFile create;
        create.Open(path, 0x1000 | 2);
        create.Close();
        for (long done = 0; done < kPackage; done += kPiece) {
            CVFile file;
            file.Open(path, 2);
            file.SeekToEnd();
            file.Write(piece.data(), kPiece);
            file.Flush();
            file.Close();
        }
    }
    CVFile::Remove(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackage);
}
BENCHMARK(BM_PackagePieceByPiece)->Unit(benchmark::kMillisecond);

void BM_PackageOneOpenFile(benchmark::State& state) {
    std::string piece(kPiece, 'p');
    CVString path((Dir() + "package.tmp").c_str());
    for (auto _ : state) {
        CVFile file;
        file.Open(path, 0x1000 | 2);
        for (long done = 0; done < kPackage; done += kPiece) file.Write(piece.data(), kPiece);
        file.Close();
    }
    CVFile::Remove(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackage);
}
BENCHMARK(BM_PackageOneOpenFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
