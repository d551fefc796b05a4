// The plain geometry records of the overlay and route layers: the attribute
// set of one element, a 2D element (CGeoElement) and its 3D form
// (CGeoElement3D), a dataset of 2D elements (tagDataset) and its 3D form
// (CDataset3D), the id of a hit object (CLayerObjID), and one batch of a
// GL strip (tagDrawKey). The layers that fill them give their members their
// meaning; these records fix only their types, order and copying.
#ifndef VI_FRAMEWORK_VIEW_GEOELEMENT_H
#define VI_FRAMEWORK_VIEW_GEOELEMENT_H

#include <cstdint>

#include "com/util/VBundle.h"
#include "com/util/spatial/ComplexPt.h"
#include "vos/VGeometry.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CComplexPt;
using _tamsu_vi::CComplexPt3D;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVPoint;
using _tamsu_vi::CVString;

// The attributes of one overlay or route element, mostly values of the
// element's dataset keys.
class Attribute {
public:
    Attribute() = default;
    // Copies every member but the first string, which a copy starts without
    // (the overlay data sets it per element).
    Attribute(const Attribute& o);
    // Copies every member.
    Attribute& operator=(const Attribute& o) = default;
    virtual ~Attribute() = default;

    CVString m_strUd;          // the overlay data's "ud"
    int32_t m_iIn = 0;         // "in"
    int32_t m_iDir = -1;       // "dir"
    int32_t m_iTy = 0;         // "ty"
    int32_t m_iValue = 0;      // the filling layer's own word
    int32_t m_iOf = 0;         // "of"
    int32_t m_iHitOffset = 0;  // written by the overlay drawing
    int32_t m_iNst = 0;        // "nst"
    int32_t m_iFst = 0;        // "fst"
    CVString m_strTexture;     // textured line: first texture (overlay text "tx")
    CVString m_strTexture2;    // textured line: second texture
    CVPoint m_pt;
    CVBundle m_bundle;  // further properties
    uint32_t m_uiFlag = 0;
};

class CGeoElement {
public:
    CGeoElement() = default;
    CGeoElement(const CGeoElement& o) = default;
    CGeoElement& operator=(const CGeoElement& o) = default;
    virtual ~CGeoElement() = default;

    Attribute m_attr;
    CComplexPt m_geo;  // map units times 100
};

class CGeoElement3D {
public:
    CGeoElement3D() = default;
    CGeoElement3D(const CGeoElement3D& o) = default;
    CGeoElement3D& operator=(const CGeoElement3D& o) = default;
    // The attribute copied, the geometry converted as CComplexPt3D converts
    // a CComplexPt (every point (x / 100, y / 100, 0)); the two strings stay.
    CGeoElement3D& operator=(const CGeoElement& o);
    virtual ~CGeoElement3D() = default;

    Attribute m_attr;
    CVString m_str1;
    CVString m_str2;
    CComplexPt3D m_geo;
};

// A dataset of 2D elements as the route layer keeps it.
struct tagDataset {
    int32_t m_values[4] = {0, 0, 0, 0};  // copied with the dataset, not set by the route layer
    CVArray<CGeoElement> m_elements;

    // Cleans each element's geometry and empties the array.
    void Clear();
};

class CDataset3D {
public:
    CDataset3D() = default;
    CDataset3D(const CDataset3D& o) = default;
    CDataset3D& operator=(const CDataset3D& o) = default;
    // Clears itself, copies the four ints, then converts each element.
    CDataset3D& operator=(const tagDataset& o);

    // Cleans each element's geometry and empties the array.
    void Clear();

    int32_t m_values[4] = {0, 0, 0, 0};
    CVArray<CGeoElement3D> m_elements;
};

// The id of an object a hit test found.
class CLayerObjID {
public:
    CLayerObjID() = default;
    CLayerObjID(const CLayerObjID& o) = default;
    // Copies all five members.
    CLayerObjID& operator=(const CLayerObjID& o) = default;

    int32_t m_iValue1 = 0;
    int32_t m_iValue2 = 0;
    CGeoElement3D m_element;
    int32_t m_iValue3 = 0;
    int32_t m_iValue4 = 0;
};

// One batch of a GL strip.
struct tagDrawKey {
    float r = 0;  // colour, each the style byte / 255
    float g = 0;
    float b = 0;
    float a = 0;
    uint32_t words[5] = {0, 0, 0, 0, 0};  // grid layers: line width, style id, level, draw style
    CVString texture;
    CVString texture2;
    int32_t first = 0;  // first index of the batch
    int32_t count = 0;  // number of indices
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_GEOELEMENT_H
