// The map's style component as the layers see it: for a style id, a level,
// a kind of drawing and a draw style it answers the style record to draw
// with, and it loads icon pixels and other resources. The map control creates
// one through the registry (VI_STYLE_CLSID, interface VI_STYLE_IID) and hands
// it to every layer; layers read it on the map load thread and the GL thread.
//
// Every operation has a body here answering 0, null, a zero colour or
// nothing; the style engine overrides all of them. The order of the
// operations is the interface's layout and must not change.
#ifndef VI_FRAMEWORK_VIEW_VSTYLEINTERFACE_H
#define VI_FRAMEWORK_VIEW_VSTYLEINTERFACE_H

#include <cstdint>

#include "com/gdi/VGDIObject.h"
#include "core/VInterface.h"
#include "view/VMapbaseDefine.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBitmap;

#define VI_STYLE_CLSID "tamsu_map_style_0"
#define VI_STYLE_IID "tamsu_map_style_engine"

// The draw style: the index of one of the eleven style files.
enum EMAPSTYLE {
    MAPSTYLE_MAP = 0,             // "mapstyle.sty"
    MAPSTYLE_TRAFFIC = 1,         // "trafficstyle.sty"
    MAPSTYLE_SATELLITE = 2,       // "satellitestyle.sty"
    MAPSTYLE_INDOOR = 3,          // "indoormap.sty"
    MAPSTYLE_NAVDAY_MAP = 4,      // "navdaymapstyle.sty"
    MAPSTYLE_NAVDAY_TRAFFIC = 5,  // "navdaytrafficstyle.sty"
    MAPSTYLE_NAVDAY_SAT = 6,      // "navdaysatellitestyle.sty"
    MAPSTYLE_NAVNIGHT_MAP = 7,    // "navnightmapstyle.sty"
    MAPSTYLE_NAVNIGHT_TRAFFIC = 8,
    MAPSTYLE_NAVNIGHT_SAT = 9,
    MAPSTYLE_STREET = 10  // "street.sty"
};

// The kind of drawing a style record serves; every record starts with it.
enum EMAPDISSTYLE {
    MAPDISSTYLE_ICON = 0,
    MAPDISSTYLE_LINE = 1,
    MAPDISSTYLE_SURFACE = 2,
    MAPDISSTYLE_BUILDING = 3,
    MAPDISSTYLE_TEXT = 4,
    MAPDISSTYLE_ARROW = 5  // a line texture or an arrow icon
};

// Colours are 32-bit with red in the lowest byte, then green, blue, alpha.

// The head every style record starts with: its kind.
struct tagMapDisStyle {
    int32_t kind = 0;  // EMAPDISSTYLE
};

// Kinds 0 and 5: an icon (or arrow) image of the resource pack.
struct tagMapDisIconStyle : tagMapDisStyle {
    CVString fileName;  // entry in the resource pack
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    uint32_t bitsPerPixel = 0;
    uint8_t* pixels = nullptr;  // owned by the style data, null until loaded
    CVBitmap bitmap;
    uint32_t colour = 0;  // kind 5: the arrow colour
    uint8_t flag = 0;
    uint8_t bytes[4] = {0, 0, 0, 0};
};

// Kind 1: a line.
struct tagMapDisLineStyle : tagMapDisStyle {
    uint32_t fillColour = 0;
    uint32_t borderColour = 0;
    uint8_t flags = 0;        // bit 0 bordered, bit 4 plain colour
    uint8_t width = 0;        // full width
    uint8_t borderWidth = 0;  // width including the border
    uint8_t caps[2] = {0, 0};
    CVString textureName;
    CVString textureName2;
};

// Kind 2: a surface.
struct tagMapDisSurfaceStyle : tagMapDisStyle {
    uint32_t colour = 0;
    uint8_t borderWidth = 0;  // 0 for none
    uint32_t borderColour = 0;
};

// Kind 3: a building.
struct tagMapDisBuildingStyle : tagMapDisStyle {
    uint16_t outlineHeight = 0;
    uint8_t bytes[2] = {0, 0};
    float heightScale = 0;
    uint32_t outlineColour = 0;
    uint32_t roofColour = 0;
    uint32_t wallColour = 0;
};

// Kind 4: a text.
struct tagMapDisTextStyle : tagMapDisStyle {
    uint32_t colours[3] = {0, 0, 0};
    uint8_t fontSize = 0;
    uint8_t bytes[3] = {0, 0, 0};  // the second is the text style, the third the flags
};

// Extension styles of overlays.
struct tagPointStyle {
    int32_t id = 0;
    int32_t iconId = 0;
    int16_t width = 0;
    int16_t height = 0;
};

struct tagLineStyle {
    int32_t id = 0;
    uint32_t colour = 0;
    int32_t weight = 0;
    int32_t endCap = 0;
    int32_t unused = 0;
    int32_t startArrow = 0;
    int32_t endArrow = 0;
    int32_t dashStyle = 0;
};

struct tagSurfaceStyle;
struct tagTextStyle;

// A background colour by value.
struct tagBackGroundClr {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
};

class IVStyleInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOTIMPL; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }

    // The resource pack of dir; 1/0.
    virtual int InitResPackFile(CVString& /*dir*/) { return 0; }
    // Reads the style files of dir; 1 when all were read.
    virtual int LoadMapRes(CVString& /*dir*/, int /*dpi*/, unsigned /*set*/, float /*scale*/) { return 0; }
    // Takes the style data a reload built; answers 0.
    virtual int UpdateMapStyle() { return 0; }
    virtual void ReleaseMapRes() {}
    // The first record of kind listed for the style id at the level in the
    // draw style, or null.
    virtual tagMapDisStyle* GetResParam(unsigned long /*styleId*/, unsigned long /*level*/, EMAPDISSTYLE /*kind*/,
                                        EMAPSTYLE /*style*/) {
        return nullptr;
    }
    virtual tagBackGroundClr GetBackGroundDefaultClr(EMAPSTYLE /*style*/) { return tagBackGroundClr(); }
    // A new buffer of the satellite placeholder image (the caller frees it).
    virtual int GetDomDataDefaultImage(unsigned char*& /*data*/, int& /*size*/) { return 0; }
    // The smallest powers of two not below w and h.
    virtual void GetTextureSize(unsigned /*w*/, unsigned /*h*/, unsigned* /*tw*/, unsigned* /*th*/) {}
    // Loads the icon's pixels and sizes into the record; 1 when it could.
    virtual int LoadIconImage(tagMapDisIconStyle* /*icon*/) { return 0; }
    virtual void LoadIconImageEx(tagMapDisIconStyle* /*icon*/) {}
    virtual int LoadExtensionRes() { return 0; }
    virtual void ReleaseExtensionRes() {}
    virtual tagPointStyle* GetPointDrawParam(int /*id*/) { return nullptr; }
    virtual tagLineStyle* GetLineDrawParam(int /*id*/) { return nullptr; }
    virtual tagSurfaceStyle* GetSurfaceDrawParam(int /*id*/) { return nullptr; }
    virtual tagTextStyle* GetTextDrawParam(int /*id*/) { return nullptr; }

protected:
    ~IVStyleInterface() = default;
};

class IVStyleFactory {
public:
    // A new style engine for VI_STYLE_IID; V_E_NOTIMPL for a null out or
    // another id.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VSTYLEINTERFACE_H
