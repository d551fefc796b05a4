// Writes the seeds of the street-view fuzz targets: description answers of
// every question behind the leading byte that picks the question, and area
// answers.
#include <cstdio>
#include <string>
#include <vector>

#include "StreetViewWriter.h"

namespace md = vitest::mapdata;

static bool Write(const std::string& path, const std::string& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string descriptions = std::string(argv[1]) + "/";
    const std::string areas = std::string(argv[2]) + "/";
    md::Panorama p;
    p.id = "pano_a";
    p.x = 1000000;
    p.y = 2000000;
    p.rname = "Main";
    p.links = {{"pano_b", "1", "East", p.x + 500, p.y, 0, 90.0}, {"pano_c", "1", "", p.x, p.y + 700, 0, -2000.0}};
    md::Panorama q = p;
    q.id = "pano_b";
    q.links = {};
    // Byte 0: 0 to 2 pick 103, 104 (with links asked) and 105.
    const std::vector<std::string> answers = {
        std::string(1, '\0') + md::IdDesAnswer(0, {p, q}), std::string(1, '\1') + md::XYDesAnswer(0, 1, {p}),
        std::string(1, '\1') + md::XYDesAnswer(404, 1, {}), std::string(1, '\2') + md::XYMatchAnswer(0, 0, "pano_a"),
        std::string(1, '\3') + "street_1200_3400_500"};
    int n = 0;
    for (const std::string& a : answers) {
        if (!Write(descriptions + "answer" + std::to_string(n++), a)) return 1;
    }
    n = 0;
    for (const std::string& a : {md::AreaAnswer(0, 3), md::AreaAnswer(0, 0), md::AreaAnswer(1, 3)}) {
        if (!Write(areas + "area" + std::to_string(n++), a)) return 1;
    }
    return 0;
}
