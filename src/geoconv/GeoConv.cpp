// Composite conversions over the elementary transforms. Intermediate points
// live on the stack of each call, so the entries are reentrant.
#include "GeoConv.h"

#include "GcjEncryptor.h"

namespace {

// Hands a result to the caller's pair, which failures leave at zero.
int Finish(int result, const dpoint_t& point, double& outX, double& outY) {
    // Negative results zero both outputs and ignore point; zero or positive results copy point,
    // and the code is returned unchanged.
    if (result < 0) {
        outX = 0;
        outY = 0;
    } else {
        outX = point.x;
        outY = point.y;
    }
    return result;
}

// Accepts a null out, which the pointer forms pass on without checking it themselves.
void ZeroPoint(dpoint_t* out) {
    if (out != nullptr) {
        out->x = 0;
        out->y = 0;
    }
}

}  // namespace

int C84202(double x, double y, double& outX, double& outY, int access) {
    // A wrong access number returns 0 before any output is touched, the same code as success.
    if (access != kGeoconvAccessNumber) {
        return 0;
    }
    const dpoint_t wgs = {x, y};
    dpoint_t gcj = {0, 0};
    // A fresh encryptor for each call, so no state carries over from earlier conversions.
    GcjEncryptor encryptor;
    // Both failures of encrypt, -1 and -2, are reported as -2.
    const int result = (encryptor.encrypt(wgs, &gcj) != 0) ? -2 : 0;
    return Finish(result, gcj, outX, outY);
}

int C0220911(double x, double y, double& outX, double& outY, int access) {
    if (access != kGeoconvAccessNumber) {
        return 0;
    }
    const dpoint_t gcj = {x, y};
    dpoint_t kq = {0, 0};
    const int result = (kq_encrypt(gcj, &kq) != 0) ? -2 : 0;
    return Finish(result, kq, outX, outY);
}

int C02209(double x, double y, double& outX, double& outY, int access) {
    if (access != kGeoconvAccessNumber) {
        return 0;
    }
    const dpoint_t gcj = {x, y};
    dpoint_t kq = {0, 0};
    dpoint_t mc = {0, 0};
    int result = 0;
    // The first failing step decides the code: -1 for the offset, -2 for the projection, which is
    // then not run.
    if (kq_encrypt(gcj, &kq) != 0) {
        result = -1;
    } else if (ll2mc(kq, &mc) != 0) {
        result = -2;
    }
    return Finish(result, mc, outX, outY);
}

int C0911202(double x, double y, double& outX, double& outY, int access) {
    if (access != kGeoconvAccessNumber) {
        return 0;
    }
    const dpoint_t kq = {x, y};
    dpoint_t gcj = {0, 0};
    const int result = (kq_decrypt(kq, &gcj) != 0) ? -1 : 0;
    return Finish(result, gcj, outX, outY);
}

int C09284(const dpoint_t& mercator, dpoint_t* out, int access) {
    if (access != kGeoconvAccessNumber) {
        return 0;
    }
    dpoint_t kq = {0, 0};
    if (mc2ll(mercator, &kq) != 0) {
        ZeroPoint(out);
        return -1;
    }
    // A null out reaches kq_decrypt, which reports it as a failure; ZeroPoint then writes nothing.
    if (kq_decrypt(kq, out) != 0) {
        ZeroPoint(out);
        return -2;
    }
    return 0;
}

int C09202(double x, double y, double& outX, double& outY, int access) {
    if (access != kGeoconvAccessNumber) {
        return 0;
    }
    const dpoint_t mercator = {x, y};
    dpoint_t gcj = {0, 0};
    // The same access number is passed on, so C09284 runs its own check and its -1 or -2 comes
    // back through Finish.
    const int result = C09284(mercator, &gcj, access);
    return Finish(result, gcj, outX, outY);
}

int C8420911(double x, double y, double& outX, double& outY, int access) {
    if (access != kGeoconvAccessNumber) {
        return 0;
    }
    const dpoint_t wgs = {x, y};
    dpoint_t gcj = {0, 0};
    dpoint_t kq = {0, 0};
    GcjEncryptor encryptor;
    int result = 0;
    if (encryptor.encrypt(wgs, &gcj) != 0) {
        result = -1;
    } else if (kq_encrypt(gcj, &kq) != 0) {
        result = -2;
    }
    return Finish(result, kq, outX, outY);
}

int C84209(const dpoint_t& gcj, dpoint_t* out, int access) {
    if (access != kGeoconvAccessNumber) {
        return 0;
    }
    dpoint_t kq = {0, 0};
    if (kq_encrypt(gcj, &kq) != 0) {
        ZeroPoint(out);
        return -1;
    }
    // A null out makes ll2mc fail, giving -2.
    if (ll2mc(kq, out) != 0) {
        ZeroPoint(out);
        return -2;
    }
    return 0;
}

int C84209(double x, double y, double& outX, double& outY, int access) {
    if (access != kGeoconvAccessNumber) {
        return 0;
    }
    const dpoint_t wgs = {x, y};
    dpoint_t gcj = {0, 0};
    GcjEncryptor encryptor;
    // An encrypt failure is answered here with -1, before the point form is called.
    if (encryptor.encrypt(wgs, &gcj) != 0) {
        outX = 0;
        outY = 0;
        return -1;
    }
    dpoint_t mc = {0, 0};
    // The point form repeats the access check and returns -1 or -2 for the kq09 offset or the
    // projection, passed on through Finish.
    const int result = C84209(gcj, &mc, access);
    return Finish(result, mc, outX, outY);
}
