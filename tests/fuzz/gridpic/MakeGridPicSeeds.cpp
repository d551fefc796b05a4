// Writes the seeds of the grid tile image target: byte 0 the image type,
// byte 1 the level, then the image bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "MapDataWriter.h"

namespace md = vitest::mapdata;

static bool Write(const std::string& path, unsigned char type, unsigned char level, const md::Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const unsigned char head[2] = {type, level};
    bool ok = std::fwrite(head, 1, 2, f) == 2 && std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = std::string(argv[1]) + "/";
    const md::Bytes placeholder = {'t', 'a', 'm', 's', 'u', 0};
    bool ok = Write(dir + "placeholder", 0, 12, placeholder);
    ok = Write(dir + "png", 1, 15, md::MakePng(4, 3, 4)) && ok;
    ok = Write(dir + "jpeg", 2, 18, md::MakeJpeg(8, 8, 30)) && ok;
    ok = Write(dir + "key", 3, 0, md::Bytes{'1', 0, '2', 0, '_', 0, '-', 0, '3', 0}) && ok;
    return ok ? 0 : 1;
}
