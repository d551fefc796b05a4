// Writes gzip seeds for the fuzzer: members with every header field, two
// members in a row, and plain text.
#include <cstdio>
#include <string>

#include "GzipBuilder.h"

namespace {

void Write(const std::string& dir, const char* name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    vitest::GzipFields all;
    all.extra = "xy";
    all.name = "seed.txt";
    all.comment = "seed";
    all.headerCrc = true;
    std::string text = "The quick brown fox jumps over the lazy dog. The quick brown fox.";
    Write(dir, "fields.gz", vitest::GzipMember(text, all));
    Write(dir, "members.gz", vitest::GzipMember(text) + vitest::GzipMember("second"));
    Write(dir, "plain.txt", text);
    return 0;
}
