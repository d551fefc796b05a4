/*
 * Builds test inputs for the map view's overlay layers: element bundles in the shape the extension
 * layer reads, point JSON texts and location-layer bundles, plus a helper that renders one frame
 * of a layer. Point and Line scale map units by 100 into geometry units. ExtAnswer writes each
 * element's parts through CComplexPt into a "geo" JSON string and adds only the keys whose values
 * are present. DrawLayerFrame sets the camera matrix first, then runs RenderThread with a render
 * callback that calls the layer's Draw, and clears that callback once glFinish returns.
 */
#include "ExtFixtures.h"

#include <GLES/gl.h>

#include <functional>

#include "com/gdi/bgl/VBGL.h"
#include "com/util/spatial/ComplexPt.h"

namespace vitest {

using _tamsu_vi::_VPoint;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

// Example: Point(3, 4, ...) gives one part holding the single point (300, 400), with type 1 for a
// point.
ExtElement ExtElement::Point(int x, int y, int in, int nst, int fst) {
    ExtElement e;
    e.type = 1;
    e.parts = {{_VPoint{x * 100, y * 100}}};
    e.in = in;
    e.nst = nst;
    e.fst = fst;
    return e;
}

// Each map point is multiplied by 100, so {(1,2),(5,6)} becomes the one part
// {(100,200),(500,600)}.
ExtElement ExtElement::Line(const std::vector<_VPoint>& mapPoints, int in, int nst, int fst) {
    ExtElement e;
    e.type = 2;
    std::vector<_VPoint> part;
    for (const _VPoint& p : mapPoints) part.push_back(_VPoint{p.x * 100, p.y * 100});
    e.parts = {part};
    e.in = in;
    e.nst = nst;
    e.fst = fst;
    return e;
}

int DrawLayerFrame(_tamsu_framework::CBaseLayer& layer, _tamsu_framework::CMapStatus status, int width, int height,
                   int pass) {
    // The render callback takes a plain function with no captures, so it reaches the capturing
    // lambda f through this static, which is set only around the RenderThread call.
    static std::function<void()>* draw = nullptr;
    int answer = 0;
    _tamsu_vi::CVPoint offset(0, 0);
    _tamsu_vi::CVBGL::SaveMatrix(offset, width, height, status.overlooking, status.rotation,
                                 static_cast<float>(1.0 / status.GetZoomUnits()), 0);
    std::function<void()> f = [&] { answer = layer.Draw(status, pass); };
    draw = &f;
    _tamsu_vi::CVBGL::VBGLSetRender([](void*) { (*draw)(); });
    _tamsu_vi::CVBGL::RenderThread(&layer);
    // Waits for the GL work issued by Draw to complete before the callback is cleared and answer
    // is returned.
    glFinish();
    _tamsu_vi::CVBGL::VBGLSetRender(nullptr);
    draw = nullptr;
    return answer;
}

// Coordinates are used as given, with no x100 scaling, because they are already geometry units.
CVString PointJson(int x, int y) {
    _tamsu_vi::CComplexPt geo;
    geo.SetType(_tamsu_vi::VECTOR_TYPE_POINT);
    CVArray<_VPoint> one;
    one.Add(_VPoint{x, y});
    geo.AddPart(&one);
    CVString text;
    geo.ComplexPtToJson(&text);
    return text;
}

CVBundle ExtAnswer(const std::vector<ExtElement>& elements) {
    CVBundle out;
    CVArray<CVBundle> dataset;
    for (const ExtElement& e : elements) {
        CVBundle b;
        // A set geoText is written verbatim in place of any geometry built from type and parts.
        if (!e.geoText.empty()) {
            b.SetString(CVString("geo"), CVString(e.geoText.c_str()));
        } else {
            _tamsu_vi::CComplexPt geo;
            // type is cast directly to the vector type, and each part becomes one CComplexPt part
            // in the order given.
            geo.SetType(static_cast<_tamsu_vi::EVECTORTYPE>(e.type));
            for (const std::vector<_VPoint>& part : e.parts) {
                CVArray<_VPoint> points;
                for (const _VPoint& p : part) points.Add(p);
                geo.AddPart(&points);
            }
            CVString text;
            geo.ComplexPtToJson(&text);
            b.SetString(CVString("geo"), text);
        }
        const struct {
            const char* key;
            int value;
        } ints[] = {{"in", e.in},   {"dir", e.dir}, {"ty", e.ty},      {"nst", e.nst},
                    {"fst", e.fst}, {"of", e.of},   {"align", e.align}};
        // Only values above kAbsent are written: dir and align default to kAbsent and are left
        // out, while in, ty, nst, fst and of default to 0 and are written unless a test lowers
        // them to kAbsent.
        for (const auto& i : ints)
            if (i.value > ExtElement::kAbsent) b.SetInt(CVString(i.key), i.value);
        if (!e.tx.empty()) b.SetString(CVString("tx"), CVString(e.tx.c_str()));
        if (!e.ud.empty()) b.SetString(CVString("ud"), CVString(e.ud.c_str()));
        if (!e.extparam.empty()) {
            CVBundle ext;
            for (const auto& kv : e.extparam) ext.SetString(CVString(kv.first.c_str()), CVString(kv.second.c_str()));
            b.SetBundle(CVString("extparam"), ext);
        }
        dataset.Add(b);
    }
    // An empty element list gives a bundle with no "dataset" key at all, rather than an empty
    // array.
    if (!elements.empty()) out.SetBundleArray(CVString("dataset"), dataset);
    return out;
}

// type and direction use the same kAbsent sentinel as the elements; the icon ids are left out when
// 0 and the texts when empty.
CVBundle LocAnswer(int type, const std::vector<LocPosition>& positions, bool withData) {
    CVBundle out;
    if (type > ExtElement::kAbsent) out.SetInt(CVString("type"), type);
    CVArray<CVBundle> data;
    for (const LocPosition& p : positions) {
        CVBundle b;
        b.SetInt(CVString("ptx"), p.ptx);
        b.SetInt(CVString("pty"), p.pty);
        b.SetInt(CVString("radius"), p.radius);
        if (p.direction > ExtElement::kAbsent) b.SetInt(CVString("direction"), p.direction);
        if (!p.name.empty()) b.SetString(CVString("name"), CVString(p.name.c_str()));
        if (!p.arrowNormal.empty()) b.SetString(CVString("iconarrownor"), CVString(p.arrowNormal.c_str()));
        if (p.arrowNormalId != 0) b.SetInt(CVString("iconarrownorid"), p.arrowNormalId);
        if (!p.arrowFocus.empty()) b.SetString(CVString("iconarrowfoc"), CVString(p.arrowFocus.c_str()));
        if (p.arrowFocusId != 0) b.SetInt(CVString("iconarrowfocid"), p.arrowFocusId);
        data.Add(b);
    }
    // With withData false the position bundles are built but dropped, so "data" is absent; with
    // true and no positions, an empty "data" array is set.
    if (withData) out.SetBundleArray(CVString("data"), data);
    return out;
}

}  // namespace vitest
