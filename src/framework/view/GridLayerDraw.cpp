// The GL side of the base-map layer: Draw, DrawHouse and the routines that
// draw one piece of one tile. Everything here runs on the GL thread and only
// binds arrays and walks keys that the load thread built.
#include <GLES/gl.h>

#include <cmath>
#include <initializer_list>

#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/GridLayer.h"
#include "view/VMapClock.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPointF2;

namespace {

// A vertex array is drawn only when its count lies from 1 to kGridMaxVertices; empty or oversized
// arrays are skipped without drawing.
bool Drawable(int count) { return count >= 1 && count <= kGridMaxVertices; }

// Rounds half away from zero, so 17.5 gives 18 and -2.5 gives -3; DrawHouse thus shows buildings
// from level 17.5 upwards.
unsigned short RoundLevel(float level) {
    return static_cast<unsigned short>(level < 0 ? -std::floor(-level + 0.5f) : std::floor(level + 0.5f));
}

// The tile's rectangle in pixels of the status: width and height over u.
void TileSize(const CBVDBID& id, const CMapStatus& status, float& w, float& h) {
    // Map units divided by map units per pixel: a bound 1024 wide at u = 2 gives 512 pixels.
    const double u = status.GetZoomUnits();
    w = static_cast<float>((static_cast<double>(id.m_bound.right) - id.m_bound.left) / u);
    h = static_cast<float>((static_cast<double>(id.m_bound.top) - id.m_bound.bottom) / u);
}

// The colour of the night overlay on satellite images.
tagBackGroundClr NightOverlay(IVStyleInterface* style) {
    // Without a style, or without a surface record for that resource, the overlay keeps the
    // default colour with alpha 0.8.
    tagBackGroundClr c;
    c.a = 0.8f;
    if (style == nullptr) return c;
    const tagMapDisStyle* s = style->GetResParam(20085, 3, MAPDISSTYLE_SURFACE, MAPSTYLE_NAVNIGHT_MAP);
    if (s == nullptr || s->kind != MAPDISSTYLE_SURFACE) return c;
    tagDrawKey key;
    // The style colour goes through GridSetKeyColour so the overlay is converted the same way as
    // the tiles' key colours.
    GridSetKeyColour(key, static_cast<const tagMapDisSurfaceStyle*>(s)->colour);
    c.r = key.r;
    c.g = key.g;
    c.b = key.b;
    c.a = key.a;
    return c;
}

}  // namespace

// Pushes a matrix the caller must pop; the origin moves to the tile's lower-left corner relative
// to the view centre, in pixels. Scaled tiles grow by 2^(level - dataLevel): level 15.5 over data
// built at 15 scales by about 1.414.
void CGridLayer::PushTile(const CBVDBID& id, CMapStatus& status, bool scaled) {
    glPushMatrix();
    const double u = status.GetZoomUnits();
    glTranslatef(static_cast<float>((id.m_bound.left - status.centerptx) * (1.0 / u)),
                 static_cast<float>((id.m_bound.bottom - status.centerpty) * (1.0 / u)), 0.0f);
    if (scaled) {
        const float s = static_cast<float>(std::pow(2.0, static_cast<double>(status.level) - id.m_dataLevel));
        glScalef(s, s, s);
    }
}

// Without buffer support or with an empty key, the client pointer is used as is. Otherwise the
// buffer named by key is found in the group or made from data on first use. Once bound, the answer
// is null, so the gl*Pointer call reads from offset 0 of the buffer, and the caller must unbind
// it.
const void* CGridLayer::BindArray(CVString& key, const void* data, int bytes, bool& bound) {
    if (_tamsu_vi::CVBGL::IsSupportedVBO() == 0 || key.IsEmpty()) return data;
    unsigned int name = GetVBOFromGroup(key);
    if (name == 0) name = AddVBOToGroup(key, const_cast<void*>(data), bytes);
    // A buffer GL would not make: the same data from the client array.
    if (name == 0) return data;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    bound = true;
    return nullptr;
}

// ----------------------------------------------------------- frame

int CGridLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    // A hidden layer draws nothing and reports nothing pending.
    if (m_bShow.load() == 0) return 0;
    int pending = 0;
    // GetShowData hands back the shown buffer and sets pending, which Draw returns even when there
    // is no buffer.
    CGridData* data = static_cast<CGridData*>(m_dataControl.GetShowData(status, pending));
    if (data == nullptr) return pending;
    glPushMatrix();
    // Both rotations wrap every pass and the buildings: tilt about x, then map rotation about z.
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < data->m_arrID.GetSize(); ++i) {
        CBVDBID& id = data->m_arrID[i];
        // In the satellite-with-roads mode only tiles described as satellite get the patterned
        // background.
        if (m_eDataType == EBVDE_QUERY_SATELLITE_ROAD && id.m_describe != EBVDE_QUERY_SATELLITE) continue;
        DrawGridBackGround(id, status);
    }
    // Fallback tiles are drawn first so the wanted tiles cover them.
    for (int list : {GRIDLIST_FALLBACK, GRIDLIST_MAIN}) {
        for (int p = 0; p < data->m_iPassCount; ++p) {
            // A pass that drew halos runs once more for the bodies, so the
            // halos of all tiles lie under the bodies of all tiles.
            bool again = DrawPass(*data, list, p, false, status);
            while (again) again = DrawPass(*data, list, p, true, status);
        }
    }
    // Buildings come last, inside the same rotated matrix, so they are depth-tested against
    // nothing drawn before them.
    DrawHouse(status);
    glPopMatrix();
    // Later layers expect white as the current colour.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    return pending;
}

// Draws object number pass of each manager in list. The answer is true when any road object was in
// its halo state, meaning the caller must run the same pass again with repeat set.
bool CGridLayer::DrawPass(CGridData& data, int list, int pass, bool repeat, CMapStatus& status) {
    // Empty main-list managers are skipped below; fallback managers are checked only for null.
    CVArray<GridDrawLayerMan*>& mans = list == GRIDLIST_MAIN ? data.m_arrMan : data.m_arrFallbackMan;
    bool again = false;
    for (int t = 0; t < mans.GetSize(); ++t) {
        GridDrawLayerMan* man = mans[t];
        if (man == nullptr) continue;
        // The repeated run only finishes roads: filling the tile again would
        // cover the halos just drawn.
        if (!repeat && pass == 0 && man->m_id.m_describe == EBVDE_QUERY_MAP && m_eDataType == EBVDE_QUERY_MAP)
            DrawGridBackColor(man->m_id, status);
        if (list == GRIDLIST_MAIN && man->IsEmpty()) continue;
        if (man->GetSize() <= pass) continue;
        GridDrawObj* obj = (*man)[pass];
        if (obj == nullptr) continue;
        // Road objects alternate: in the halo state they draw thin lines and halos, switch to body
        // and ask for a rerun. In the body state they draw bodies and switch back, so every frame
        // starts with halos. For example, with three tiles the first run draws three halos and
        // answers true, and the rerun draws three bodies and answers false.
        switch (obj->m_iType) {
            case BVDB_GEOOBJ_BARC:
            case BVDB_GEOOBJ_BARC3D: {
                // With roads hidden over satellite images, road objects draw nothing and keep
                // their state, so they never ask for a rerun.
                if (m_bVectorOnSatellite == 0) break;
                const int floats = obj->m_arrLineVertex.GetSize();
                if (obj->m_iRoadState == kGridRoadStateHalo) {
                    if (Drawable(obj->m_arrShortVertex.GetSize())) DrawGridSimpleRoad(man, obj, status);
                    if (Drawable(floats)) DrawGridRoadHalo(man, obj, status);
                    obj->m_iRoadState = kGridRoadStateBody;
                    again = true;
                } else {
                    if (Drawable(floats)) DrawGridRoad(man, obj, status);
                    obj->m_iRoadState = kGridRoadStateHalo;
                }
                break;
            }
            case BVDB_GEOOBJ_BREGION2D:
                // Surfaces draw on the first run only, and only when vectors are shown over
                // images.
                if (!repeat && m_bVectorOnSatellite != 0 && Drawable(obj->m_arrShortVertex.GetSize()))
                    DrawGridSurface(man, obj, status);
                break;
            case BVDB_GEOOBJ_IMAGE:
                if (!repeat) DrawGridImage(man, obj, status);
                break;
            default:
                break;
        }
    }
    return again;
}

int CGridLayer::DrawHouse(CMapStatus& status) {
    if (m_bShow.load() == 0) return 0;
    // The shown buffer is read directly here, without GetShowData.
    CGridData* data = static_cast<CGridData*>(m_dataControl.m_pShowData);
    if (data == nullptr) return 0;
    const unsigned short level = RoundLevel(status.level);
    // Buildings appear only from rounded level 18.
    if (level <= 17) return 0;
    for (int p = 0; p < data->m_iPassCount; ++p) {
        // For each pass, every tile first writes depth only, then every tile draws colour, so one
        // tile's walls hide another's regardless of tile order.
        for (bool colour : {false, true}) {
            for (int t = 0; t < data->m_arrMan.GetSize(); ++t) {
                GridDrawLayerMan* man = data->m_arrMan[t];
                // Tiles whose requested level is above the current rounded level are left out.
                if (man == nullptr || man->IsEmpty() || man->m_id.m_reqLevel > level || man->GetSize() <= p) continue;
                GridDrawObj* obj = (*man)[p];
                if (obj == nullptr || obj->m_iType != BVDB_GEOOBJ_BREGION3D) continue;
                if (colour)
                    DrawGridHouse(man, obj, status);
                else
                    DrawGridHouseDeep(man, obj, status);
            }
        }
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    return 0;
}

// ----------------------------------------------------------- pieces

void CGridLayer::DrawGridSurface(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status) {
    if (man == nullptr || obj == nullptr) return;
    ShortPass(man, obj, status, obj->m_arrSurfaceKey, GL_TRIANGLES);
}

void CGridLayer::DrawGridSimpleRoad(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status) {
    if (man == nullptr || obj == nullptr) return;
    ShortPass(man, obj, status, obj->m_arrSimpleKey, GL_LINES);
    // ShortPass leaves the last key's width set; this restores 1 for later line drawing.
    glLineWidth(1.0f);
}

void CGridLayer::ShortPass(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status, CVArray<tagDrawKey>& keys,
                           unsigned int mode) {
    // With no keys, no matrix is pushed and nothing is bound.
    if (keys.GetSize() == 0) return;
    PushTile(man->m_id, status, true);
    bool bound = false;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(
        3, GL_SHORT, 0,
        BindArray(obj->m_strVBOKeyS3, obj->m_arrShortVertex.GetData(), obj->m_arrShortVertex.GetSize() * 6, bound));
    const unsigned short* indices = obj->m_arrShortIndex.GetData();
    for (int k = 0; k < keys.GetSize(); ++k) {
        const tagDrawKey& key = keys[k];
        // For thin lines, the first key word is the line width in pixels.
        if (mode == GL_LINES) glLineWidth(static_cast<float>(key.words[0]));
        glColor4f(key.r, key.g, key.b, key.a);
        // Indices always come from client memory, since only the vertex array goes to a buffer.
        glDrawElements(mode, key.count, GL_UNSIGNED_SHORT, indices + key.first);
    }
    // Surfaces leave the colour white; thin lines leave it as it is.
    if (mode == GL_TRIANGLES) glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (bound) glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopMatrix();
}

namespace {

// The state halos, bodies and arrows share, and their one draw call.
struct RoadBand {
    bool boundVertices = false;
    bool boundTex = false;
    // With buffer support, keys name ranges of triangle strips in the vertex array. Without it,
    // they name ranges of m_arrLineIndex drawn as triangles. So key.first and key.count mean
    // different things in the two modes.
    bool strips = false;
    const unsigned short* indices = nullptr;

    void Draw(const tagDrawKey& key) const {
        if (strips)
            glDrawArrays(GL_TRIANGLE_STRIP, key.first, key.count);
        else
            glDrawElements(GL_TRIANGLES, key.count, GL_UNSIGNED_SHORT, indices + key.first);
    }
};

}  // namespace

// Halos are drawn with the halo cap texture and never draw arrows.
void CGridLayer::DrawGridRoadHalo(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status) {
    if (man == nullptr || obj == nullptr || obj->m_arrHaloKey.GetSize() == 0) return;
    RoadPass(man, obj, status, obj->m_arrHaloKey, m_sharedTextures.roadHaloCap, false);
}

void CGridLayer::DrawGridRoad(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status) {
    if (man == nullptr || obj == nullptr) return;
    // A body with no road keys still draws when it has arrows.
    if (obj->m_arrRoadKey.GetSize() == 0 && obj->m_arrArrowKey.GetSize() == 0) return;
    RoadPass(man, obj, status, obj->m_arrRoadKey, m_sharedTextures.roadBodyCap, true);
}

void CGridLayer::RoadPass(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status, CVArray<tagDrawKey>& keys,
                          unsigned int capTexture, bool body) {
    PushTile(man->m_id, status, true);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    RoadBand band;
    band.strips = _tamsu_vi::CVBGL::IsSupportedVBO() != 0;
    band.indices = obj->m_arrLineIndex.GetData();
    glVertexPointer(3, GL_FLOAT, 0,
                    BindArray(obj->m_strVBOKeyF3, obj->m_arrLineVertex.GetData(), obj->m_arrLineVertex.GetSize() * 12,
                              band.boundVertices));
    // The vertex pointer keeps the buffer it was set with, so the binding can be dropped before
    // the texture coordinates bind theirs.
    if (band.boundVertices) glBindBuffer(GL_ARRAY_BUFFER, 0);
    glTexCoordPointer(2, GL_FLOAT, 0,
                      BindArray(obj->m_strVBOKeyTex, obj->m_arrLineTexCoord.GetData(),
                                obj->m_arrLineTexCoord.GetSize() * 4, band.boundTex));
    // Untextured keys draw in their colour over the cap texture, which shapes the road ends.
    glBindTexture(GL_TEXTURE_2D, capTexture);
    for (int k = 0; k < keys.GetSize(); ++k) {
        tagDrawKey& key = keys[k];
        if (key.texture.IsEmpty()) {
            glColor4f(key.r, key.g, key.b, key.a);
            band.Draw(key);
            continue;
        }
        // A textured road whose texture cannot be made is skipped rather
        // than drawn untextured.
        tagImageTextrueRes* record = GridRoadTexture(*this, key.texture);
        if (record == nullptr) continue;
        // Textured keys repeat along T, draw in white so the texture shows unchanged, and then the
        // cap texture is bound again for the next key.
        glBindTexture(GL_TEXTURE_2D, record->glName);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        band.Draw(key);
        glBindTexture(GL_TEXTURE_2D, capTexture);
    }
    if (body) {
        // Arrows draw only with the bodies, over them, each in its key colour.
        for (int k = 0; k < obj->m_arrArrowKey.GetSize(); ++k) {
            tagDrawKey& key = obj->m_arrArrowKey[k];
            tagImageTextrueRes* record = GetImageFromGroup(key.texture);
            if (record == nullptr) continue;
            // An arrow texture not yet made is created from the style that key words 1 to 3
            // select.
            if (record->glName == 0) {
                tagMapDisStyle* style = m_pStyle != nullptr
                                            ? m_pStyle->GetResParam(key.words[1], key.words[2], MAPDISSTYLE_ARROW,
                                                                    static_cast<EMAPSTYLE>(key.words[3]))
                                            : nullptr;
                // Without its style record the arrow has no texture; binding
                // none would paint a solid band over the road.
                if (style == nullptr) continue;
                if (AttachTextrueToGroup(key.texture, style, nullptr) == nullptr) continue;
            }
            glBindTexture(GL_TEXTURE_2D, record->glName);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glColor4f(key.r, key.g, key.b, key.a);
            band.Draw(key);
        }
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    if (band.boundTex) glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopMatrix();
}

void CGridLayer::DrawGridImage(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status) {
    if (man == nullptr || obj == nullptr || obj->m_arrImage.GetSize() == 0) return;
    // The tile is not scaled here; only the image size is scaled, so positions stay in the tile's
    // pixels.
    PushTile(man->m_id, status, false);
    const float s = static_cast<float>(std::pow(2.0, static_cast<double>(status.level) - man->m_id.m_dataLevel));
    for (int i = 0; i < obj->m_arrImage.GetSize(); ++i) {
        tagGridImage* image = obj->m_arrImage[i];
        if (image == nullptr) continue;
        tagImageTextrueRes* record = GetImageFromGroup(image->key);
        if (record == nullptr) continue;
        // Images upload lazily on first draw while their pixels are still held.
        if (record->glName == 0 && image->pixels != nullptr) {
            tagImageRes source;
            GridImageSizes(*image, source);
            source.pixels = image->pixels;
            const tagImageTextrueRes* made = AttachImageToGroup(image->key, &source);
            source.pixels = nullptr;  // still the image's
            if (made != nullptr) {
                // Uploaded: the pixels are not needed again.
                _tamsu_vi::CVMem::Deallocate(image->pixels);
                image->pixels = nullptr;
            }
        }
        if (record->glName == 0) continue;
        const float x = image->x;
        const float y = image->y;
        // The quad is the texture size times 2^(level - dataLevel): a 256-pixel image at level 16
        // from data level 15 spans 512.
        const float w = static_cast<float>(record->imageWidth) * s;
        const float h = static_cast<float>(record->imageHeight) * s;
        _VPointF3 corners[4];
        corners[0].x = x, corners[0].y = y;
        corners[1].x = x, corners[1].y = y + h;
        corners[2].x = x + w, corners[2].y = y + h;
        corners[3].x = x + w, corners[3].y = y;
        _VPointF2 tex[4];
        // The texture's top row goes to the quad's top corners, with t reversed against y.
        tex[0].x = 0, tex[0].y = 1;
        tex[1].x = 0, tex[1].y = 0;
        tex[2].x = 1, tex[2].y = 0;
        tex[3].x = 1, tex[3].y = 1;
        _tamsu_vi::DrawTextrue(record->glName, corners, tex, 4, 1.0f);
        // In navigation night mode each image gets a translucent overlay over the same corners.
        if (m_eStyleMode == MAPSTYLE_MODE_NAVI_NIGHT) {
            const tagBackGroundClr c = NightOverlay(m_pStyle);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, corners);
            glColor4f(c.r, c.g, c.b, c.a);
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
            glDisableClientState(GL_VERTEX_ARRAY);
            glDisable(GL_BLEND);
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        }
    }
    glPopMatrix();
}

void CGridLayer::DrawGridBackColor(CBVDBID& id, CMapStatus& status) {
    if (m_pStyle == nullptr) return;
    const tagBackGroundClr c = m_pStyle->GetBackGroundDefaultClr(static_cast<EMAPSTYLE>(m_eDrawStyle));
    // Written as a negation so a NaN alpha also skips the fill; nearly transparent colours draw
    // nothing.
    if (!(c.a > 0.00001f)) return;
    float w = 0;
    float h = 0;
    TileSize(id, status, w, h);
    PushTile(id, status, false);
    // A fan over the tile's rectangle, in pixels from its lower-left corner.
    const float quad[8] = {0, 0, 0, h, w, h, w, 0};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glColor4f(c.r, c.g, c.b, c.a);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
}

void CGridLayer::DrawGridBackGround(CBVDBID& id, CMapStatus& status) {
    float w = 0;
    float h = 0;
    TileSize(id, status, w, h);
    // The level's fraction; above 0.95 it counts as 0, so levels just under a whole number use the
    // whole-level size.
    double f = status.level - std::floor(status.level);
    if (f > 0.95) f = 0;
    // One repeat spans 32 units at whole levels, shrinking towards 16.
    const double c = 32.0 / std::pow(2.0, f);
    // Repeats are rounded to whole numbers so neighbouring tiles' patterns meet at their edges.
    // For example, w = 512 with f = 0 gives c = 32 and 16 repeats; with f = 0.5, c ≈ 22.6 and 23
    // repeats.
    const float tx = static_cast<float>(std::round(w / c));
    const float ty = static_cast<float>(std::round(h / c));
    PushTile(id, status, false);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, m_sharedTextures.background);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    const float quad[8] = {0, 0, 0, h, w, h, w, 0};
    const float tex[8] = {0, ty, 0, 0, tx, 0, tx, ty};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, tex);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}

void CGridLayer::DrawGridHouseDeep(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status) {
    if (man == nullptr || obj == nullptr) return;
    // Buildings grow over 500 ms. A first frame (height 0) sets the start 200 ms back, so it
    // already shows 0.4. At 350 ms the height is 0.7, and from 500 ms it stays 1. The unsigned
    // subtraction survives the tick counter wrapping.
    if (man->m_fHeight < 1.0f) {
        const uint32_t now = VMapGetTickCount();
        if (man->m_fHeight == 0) man->m_uiGrowStart = now - 200;
        const uint32_t grown = now - man->m_uiGrowStart;
        man->m_fHeight = grown <= 500 ? static_cast<float>(grown) / 500.0f : 1.0f;
    }
    BuildingPass(man, obj, status, false);
}

void CGridLayer::DrawGridHouse(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status) {
    if (man == nullptr || obj == nullptr) return;
    BuildingPass(man, obj, status, true);
    // After the colour pass the height gains 0.3, capped at 1. While below 1, the next depth pass
    // recomputes it from the clock.
    man->m_fHeight += 0.3f;
    if (man->m_fHeight > 1.0f) man->m_fHeight = 1.0f;
}

void CGridLayer::BuildingPass(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status, bool colour) {
    // Keys are split into three equal thirds: walls, roofs, then outlines. When n is not a
    // multiple of three, the leftover keys join the outlines.
    const int n = obj->m_arrHouseKey.GetSize();
    const int third = n / 3;
    PushTile(man->m_id, status, false);
    const float s = static_cast<float>(std::pow(2.0, static_cast<double>(status.level) - man->m_id.m_dataLevel));
    // Height scales z only, so walls rise from the ground as the manager grows.
    glScalef(s, s, s * man->m_fHeight);
    if (colour) {
        // The colour pass uses LEQUAL so the surfaces whose depth was just written pass again at
        // equal depth.
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        // The depth pass writes depth alone, with colour masked off.
        glColorMask(0, 0, 0, 0);
    }
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glEnable(GL_DEPTH_TEST);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Walls and roofs are pushed back in depth so the outlines drawn after the offset is switched
    // off lie on top of them.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 0.5f);
    if (Drawable(obj->m_arrWallVertex.GetSize())) {
        glVertexPointer(3, GL_SHORT, 0, obj->m_arrWallVertex.GetData());
        if (colour) {
            glEnableClientState(GL_COLOR_ARRAY);
            // Walls take per-vertex colours, four bytes each, from m_arrWallColour.
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, obj->m_arrWallColour.GetData());
        }
        for (int k = 0; k < third; ++k) {
            const tagDrawKey& key = obj->m_arrHouseKey[k];
            // Walls are non-indexed triangles over the wall vertices.
            if (key.count > 0) glDrawArrays(GL_TRIANGLES, key.first, key.count);
        }
        if (colour) glDisableClientState(GL_COLOR_ARRAY);
    }
    glDisable(GL_CULL_FACE);
    // Roofs and outlines share the short vertices and index array.
    const unsigned short* indices = obj->m_arrShortIndex.GetData();
    const bool roofs = Drawable(obj->m_arrShortVertex.GetSize());
    if (roofs) {
        glVertexPointer(3, GL_SHORT, 0, obj->m_arrShortVertex.GetData());
        for (int k = third; k < 2 * third; ++k) {
            const tagDrawKey& key = obj->m_arrHouseKey[k];
            if (key.count <= 0) continue;
            if (colour) glColor4f(key.r, key.g, key.b, key.a);
            glDrawElements(GL_TRIANGLES, key.count, GL_UNSIGNED_SHORT, indices + key.first);
        }
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    if (roofs) {
        for (int k = 2 * third; k < n; ++k) {
            const tagDrawKey& key = obj->m_arrHouseKey[k];
            if (key.count <= 0) continue;
            if (colour) glColor4f(key.r, key.g, key.b, key.a);
            glDrawElements(GL_LINES, key.count, GL_UNSIGNED_SHORT, indices + key.first);
        }
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    if (colour) {
        glDisable(GL_BLEND);
    } else {
        // The colour mask must be restored, or later drawing would write no colour.
        glColorMask(1, 1, 1, 1);
    }
    glDisable(GL_DEPTH_TEST);
    glPopMatrix();
}

}  // namespace _tamsu_framework
