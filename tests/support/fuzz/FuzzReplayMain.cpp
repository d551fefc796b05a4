// The entry of a fuzz target built without libFuzzer (a compiler that lacks
// it, such as the armhf cross compiler): every file named on the command
// line, or found in a folder named there, goes once through the target's
// LLVMFuzzerTestOneInput. The seeds then run as an ordinary test, so the
// parsers meet them on every ABI the project builds for.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// Appends the regular files under a path (the path itself when it is one),
// in name order so that runs repeat; false when the path does not exist.
bool CollectInputs(const std::string& path, std::vector<std::string>& out) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        out.push_back(path);
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        return true;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        return false;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    const bool listed = errno == 0;
    closedir(dir);
    if (!listed) {
        return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!CollectInputs(path + "/" + name, out)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            continue;  // a libFuzzer option: nothing to do without libFuzzer
        }
        // A seed folder that cannot be listed, or holds nothing, would make
        // the run pass without testing anything.
        const size_t before = inputs.size();
        if (!CollectInputs(argv[i], inputs) || inputs.size() == before) {
            std::fprintf(stderr, "fuzz replay: no inputs read from %s\n", argv[i]);
            return 1;
        }
    }
    // An empty input always goes through, as libFuzzer's first run does;
    // like libFuzzer, the target never gets a null pointer.
    static const uint8_t kEmpty = 0;
    LLVMFuzzerTestOneInput(&kEmpty, 0);
    std::vector<uint8_t> data;
    for (const std::string& path : inputs) {
        if (!ReadFile(path, data)) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", path.c_str());
            return 1;
        }
        LLVMFuzzerTestOneInput(data.empty() ? &kEmpty : data.data(), data.size());
    }
    std::printf("fuzz replay: %zu inputs passed\n", inputs.size());
    return 0;
}
