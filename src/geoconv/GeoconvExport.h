// Marks the entry points that the coordinate library exports to native callers
// by their own names, whatever symbol visibility the build uses by default.
#ifndef GEOCONV_GEOCONVEXPORT_H
#define GEOCONV_GEOCONVEXPORT_H

#define GEOCONV_EXPORT __attribute__((visibility("default")))

#endif  // GEOCONV_GEOCONVEXPORT_H
