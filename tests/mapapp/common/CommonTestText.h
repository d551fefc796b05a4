// Small makers and readers of engine values shared by the common layer's
// tests: engine strings from and to plain text, points from coordinates.
#ifndef VI_TESTS_MAPAPP_COMMON_COMMONTESTTEXT_H
#define VI_TESTS_MAPAPP_COMMON_COMMONTESTTEXT_H

#include <string>

#include "com/util/VBundle.h"
#include "vos/VMem.h"
#include "vos/VGeometry.h"
#include "vos/VString.h"

namespace commontest {

inline _tamsu_vi::CVString S(const char* text) { return _tamsu_vi::CVString(text); }

// The code-page-0 bytes of s; "<null>" when they cannot be made.
inline std::string Narrow(const _tamsu_vi::CVString& s) {
    char* c = _tamsu_vi::GetCString(s);
    std::string r = c != nullptr ? c : "<null>";
    _tamsu_vi::CVMem::Deallocate(c);
    return r;
}

inline _tamsu_vi::_VPoint P(int x, int y) {
    _tamsu_vi::_VPoint p;
    p.x = x;
    p.y = y;
    return p;
}

}  // namespace commontest

#endif  // VI_TESTS_MAPAPP_COMMON_COMMONTESTTEXT_H
