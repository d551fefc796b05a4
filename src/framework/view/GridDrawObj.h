// One geometry layer of a map tile turned into GL-ready arrays and draw keys:
// roads (thin lines, halos, bodies, arrows), surfaces and their borders,
// buildings (walls, roofs, outlines), satellite images and street-view lines.
// The base-map, traffic, street-view, indoor and device-context layers build
// one GridDrawObj per geometry layer of a tile on the map load thread; their
// drawing routines only bind these arrays and walk the keys on the GL thread.
//
// Geometry is tile-local: 16-bit points from 0 to 1024 across the tile, in
// units of the tile's level (the id's m_dataLevel). Style sizes are pixels of
// the style level and are scaled by s = 2^(tile level - style level).
//
// A key's first and count are index positions for indexed geometry and
// vertex positions for strips (the ...VBO builders). Objects are used by one
// thread at a time: built on the load thread before any other thread sees
// them, drawn on the GL thread, freed on the load thread.
#ifndef VI_FRAMEWORK_VIEW_GRIDDRAWOBJ_H
#define VI_FRAMEWORK_VIEW_GRIDDRAWOBJ_H

#include <cstdint>

#include "com/gdi/VGDIObject.h"
#include "data/BVDBGeoObj.h"
#include "view/GeoElement.h"
#include "view/VImageRes.h"
#include "view/VStyleInterface.h"
#include "vos/VGeometry.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPointF3;
using _tamsu_vi::_VPointS3;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;

class CBaseLayer;
class CBVDBGeoLayer;
class CBVDBID;

// One satellite image of a tile. Made one at a time with VNew and freed with
// VDelete, which frees the pixels and releases the bitmap.
struct tagGridImage {
    uint32_t imageWidth = 0;
    uint32_t imageHeight = 0;
    uint32_t textureWidth = 0;  // powers of two
    uint32_t textureHeight = 0;
    uint32_t bitsPerPixel = 0;  // 24 or 32
    // textureWidth x textureHeight pixels (CVMem), null once the texture exists.
    uint8_t* pixels = nullptr;
    _tamsu_vi::CVBitmap bitmap;
    CVString key;   // the name in the owning layer's image group
    int16_t x = 0;  // origin, tile-local units
    int16_t y = 0;
    uint16_t reserved = 0;

    tagGridImage() = default;
    tagGridImage(const tagGridImage&) = delete;
    tagGridImage& operator=(const tagGridImage&) = delete;
    ~tagGridImage();
};

// Where a thick-line builder writes: set B (strips and halos of the grid
// layer) or set A's thick-line arrays.
enum EGRIDLINETARGET { GRIDLINE_TARGET_B = 0, GRIDLINE_TARGET_A = 1 };

// The road draw state: 21 draws thin lines and halo next, 20 the body.
constexpr int kGridRoadStateHalo = 21;
constexpr int kGridRoadStateBody = 20;
// The most vertices a 16-bit indexed or drawn array may hold.
constexpr int kGridMaxVertices = 65534;
// How far a street-view road strip runs out from the panorama, in scene
// units: beyond the arrows and the screen's edge on any screen.
constexpr double kStreetRoadLength = 4096.0;

class GridDrawObj {
public:
    // Type -1, no layer, road state 21, everything empty.
    GridDrawObj();
    // Runs ReleaseData.
    virtual ~GridDrawObj();
    GridDrawObj(const GridDrawObj&) = delete;
    GridDrawObj& operator=(const GridDrawObj&) = delete;

    // The three buffer keys "req_tile_index_kind_left_right_top_bottom" with
    // the suffixes "_F3", "_Tex" and "_S3". Equal keys share one GL buffer.
    void FormatVBOKey(const CBVDBID* id, int layerIndex);

    // Builders over one geometry layer; a set whose style the owning layer's
    // style engine does not know is skipped, and so is every object of fewer
    // points than its kind needs. level is the style level, drawStyle the
    // EMAPSTYLE; the tile level is the id's.
    void CalculateGridSimpleLine(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int drawStyle);
    void CalculateGridSimpleLine3D(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int drawStyle);
    void CalculateGridLine(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int index, int drawStyle);
    void CalculateGridLine3D(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int index, int drawStyle);
    void CalculateGridLineVBO(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int index, int drawStyle);
    void CalculateGridLineVBO3D(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int index, int drawStyle);
    void CalculateGridSurface(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int drawStyle);
    void CalculateGridSurfaceBorder(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int drawStyle);
    // Nothing at level 17 or below. Keys: walls, roofs, outlines in thirds.
    void CalculateGridHouse(CBVDBGeoLayer* layer, int level, int drawStyle);
    // Satellite images; images that are not 24- or 32-bit or have no size are
    // skipped.
    void CalculateGridImage(const CBVDBID* id, CBVDBGeoLayer* layer, int level);
    // Street-view roads leaving a panorama, one per street vector that has a
    // line style and an arrow image, as parallel lists: the anchor (the
    // vector's second point) in m_arrFloatPoint, the arrow in m_arrArrowKey,
    // the name in m_arrHouseKey and the compass label in m_arrSurfaceKey
    // (a missing name or label keeps an empty key in its place), and the
    // road on the ground as a strip of set B (kStreetRoadLength long, the
    // line style's width wide) with a coloured key in m_arrRoadKey. Style ids
    // are the vector's own (arc: line, m_nValue: name, m_nValues: arrow,
    // pressed arrow, label), the set's where it names none. A vector of fewer
    // than two points has no anchor and gets nothing.
    // Arrow keys carry no colour: r holds the bearing the data gives
    // (negative for none), g the bearing towards the anchor; words[1] and
    // words[4] the normal and pressed arrow's style ids, words[2] the level;
    // texture and texture2 their images (texture2 empty without a pressed
    // one).
    void CalculateStreetLine(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int index, int drawStyle);

    // Thick lines. A null point array or fewer than two points does nothing,
    // and so does a target other than 0 or 1. Indexed triangles: u 0 and 1
    // across, v 0.5 along the body and 1.0 at a cap end.
    void CreatePolyLineCropListS(const _VPointS3* points, int n, double halfWidth, int cap, int target);
    // The same band as one triangle strip, its first and last vertex twice.
    void CreatePolyLineCropListSVBO(const _VPointS3* points, int n, double halfWidth, int cap, int target);
    // A textured band into set B whose texture repeats every repeat units.
    void CreatePolyLineCropArrowListS(const _VPointS3* points, int n, double repeat, double halfWidth);
    void CreatePolyLineCropArrowListSVBO(const _VPointS3* points, int n, double repeat, double halfWidth);

    // True when every array pairs up (two texture coordinates and one wall
    // colour per vertex), every index names a vertex and every key's range
    // lies in its array; street roads have one anchor, arrow, name and label
    // each. A build cut short by memory running out fails this and is then
    // emptied, so drawing never reads past an array.
    bool IsConsistent() const;

    // Empties every array, releases the texture names of every key and every
    // image from the owning layer's image group, and the buffer keys from its
    // buffer group.
    void ReleaseData();

    // The label of a street name: a backslash line break after the eighth
    // unit when it has more than 12, then cut to 15 units and "..." when it
    // has more than 17.
    static CVString StreetName(const CVString& name);
    // The heading in degrees, 0 to 360 clockwise from north, of (dx, dy);
    // 0 for a zero vector.
    static double StreetHeading(double dx, double dy);
    // The compass label of a heading: "北", "东\北", ... in eighths.
    static CVString CompassLabel(double heading);

    int32_t m_iType;       // geometry layer type: 4, 7, 8, 9, 12, 14; -1 unset
    CBaseLayer* m_pLayer;  // owning layer, not owned
    int32_t m_iRoadState;  // 21 or 20, written by the GL thread

    // Set A.
    CVArray<_VPointS3> m_arrShortVertex;      // surfaces, roofs, thin lines, outlines
    CVArray<unsigned short> m_arrShortIndex;  // into m_arrShortVertex
    CVArray<_VPointF3> m_arrThickVertex;      // target-1 thick lines
    CVArray<unsigned short> m_arrThickIndex;
    CVArray<_VPointF3> m_arrFloatPoint;  // street anchors; indoor surface copies
    CVArray<float> m_arrThickTexCoord;   // target-1 texture coordinates

    // Set B.
    CVArray<_VPointS3> m_arrWallVertex;      // building walls
    CVArray<uint32_t> m_arrWallColour;       // one RGBA word per wall vertex
    CVArray<_VPointF3> m_arrLineVertex;      // halos, bodies, arrows, borders
    CVArray<float> m_arrLineTexCoord;        // two per vertex
    CVArray<unsigned short> m_arrLineIndex;  // empty for strips

    // Keys by role.
    CVArray<tagDrawKey> m_arrHouseKey;    // walls, roofs, outlines (street: names)
    CVArray<tagDrawKey> m_arrSurfaceKey;  // (street: compass labels)
    CVArray<tagDrawKey> m_arrSimpleKey;   // thin lines, GL_LINES
    CVArray<tagDrawKey> m_arrRoadKey;
    CVArray<tagDrawKey> m_arrHaloKey;   // halos and surface borders
    CVArray<tagDrawKey> m_arrArrowKey;  // (street: icons)

    CVArray<tagGridImage*> m_arrImage;  // owned

    CVString m_strVBOKeyF3;
    CVString m_strVBOKeyTex;
    CVString m_strVBOKeyS3;

private:
    // The 2D and 3D thin-line and thick-line walks share one body each.
    void SimpleLine(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int drawStyle);
    void ThickLine(const CBVDBID* id, CBVDBGeoLayer* layer, int level, int drawStyle, bool strip);
    // Adds a band to set B in the indexed or the strip form.
    void Crop(const _VPointS3* points, int n, double halfWidth, int cap, bool strip);
    void Arrow(const _VPointS3* points, int n, double repeat, double halfWidth, bool strip);
    // Where a key's range starts: indices of set B, or vertices for strips.
    int LineMark(bool strip) const;
    // Appends key to keys when its range is not empty; otherwise releases
    // its texture name again. Answers whether it was kept.
    bool CloseKey(CVArray<tagDrawKey>& keys, tagDrawKey& key, int start, int end);
    tagMapDisStyle* Style(unsigned long styleId, int level, EMAPDISSTYLE kind, int drawStyle) const;
    // Adds the line texture name (a kind-0 icon of that file) to the owning
    // layer's image group; false when it cannot be added.
    bool AddLineTexture(CVString& name, int drawStyle);
    void ReleaseKeys(CVArray<tagDrawKey>& keys);
};

// The sizes of image into out (pixels untouched), as the image group takes
// them.
void GridImageSizes(const tagGridImage& image, tagImageRes& out);
// The colour of a style word (r in the lowest byte) into a key.
void GridSetKeyColour(tagDrawKey& key, uint32_t colour);
// s = 2^(tile level - style level).
double GridStyleScale(const CBVDBID* id, int level);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_GRIDDRAWOBJ_H
