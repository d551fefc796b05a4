// Cloud sync's answer reader over fuzzed answer texts: no answer may crash
// it, and what it reads is consistent (a size is only ever added for records
// that came with it).
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/cloudsync/SyncCloudDataEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace _tamsu_framework;
    std::string text(reinterpret_cast<const char*>(data), size);
    tagCloudSyncRst result;
    int status = CSyncCloudDataHttp::ParseAnswer(text.c_str(), result);
    if (status != 0 && status != 3 && status != 7 && status != -1) __builtin_trap();
    if (result.upload.records.GetSize() == 0 && result.upload.size != 0) __builtin_trap();
    CVBundle out;
    result.GetBundle(out);
    return 0;
}
