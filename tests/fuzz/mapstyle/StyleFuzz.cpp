// Any bytes as a downloaded style file, as a resource pack (loaded, read
// entry by entry and merged both ways against a good pack), or as the three
// extension tables: nothing crashes or reads outside the bytes, and what
// loads answers its look-ups.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "view/VResPackFile.h"
#include "view/VStyleData.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVString;

namespace {

// The directory is made once per process, under VI_TEST_OUTPUT or /tmp, and every target writes
// into it. If it cannot be made, the run aborts.
std::string Dir() {
    static std::string dir = [] {
        const char* root = std::getenv("VI_TEST_OUTPUT");
        std::string d = std::string(root != nullptr ? root : "/tmp") + "/fuzz_mapstyle_XXXXXX";
        if (mkdtemp(&d[0]) == nullptr) std::abort();
        return d + "/";
    }();
    return dir;
}

// A file that cannot be opened aborts. Zero bytes still create an empty file, which replaces the
// previous input.
void Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// A small complete pack: "a" of 3 bytes, identifier 1, version 5.
void WriteGoodPack(const std::string& path) {
    // The head lists one file, "a", at offset 0 with length 3. The "xyz" appended after the head
    // is its content.
    static const char kHead[] = "{\"ua\":0,\"files\":[{\"n\":\"a\",\"p\":0,\"l\":3}]}";
    std::string bytes = "RS";
    // Each field goes out low byte first after "RS", in the order 5, 1, head length.
    const uint32_t fields[3] = {5, 1, static_cast<uint32_t>(sizeof kHead - 1)};
    for (uint32_t v : fields) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    }
    // "RS" plus the three fields fill 14 bytes. Zeros pad the rest up to the 46 bytes before the
    // head.
    bytes.resize(46, '\0');
    bytes += kHead;
    bytes += "xyz";
    Write(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

[[maybe_unused]] void StyleFile(const uint8_t* data, size_t size) {
    const std::string dir = Dir();
    Write(dir + "mapstyle.sty", data, size);
    CVStyleData style;
    CVString cdir(dir.c_str());
    // Only the first file exists: the load stops at the second.
    style.LoadMapRes(cdir, 160, size > 0 ? data[0] % 3 : 0, 1.5f);
    // The loop asks for levels 0 to 5, ids 0 to 7 and all six kinds. Any style it gets back must
    // carry the kind that was asked for.
    for (unsigned long level = 0; level < 6; ++level) {
        for (unsigned long id = 0; id < 8; ++id) {
            for (int kind = 0; kind < 6; ++kind) {
                tagMapDisStyle* r = style.GetResParam(id, level, EMAPDISSTYLE(kind), MAPSTYLE_MAP);
                if (r != nullptr && r->kind != kind) std::abort();
            }
        }
    }
}

[[maybe_unused]] void Pack(const uint8_t* data, size_t size) {
    const std::string dir = Dir();
    const std::string fuzz = dir + "fuzz.rs";
    Write(fuzz, data, size);
    {
        CResPackFile pack;
        // Entries are read only when loading returns 0. The empty name is looked up as well.
        if (pack.LoadResPackFile(CVString(fuzz.c_str())) == 0) {
            unsigned char buf[64];
            for (const char* name : {"a", "MapRes/b.png", ""}) {
                CVString n(name);
                const int length = pack.GetFileLength(n);
                // At most 64 bytes are read, the size of buf.
                if (length >= 0) pack.ReadFileContent(n, buf, length < 64 ? length : 64);
            }
        }
    }
    const std::string good = dir + "good.rs";
    const std::string merged = dir + "merged.rs";
    // The fuzz pack as the update of a good pack, then as the current pack.
    WriteGoodPack(good);
    Write(fuzz, data, size);
    CResPackFile::Merger2RsFiles(CVString(good.c_str()), CVString(fuzz.c_str()), CVString(merged.c_str()));
    CResPackFile check;
    // The result of the merge is loaded, and the outcome of the load is ignored.
    check.LoadResPackFile(CVString(merged.c_str()));
    // The output is removed after each merge, so the next merge never finds an earlier result in
    // place.
    unlink(merged.c_str());
    WriteGoodPack(good);
    Write(fuzz, data, size);
    CResPackFile::Merger2RsFiles(CVString(fuzz.c_str()), CVString(good.c_str()), CVString(merged.c_str()));
    unlink(merged.c_str());
}

[[maybe_unused]] void Extension(const uint8_t* data, size_t size) {
    const std::string dir = Dir();
    // One pack holding the bytes under each table's name.
    std::string head = "{\"ua\":0,\"files\":[";
    // All three names point at offset 0 with length size, so each table reads the same fuzzed
    // bytes.
    const char* names[] = {"point.sty", "line.sty", "imgres.cfg"};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) head += ",";
        head += std::string("{\"n\":\"") + names[i] + "\",\"p\":0,\"l\":" + std::to_string(size) + "}";
    }
    head += "]}";
    std::string bytes = "RS";
    // Fields 1, 1 and the head length are written as in WriteGoodPack, low byte first.
    const uint32_t fields[3] = {1, 1, static_cast<uint32_t>(head.size())};
    for (uint32_t v : fields) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    }
    bytes.resize(46, '\0');
    bytes += head;
    bytes.append(reinterpret_cast<const char*>(data), size);
    Write(dir + "ResPack.rs", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    CVStyleData style;
    CVString cdir(dir.c_str());
    // The header built here does not depend on the input apart from the entry lengths, so a failed
    // initialisation aborts.
    if (style.InitResPackFile(cdir) != 1) std::abort();
    style.LoadExtensionRes();
    // Ids from -1 to 69 are asked for. Any id under 60, -1 included, must give no line style.
    for (int id = -1; id < 70; ++id) {
        style.GetPointDrawParam(id);
        tagLineStyle* line = style.GetLineDrawParam(id);
        if (line != nullptr && id < 60) std::abort();
    }
}

}  // namespace

// A build-time macro picks the style file or the resource pack target. Any other build fuzzes the
// extension tables.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(VI_FUZZ_TARGET_fuzz_style_file)
    StyleFile(data, size);
#elif defined(VI_FUZZ_TARGET_fuzz_respack)
    Pack(data, size);
#else
    Extension(data, size);
#endif
    return 0;
}
