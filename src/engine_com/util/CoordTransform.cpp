// Dispatcher over the coordinate library's elementary transforms, plus the
// search that inverts the GCJ-02 step.
#include "util/CoordTransform.h"

#include <cmath>
#include <cstring>

namespace {

// Points closer than this (degrees) count as the same.
const double kSamePoint = 1e-6;
// Refinements of the inverse search before it gives up.
const int kMaxSearchSteps = 28;

enum class System { Wgs84, Gcj02, Kq09 };

struct SystemName {
    System system;
    bool mercator;
};

// Parses a system name; false for anything but a known prefix followed by
// exactly "ll" or "mc".
bool ParseName(const char* name, SystemName* parsed) {
    if (name == nullptr) {
        return false;
    }
    static const struct {
        const char* prefix;
        System system;
    } kPrefixes[] = {{"wgs84", System::Wgs84}, {"gcj02", System::Gcj02}, {"kq09", System::Kq09}};
    for (const auto& p : kPrefixes) {
        const size_t n = std::strlen(p.prefix);
        if (std::strncmp(name, p.prefix, n) != 0) {
            continue;
        }
        const char* suffix = name + n;
        if (std::strcmp(suffix, "ll") == 0 || std::strcmp(suffix, "mc") == 0) {
            parsed->system = p.system;
            parsed->mercator = suffix[0] == 'm';
            return true;
        }
        return false;
    }
    return false;
}

// WGS-84 to GCJ-02 with a state of its own; the library's codes.
int Encrypt(const dpoint_t& wgs, dpoint_t* out) {
    GcjEncryptor encryptor;
    return encryptor.encrypt(wgs, out);
}

}  // namespace

int valid(const char* name) {
    SystemName parsed;
    return ParseName(name, &parsed) ? 0 : -1;
}

double dis(double x1, double y1, double x2, double y2) {
    const double dx = x1 - x2;
    const double dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

int gcj_decrypt(dpoint_t gcj, dpoint_t* out) {
    if (out == nullptr) {
        return -1;
    }
    dpoint_t image;
    // A point outside the step's area is not moved by it.
    if (Encrypt(gcj, &image) != 0 || dis(image.x, image.y, gcj.x, gcj.y) <= kSamePoint) {
        *out = gcj;
        return 0;
    }
    dpoint_t centre = gcj;
    double step = 1.0;
    for (int i = 0; i < kMaxSearchSteps; ++i) {
        const dpoint_t corners[4] = {{centre.x - step, centre.y + step},
                                     {centre.x - step, centre.y - step},
                                     {centre.x + step, centre.y - step},
                                     {centre.x + step, centre.y + step}};
        double weightSum = 0;
        dpoint_t weighted = {0, 0};
        for (const dpoint_t& corner : corners) {
            // A corner outside the area stays where it is, as the step leaves it.
            if (Encrypt(corner, &image) != 0) {
                image = corner;
            }
            const double d = dis(image.x, image.y, gcj.x, gcj.y);
            if (d < kSamePoint) {
                *out = corner;
                return 0;
            }
            weighted.x += corner.x / d;
            weighted.y += corner.y / d;
            weightSum += 1 / d;
        }
        centre = {weighted.x / weightSum, weighted.y / weightSum};
        if (Encrypt(centre, &image) != 0) {
            image = centre;
        }
        if (dis(image.x, image.y, gcj.x, gcj.y) <= kSamePoint) {
            *out = centre;
            return 0;
        }
        step *= 0.6;
    }
    return -1;
}

int kq09_to_wgs84(const dpoint_t& mc, dpoint_t* out) {
    dpoint_t ll;
    if (mc2ll(mc, &ll) != 0) {
        return -1;
    }
    return kq_decrypt(ll, out) != 0 ? -2 : 0;
}

int coordtrans(const char* from, const char* to, double x, double y, double& outX, double& outY) {
    SystemName source;
    SystemName target;
    if (!ParseName(from, &source) || !ParseName(to, &target)) {
        return -1;
    }
    if (source.system == target.system && source.mercator == target.mercator) {
        outX = x;
        outY = y;
        return 0;
    }
    dpoint_t point = {x, y};
    if (source.mercator) {
        point = mc2ll(point);
    }
    if (source.system != target.system) {
        dpoint_t gcj = point;
        if (source.system == System::Wgs84 && Encrypt(point, &gcj) != 0) {
            return -1;
        }
        if (source.system == System::Kq09) {
            kq_decrypt(point, &gcj);
        }
        point = gcj;
        if (target.system == System::Wgs84 && gcj_decrypt(gcj, &point) != 0) {
            return -1;
        }
        if (target.system == System::Kq09) {
            kq_encrypt(gcj, &point);
        }
    }
    if (target.mercator) {
        point = ll2mc(point);
    }
    outX = point.x;
    outY = point.y;
    return 0;
}
