/*
 * Serves a street view for the synthetic city. The constructor lays three linked panoramas along
 * the first street and records the covered stretch; after that, every member is only read. Answer
 * dispatches "/scape/?" requests by their qt to position matching (Near), descriptions by id,
 * painted panorama tiles (Tile, encoded by Jpeg) and coverage tiles (Coverage, encoded by Png).
 * Colour callbacks return a uint32 with red in the lowest byte.
 */
#include "StreetViewCity.h"

#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "MapDataServer.h"
#include "SyntheticCity.h"

namespace vitest {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The heading in degrees clockwise from north of (dx, dy).
double Heading(double dx, double dy) {
    double h = std::atan2(dx, dy) * 180.0 / kPi;
    return h < 0 ? h + 360.0 : h;
}

// Encodes a w x h RGB JPEG in memory at quality 90, row by row; byte 0 of a colour becomes red,
// byte 1 green, byte 2 blue, and the top byte is ignored.
std::string Jpeg(int w, int h, const std::function<uint32_t(int, int)>& colour) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> line(static_cast<size_t>(w) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            for (int b = 0; b < 3; ++b) line[3 * x + b] = static_cast<uint8_t>(c >> (8 * b));
        }
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(mem), size);
    free(mem);
    return out;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Encodes an 8-bit RGBA PNG through PngWrite into out, using each colour's bytes lowest first; a
// libpng error longjmps back to the setjmp and gives an empty string.
std::string Png(int w, int h, const std::function<uint32_t(int, int)>& colour) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, PngWrite, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> line(static_cast<size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            for (int b = 0; b < 4; ++b) line[4 * x + b] = static_cast<uint8_t>(c >> (8 * b));
        }
        png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// getline yields no item after a trailing separator, so "a;" gives one item, "a;;b" three with an
// empty middle, and "" none.
std::vector<std::string> Split(const std::string& s, char by) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, by)) out.push_back(item);
    return out;
}

}  // namespace

StreetViewCity::StreetViewCity() {
    const ::mapdata::SyntheticCity city;
    const ::mapdata::CityStreet& street = city.Streets().front();
    name_ = ::mapdata::Utf8(street.name);
    const auto& a = street.mapLine[0];
    const auto& b = street.mapLine[1];
    const double len = std::hypot(static_cast<double>(b.first - a.first), static_cast<double>(b.second - a.second));
    const double ux = (b.first - a.first) / len;
    const double uy = (b.second - a.second) / len;
    const double mx = (a.first + b.first) / 2.0;
    const double my = (a.second + b.second) / 2.0;
    const double forward = Heading(ux, uy);
    const double back = std::fmod(forward + 180.0, 360.0);
    for (int i = 0; i < 3; ++i) {
        mapdata::Panorama p;
        p.id = "city_pano_" + std::to_string(i);
        // Panoramas stand at the midpoint and one kSpacing either side, rounded to map units, then
        // scaled by 100 to server units: midpoint (1000, 500) and direction (1, 0) give x 96000,
        // 100000 and 104000.
        p.x = static_cast<int>(std::lround(mx + (i - 1) * kSpacing * ux)) * 100;
        p.y = static_cast<int>(std::lround(my + (i - 1) * kSpacing * uy)) * 100;
        p.north = 0.0;
        p.move = forward;
        p.rname = name_;
        panoramas_.push_back(p);
    }
    // Each panorama links only to its neighbours. A link to a higher index faces forward, and a
    // link to a lower index faces back.
    for (int i = 0; i < 3; ++i) {
        for (int j : {i - 1, i + 1}) {
            if (j < 0 || j > 2) continue;
            mapdata::StreetLink link;
            link.id = panoramas_[j].id;
            link.rname = name_;
            link.x = panoramas_[j].x;
            link.y = panoramas_[j].y;
            link.dir = j > i ? forward : back;
            panoramas_[i].links.push_back(link);
        }
    }
    // The covered stretch runs two spacings either side of the midpoint, one spacing past each end
    // panorama.
    x0_ = mx - 2 * kSpacing * ux;
    y0_ = my - 2 * kSpacing * uy;
    x1_ = mx + 2 * kSpacing * ux;
    y1_ = my + 2 * kSpacing * uy;
}

bool StreetViewCity::Handles(const std::string& target) { return target.compare(0, 8, "/scape/?") == 0; }

// Pitch above 120 is sky, below 75 ground, and 75 to 120 inclusive house fronts. The fronts are
// picked by h / 45, so h = 100 gives front 2 and h = 360 wraps to 0.
uint32_t StreetViewCity::SceneColour(double h, double p) {
    if (p > 120) return 0xFFF0C080u;  // sky
    if (p < 75) {
        // The road and its pavement, lighter every 45 degrees.
        return static_cast<int>(h / 45.0) % 2 == 0 ? 0xFF606060u : 0xFF707878u;
    }
    // House fronts, one colour per eighth of the compass.
    static const uint32_t kFronts[8] = {0xFF2020D0u, 0xFF20A0F0u, 0xFF20C020u, 0xFFC0C020u,
                                        0xFFC02020u, 0xFFC020C0u, 0xFF2080C0u, 0xFF8040A0u};
    return kFronts[static_cast<int>(h / 45.0) % 8];
}

// x and y are in map units, so panorama positions are divided back by 100. Because the search
// starts at kMatchDistance, nothing beyond 30 units matches, and <= lets a later panorama win a
// tie. With panoramas at x 960 and 1000, a query at 985 picks 1000, and one at 1075 (35 from 1040)
// gives null.
const mapdata::Panorama* StreetViewCity::Near(long long x, long long y) const {
    const mapdata::Panorama* best = nullptr;
    double bestDistance = kMatchDistance;
    for (const mapdata::Panorama& p : panoramas_) {
        const double d = std::hypot(static_cast<double>(p.x / 100 - x), static_cast<double>(p.y / 100 - y));
        if (d <= bestDistance) {
            bestDistance = d;
            best = &p;
        }
    }
    return best;
}

// Level 1 and below is one 256 x 128 cell, level 2 two columns of 256 x 256, and level 3 and above
// four columns by two rows; a cell outside the grid gives an empty string.
std::string StreetViewCity::Tile(int level, int row, int col) const {
    // The grid of the level: columns x rows of cells over 360 x 180 degrees.
    int cols = 1;
    int rows = 1;
    if (level == 2) cols = 2;
    if (level >= 3) cols = 4, rows = 2;
    if (row < 0 || col < 0 || row >= rows || col >= cols) return std::string();
    const double cw = 360.0 / cols;
    const double ch = 180.0 / rows;
    const int w = 256;
    const int h = level <= 1 ? 128 : 256;
    // The scene lays row 0 on the upper hemisphere, each image's first row
    // towards the top: rows of cells and of pixels run from straight up
    // down.
    return Jpeg(w, h, [&](int x, int y) {
        // Pixels are sampled at their centres. At level 3, row 1, column 2, pixel (0, 0), heading
        // is about 180.2 and pitch is 180 - (90 + 0.5 * 90 / 256), about 89.8, so it gets house
        // front 4.
        const double heading = col * cw + (x + 0.5) * cw / w;
        const double pitch = 180.0 - (row * ch + (y + 0.5) * ch / h);
        return SceneColour(heading, pitch);
    });
}

// A tile spans 256 * 2^(18 - level) map units, so level 18 is one unit per pixel and level 17 two.
// Rows count upward in y, so the top edge is at (row + 1) * size.
std::string StreetViewCity::Coverage(int level, int col, int row) const {
    if (level < 3 || level > 19) return std::string();
    const double size = 256.0 * std::ldexp(1.0, 18 - level);
    const double left = col * size;
    const double top = (row + 1) * size;
    const double perPixel = size / 256.0;
    const double dx = x1_ - x0_;
    const double dy = y1_ - y0_;
    const double len2 = dx * dx + dy * dy;
    return Png(256, 256, [&](int x, int y) -> uint32_t {
        const double px = left + (x + 0.5) * perPixel;
        const double py = top - (y + 0.5) * perPixel;
        // Clamping t gives the distance to the segment rather than its infinite line. Measured in
        // pixels, the line stays about seven pixels wide at every level.
        double t = ((px - x0_) * dx + (py - y0_) * dy) / len2;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        const double d = std::hypot(px - (x0_ + t * dx), py - (y0_ + t * dy)) / perPixel;
        return d <= 3.0 ? kCoverageRgba : 0u;
    });
}

// Tile takes row then column, while Coverage takes column then row, so pos is read as row_col and
// id as col_row.
bool StreetViewCity::Answer(const std::string& target, std::string& body) const {
    if (!Handles(target)) return false;
    const std::string qt = MapDataServer::Param(target, "qt");
    if (qt == "qsdata") {
        const mapdata::Panorama* p = Near(std::atoll(MapDataServer::Param(target, "x").c_str()),
                                          std::atoll(MapDataServer::Param(target, "y").c_str()));
        // qsdata always returns true. Action 0 answers the matched id or an empty one; otherwise
        // it answers a description with status 0, or 404 with none.
        if (MapDataServer::Param(target, "action") == "0") {
            body = mapdata::XYMatchAnswer(0, 0, p != nullptr ? p->id : "");
        } else {
            body = p != nullptr ? mapdata::XYDesAnswer(0, 1, {*p}) : mapdata::XYDesAnswer(404, 1, {});
        }
        return true;
    }
    if (qt == "sdata") {
        // Results follow the order of the ids in sid. Unknown ids are skipped and repeated ids
        // repeat.
        std::vector<mapdata::Panorama> found;
        for (const std::string& id : Split(MapDataServer::Param(target, "sid"), ';'))
            for (const mapdata::Panorama& p : panoramas_)
                if (p.id == id) found.push_back(p);
        body = mapdata::IdDesAnswer(0, found);
        return true;
    }
    if (qt == "pdata") {
        // Every known panorama shares the same tiles, and z is the level.
        bool known = false;
        for (const mapdata::Panorama& p : panoramas_) known = known || p.id == MapDataServer::Param(target, "sid");
        const std::vector<std::string> pos = Split(MapDataServer::Param(target, "pos"), '_');
        if (!known || pos.size() != 2) return false;
        body = Tile(std::atoi(MapDataServer::Param(target, "z").c_str()), std::atoi(pos[0].c_str()),
                    std::atoi(pos[1].c_str()));
        return !body.empty();
    }
    if (qt == "proad") {
        const std::vector<std::string> id = Split(MapDataServer::Param(target, "id"), '_');
        if (id.size() != 2) return false;
        body = Coverage(std::atoi(MapDataServer::Param(target, "l").c_str()), std::atoi(id[0].c_str()),
                        std::atoi(id[1].c_str()));
        return !body.empty();
    }
    return false;
}

}  // namespace vitest
