// The usage log's three file readers over fuzzed files: the working file
// (read by Create), a store file (read back and deleted) and the old
// single-file log (converted). The first byte picks the reader; the rest is
// the file. Nothing may read outside the file or allocate by a length word
// the file's bytes cannot back.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "userdatacollect/UDCDataManager.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"

namespace {

using _tamsu_app::CUDCDataManager;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

const std::string& Dir() {
    static const std::string dir = [] {
        _tamsu_vi::CVCMMap::GlobalInit();
        char pattern[] = "/tmp/udc-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) abort();
        return std::string(pattern) + "/";
    }();
    return dir;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

CVBundle Head() {
    CVBundle h;
    for (const char* key : {"pd", "os", "sv", "ov", "im", "sw", "sh", "mb", "ver", "channel"}) {
        h.SetString(CVString(key), CVString("1"));
    }
    return h;
}

// Removes what a run left in the directory.
void Clean() {
    CVArray<CVString, CVString&> names;
    _tamsu_vi::CVFile::GetDir(CVString(Dir().c_str()), names);
    for (int i = 0; i < names.GetSize(); ++i) {
        CVString full = CVString(Dir().c_str()) + names[i];
        _tamsu_vi::CVFile::Remove(full);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string& dir = Dir();
    const uint8_t* file = data + 1;
    size_t n = size - 1;
    switch (data[0] % 3) {
        case 0: {
            Write(dir + "crashlog", file, n);
            CUDCDataManager store;
            CVBundle head = Head();
            if (store.Create(CVString((dir + "crashlog").c_str()), head)) store.AppendRecord(CVString("a"), nullptr);
            break;
        }
        case 1: {
            Write(dir + "store.tmp", file, n);
            CUDCDataManager store;
            CVBundle head = Head();
            Write(dir + "crashlog", nullptr, 0);
            if (store.Create(CVString((dir + "crashlog").c_str()), head)) {
                CVArray<CVString> texts;
                store.GetRecordsFromStore(texts);
            }
            break;
        }
        default: {
            Write(dir + "udclog", file, n);
            CUDCDataManager store;
            store.ConvertOldFiles(CVString((dir + "udclog").c_str()));
            break;
        }
    }
    Clean();
    return 0;
}
