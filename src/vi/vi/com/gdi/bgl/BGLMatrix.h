// Software matrix work for the map's OpenGL ES 1.x drawing: what the fixed
// pipeline does but cannot hand back. The GL view (CVBGL) keeps its own copies
// of the projection and model-view and converts between screen and world with
// the projection helpers here; map layers multiply matrices and project points
// directly, and the building layers shade wall edges with the lighting value.
//
// Matrices are 16 floats in OpenGL's column-major order (row r, column c at
// 4 * c + r); vectors are 4 floats; viewports are x, y, width, height. All
// arithmetic is single precision except the few steps noted, and nothing is
// allocated, so these run for every vertex and label of a frame.
#ifndef VI_COM_GDI_BGL_BGLMATRIX_H
#define VI_COM_GDI_BGL_BGLMATRIX_H

#include <cstdint>

#include "vos/VGeometry.h"

namespace _tamsu_vi {

// result = a * b. result must not be a or b (elements are written while later
// ones are still being summed). Does nothing when any pointer is null.
void MultiplyMatrices4by4OpenGL_FLOAT(float* result, const float* a, const float* b);

// result = m * v. result must not be v. Does nothing when any pointer is null.
void MultiplyMatrixByVector4by4OpenGL_FLOAT(float* result, const float* m, const float* v);

// Inverts m by Gauss-Jordan elimination with partial pivoting. Answers 1 and
// writes the inverse to out, or 0 (singular matrix or null pointer) with out
// untouched. out may be m.
int BGLInvertMatrixf2(const float* m, float* out);

// Projects the object point (x, y, z) to window coordinates. Answers 0 without
// writing when the point lies in the eye plane; otherwise writes the window
// point and answers 1 when its depth is within [0, 1], 0 when the point is
// behind the eye or beyond the far plane.
int BGLProjectf(float x, float y, float z, const float* modelview, const float* projection, const int32_t* viewport,
                float* winx, float* winy, float* winz);

// Casts the window point (winx, winy) back onto the object plane z = 0.
// Answers 1 and the object point, or 0 (singular matrices, or the ray runs
// parallel to the plane's homogeneous horizon) with nothing written.
int BGLUnProjectf(float winx, float winy, const float* modelview, const float* projection, const int32_t* viewport,
                  float* objx, float* objy, float* objz);

// Flat shade of each edge of a closed outline lit from the direction light
// (degrees): shades[i] for the edge from point i to i + 1, shades[count - 1]
// for the closing edge. Lit edges give 0..204, edges turned away 0..102.
// Answers the closing edge's shade; 0 with nothing written for no points.
uint8_t BGLGetLighttingValue(const _VPointS3* points, uint8_t* shades, int count, float light);

}  // namespace _tamsu_vi

#endif  // VI_COM_GDI_BGL_BGLMATRIX_H
