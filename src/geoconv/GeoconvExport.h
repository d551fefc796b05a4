// Marks the entry points that the coordinate library exports to native callers
// by their own names, whatever symbol visibility the build uses by default.
// A library that compiles these sources in for its own use defines the mark
// empty, so they stay inside it.
#ifndef GEOCONV_GEOCONVEXPORT_H
#define GEOCONV_GEOCONVEXPORT_H

#ifndef GEOCONV_EXPORT
#define GEOCONV_EXPORT __attribute__((visibility("default")))
#endif

#endif  // GEOCONV_GEOCONVEXPORT_H
