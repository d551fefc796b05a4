// The street-view popup layer: asking for the road at the map centre,
// placing its marks and drawing the stretched bubble.
#include "view/VStreetPopupLayer.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstdio>

#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/VMapDataengineInterface.h"
#include "view/VMapClock.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPointF2;
using _tamsu_vi::_VPointF3;

CStreetPopupLayer::PostFunc CStreetPopupLayer::m_pfnPost = _tamsu_vi::CVMsg::PostMessage;

namespace {

// The message id and wParam that Req posts after a dirty reload; the lParam is the code from
// ParseSingleData: 0, 403 or 404.
constexpr unsigned int kMapMessage = 65289;
constexpr unsigned int kPopupReloaded = 68;
// Passed to the data engine's OnCommand to fetch the single-point answer for the position held in
// m_reqBundle.
constexpr int kCommandMatchedPoint = 704;
// The text and frame styles of the bubble. Both are looked up with GetResParam at level 18 in the
// street style.
constexpr int kFontStyle = 10701;
constexpr int kFrameStyle = 10800;
// The style ids of the cross, the indicator and the bubble that MakeElements gives its three
// marks.
constexpr int kCrossStyle = 59;
constexpr int kIndicatorStyle = 57;
constexpr int kBubbleStyle = 58;
constexpr int kMaxShownChars = 12;
// Pixels added to an element's lift while it is fresh, in both DrawImage and DrawBubble.
constexpr float kFreshRaise = 9.0f;

// The bubble text while a lookup is pending. GetNearlyObjID ignores clicks on a bubble that shows
// it.
const unsigned short* Querying() { return VTEXT("正在查询街景..."); }
// ParseSingleData uses this text when "rname" is missing or empty.
const unsigned short* Unnamed() { return VTEXT("未命名路段"); }

// "x_y_z" of whole map units.
CVString PositionKey(double x, double y, double z) {
    // Each cast truncates toward zero, so (12345.9, 678.2, 0) gives "12345_678_0". Forty-eight
    // bytes hold three full ints and their separators.
    char text[48];
    std::snprintf(text, sizeof(text), "%d_%d_%d", static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
    return CVString(text);
}

// Only x and y are compared. A bound change that alters the level or turn but not the centre
// therefore counts as the same, and Req skips it.
bool SameCentre(const CMapStatus& a, const CMapStatus& b) {
    return std::fabs(a.centerptx - b.centerptx) <= 1e-7 && std::fabs(a.centerpty - b.centerpty) <= 1e-7;
}

// A textured quad from (x0, y0) to (x1, y1) showing texture columns u0 to u1
// and all rows v.
void Quad(unsigned int texture, float x0, float y0, float x1, float y1, float u0, float u1, float v, float alpha) {
    // The y1 edge takes texture row 0 and the y0 edge takes row v, so each corner is paired with
    // the coordinate at the same index.
    const _VPointF3 corners[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
    const _VPointF2 coords[4] = {{u0, v}, {u0, 0}, {u1, 0}, {u1, v}};
    _tamsu_vi::DrawTextrue(texture, corners, coords, 4, alpha);
}

// Moves the 2D frame's origin to the map centre.
void EnterCentre() {
    int ox = 0;
    int oy = 0;
    // Translates by the centre pixel's offset from the viewport middle, with y flipped. With ox
    // 500 and oy 300 on an 800×600 viewport, the translation is (100, 0).
    _tamsu_vi::CVBGL::World2Screen(0, 0, 0, &ox, &oy);
    _tamsu_vi::CVBGL::Enter2D();
    const int* vp = _tamsu_vi::CVBGL::m_viewport;
    glTranslatef(static_cast<float>(ox - vp[2] / 2), static_cast<float>(vp[3] / 2 - oy), 0.0f);
}

}  // namespace

// ---------------------------------------------------------------- data

void CStreetPopupData::SetData(const CVArray<tagStreetSPDrawParam>& elements, const CMapStatus& status) {
    m_params = elements;
    IVStyleInterface* style = m_pLayer != nullptr ? m_pLayer->m_pStyle : nullptr;
    // Without a layer or a style, the copy is kept but no image is taken and nothing is placed.
    if (style == nullptr) return;
    int placed = 0;  // heights placed so far, the first one left out
    int count = 0;
    for (int i = 0; i < m_params.GetSize(); ++i) {
        tagStreetSPDrawParam& p = m_params[i];
        const int below = placed;
        if (p.styleId != 0) {
            tagMapDisIconStyle* icon = style->GetPointDrawParam(p.styleId);
            if (icon != nullptr && !icon->fileName.IsEmpty()) {
                p.imageKey = icon->fileName;
                m_pLayer->AddTextrueToGroup(p.imageKey, icon, nullptr);
                // The first image found adds no height above itself. For a cross (20 px), an
                // indicator (40 px) and a bubble (30 px): the cross gets lift 10, the indicator
                // lift 20, placed becomes 40, and the bubble gets lift 55.
                p.lift = below + static_cast<int32_t>(icon->height / 2);
                if (count++ > 0) placed += static_cast<int>(icon->height);
            }
        }
        if (p.secondStyleId != 0) {
            tagMapDisIconStyle* icon = style->GetPointDrawParam(p.secondStyleId);
            if (icon != nullptr && !icon->fileName.IsEmpty()) {
                p.secondImageKey = icon->fileName;
                m_pLayer->AddTextrueToGroup(p.secondImageKey, icon, nullptr);
            }
        }
        if (p.text.IsEmpty()) continue;
        auto* font =
            static_cast<tagMapDisTextStyle*>(style->GetResParam(kFontStyle, 18, MAPDISSTYLE_TEXT, MAPSTYLE_STREET));
        // The bubble's hit box uses secondStyleId's icon for its height and is set only for
        // elements with text.
        tagMapDisIconStyle* bubble = style->GetPointDrawParam(p.secondStyleId);
        if (font == nullptr || bubble == nullptr) continue;
        const int f = font->fontSize;
        const int n = p.text.GetLength() + 3;  // the text and " > "
        const int w = status.winRound.right;
        const int h = status.winRound.bottom;
        const int H = static_cast<int>(bubble->height);
        // The width is the text plus " > " and two more font sizes, centred on the screen. For 4
        // characters, font 20 and width 800, n is 7 and the box runs from 310 to 490.
        p.hitLeft = w / 2 - (n + 2) * f / 2;
        p.hitRight = w / 2 + (n + 2) * f / 2;
        // The box sits above the screen centre, y down, shifted up by the heights below it. With h
        // 600, H 30 and below 40, it runs from 230 to 260.
        p.hitTop = h / 2 - H - below;
        p.hitBottom = h / 2 - below;
    }
}

void CStreetPopupData::Release() {
    if (m_pLayer != nullptr) {
        for (int i = 0; i < m_params.GetSize(); ++i) {
            // Gives back the references SetData took for both keys. With no layer, the list is
            // still emptied.
            m_pLayer->ReleaseTextrueFromGroup(m_params[i].imageKey);
            m_pLayer->ReleaseTextrueFromGroup(m_params[i].secondImageKey);
        }
    }
    m_params.RemoveAll();
}

// ---------------------------------------------------------------- layer

CStreetPopupLayer::CStreetPopupLayer()
    : m_iRefCount(0), m_data{CStreetPopupData(this), CStreetPopupData(this), CStreetPopupData(this)} {
    m_mtxKeys.Create();
    // The bubble answers clicks whichever control made the layer.
    m_bClickable = 1;
    // Only the first two buffers take part in the hand-over. Publish fills the ready one, and Draw
    // reads the shown one through GetShowData.
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
}

CStreetPopupLayer::~CStreetPopupLayer() {
    ClearLayer();
    // Detaches the buffers before the members are destroyed.
    m_dataControl.InitDataControl(nullptr, nullptr, nullptr);
}

VHRESULT CStreetPopupLayer::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_STREETPOPUPLAYER_IID) != 0) return V_E_NOTIMPL;
    // The caller owns the reference added here, and gives it back with Release.
    AddRef();
    *out = this;
    return V_S_OK;
}

int CStreetPopupLayer::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

int CStreetPopupLayer::Release() {
    // fetch_sub answers the old count, so subtracting 1 gives the new count. The layer deletes
    // itself when that reaches 0.
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

VHRESULT IVStreetPopupFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    *out = nullptr;
    // The count starts at 0, and the QueryInterface below raises it to the caller's single
    // reference.
    CStreetPopupLayer* layer = _tamsu_vi::VNew<CStreetPopupLayer>(1, __FILE__, __LINE__);
    if (layer == nullptr) return V_E_NOTIMPL;
    const VHRESULT rc = layer->QueryInterface(iid, out);
    if (rc != V_S_OK) {
        // No reference was handed out, so the layer is deleted directly.
        _tamsu_vi::VDelete(layer);
        *out = nullptr;
    }
    return rc;
}

void CStreetPopupLayer::Show(int show) {
    CBaseLayer::Show(show);
    _tamsu_vi::CVMutexLock hold(m_mtxKeys);
    // With the last request key empty, the next plain Req may ask again for the same centre,
    // unless that centre matches the matched key.
    m_strLastReqKey.Empty();
}

void CStreetPopupLayer::GetCurReqKey(CVString& key) {
    _tamsu_vi::CVMutexLock hold(m_mtxKeys);
    key = m_strLastReqKey;
}

void CStreetPopupLayer::SetCurReqKey(CVString& key) {
    _tamsu_vi::CVMutexLock hold(m_mtxKeys);
    // Stores the matched key, not the request key. Req compares a new centre with this key to
    // decide whether the bubble gets the road name.
    m_strMatchedKey = key;
}

void CStreetPopupLayer::ClearLayer() {
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    for (CStreetPopupData& d : m_data) d.Release();
    // Drops any pending hand-over, so Draw is not handed a buffer emptied here.
    m_dataControl.CancelSwap();
}

bool CStreetPopupLayer::ParseSingleData(const CVBundle* bundle, CVString& text, int& code, _tamsu_vi::_VPoint3& point,
                                        float& northDir, float& moveDir) {
    CVArray<CVString> keys;
    if (bundle != nullptr) bundle->GetKeys(keys);
    // A null bundle yields no keys, so it ends here with 403 before anything dereferences it.
    if (keys.GetSize() == 0) {
        code = 403;
        return false;
    }
    // Only an "error" of 404 stops the parse. Any other error value is parsed like a normal
    // answer.
    if (bundle->ContainsKey(CVString("error")) && bundle->GetInt(CVString("error")) == 404) {
        code = 404;
        return false;
    }
    northDir = bundle->GetFloat(CVString("NorthDir"));
    moveDir = bundle->GetFloat(CVString("MoveDir"));
    // Integer division truncates toward zero: X 12345 gives 12300 and X -150 gives -100.
    point.x = bundle->GetInt(CVString("X")) / 100 * 100;
    point.y = bundle->GetInt(CVString("Y")) / 100 * 100;
    point.z = 0;
    const CVString* name = bundle->GetString(CVString("rname"));
    text = name != nullptr && !name->IsEmpty() ? *name : CVString(Unnamed());
    code = 0;
    return true;
}

void CStreetPopupLayer::MakeElements(CVArray<tagStreetSPDrawParam>& out, const CMapStatus& status, const CVString* text,
                                     bool settled) const {
    // Settled elements are dated back by the fresh span. At Draw, now - tick is then at least 500,
    // so they never count as fresh.
    const uint32_t tick = VMapGetTickCount() - (settled ? kStreetPopupFreshMs : 0);
    struct {
        int kind;
        int style;
        const char* key;
    } const marks[3] = {{kStreetPopupCross, kCrossStyle, "StreetCross"},
                        {kStreetPopupIndicator, kIndicatorStyle, "StreetIndicate"},
                        {kStreetPopupBubble, kBubbleStyle, "StreetPopup"}};
    for (const auto& m : marks) {
        // The bubble comes last, so breaking here drops only the bubble. Both key and style pairs
        // are identical, so a fresh element differs only by the raise.
        if (m.kind == kStreetPopupBubble && text == nullptr) break;
        tagStreetSPDrawParam p;
        p.x = status.centerptx;
        p.y = status.centerpty;
        p.kind = m.kind;
        p.imageKey = m.key;
        p.secondImageKey = m.key;
        p.styleId = m.style;
        p.secondStyleId = m.style;
        p.tick = tick;
        if (m.kind == kStreetPopupBubble) p.text = *text;
        out.Add(p);
    }
}

void CStreetPopupLayer::Publish(const CVArray<tagStreetSPDrawParam>& elements, const CMapStatus& status) {
    // Callers release the ready buffer first, because SetData overwrites its list without giving
    // back the old textures.
    auto* ready = static_cast<CStreetPopupData*>(m_dataControl.m_pReadyData);
    ready->SetData(elements, status);
    m_dataControl.SwapBuffers();
}

void CStreetPopupLayer::AskMatched(CVBundle& answer) {
    // OnCommand receives the address of a pointer to answer. With no data engine, answer stays
    // empty and parses as 403.
    void* out = &answer;
    if (m_pDataEngine != nullptr)
        m_pDataEngine->OnCommand(static_cast<EBVDBAction>(kCommandMatchedPoint), &m_reqBundle, &out);
}

int CStreetPopupLayer::Req(CMapStatus& status) {
    // Held through every branch, so ClearLayer and GetNearlyObjID wait for a whole pass.
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    const int reason = IsNeedLoad(status);
    // A hand-over Draw has not yet taken is left alone, and the pass reports work.
    if (reason == EXTENSION_UPDATA_PENDING) return 1;
    m_iReloadReason.store(0);
    auto* ready = static_cast<CStreetPopupData*>(m_dataControl.m_pReadyData);
    CVArray<tagStreetSPDrawParam> elements;

    if (reason == EXTENSION_UPDATA_BOUND) {
        // A bound change to the same centre as last time does nothing.
        if (SameCentre(status, m_lastBound)) return 0;
        m_lastBound = status;
        CVString matched;
        {
            _tamsu_vi::CVMutexLock keys(m_mtxKeys);
            // Emptying the last request key lets a later plain pass ask about this centre again.
            m_strLastReqKey.Empty();
            matched = m_strMatchedKey;
        }
        // The ready buffer is emptied and a pending swap cancelled before the buffer is refilled.
        ready->Release();
        m_dataControl.CancelSwap();
        const CVString key = PositionKey(status.centerptx, status.centerpty, status.centerptz);
        // The centre is the matched position, so the bubble shows the road name, or the querying
        // text when the answer fails to parse.
        if (!matched.IsEmpty() && key.Compare(matched) == 0) {
            CVBundle answer;
            AskMatched(answer);
            CVString text;
            int code = 0;
            _tamsu_vi::_VPoint3 point;
            float north = 0;
            float move = 0;
            if (!ParseSingleData(&answer, text, code, point, north, move)) text = Querying();
            MakeElements(elements, status, &text, true);
        } else {
            // Not matched: only the cross and the indicator, drawn fresh for their first 500 ms.
            MakeElements(elements, status, nullptr, false);
        }
        Publish(elements, status);
        return 1;
    }

    if (reason == EXTENSION_UPDATA_DIRTY) {
        CVBundle answer;
        AskMatched(answer);
        CVString text;
        int code = 0;
        _tamsu_vi::_VPoint3 point;
        float north = 0;
        float move = 0;
        // The answer is read before the buffer is released. A failed parse leaves out the bubble
        // but still posts its code when a request was made.
        const bool parsed = ParseSingleData(&answer, text, code, point, north, move);
        ready->Release();
        m_dataControl.CancelSwap();
        MakeElements(elements, status, parsed ? &text : nullptr, true);
        bool asked = false;
        {
            _tamsu_vi::CVMutexLock keys(m_mtxKeys);
            asked = !m_strLastReqKey.IsEmpty();
        }
        // A failure is only news to someone who asked.
        if (parsed || asked) m_pfnPost(kMapMessage, kPopupReloaded, code);
        Publish(elements, status);
        return 1;
    }

    // Within 500 ms of m_uiRefTick, no new position is asked for.
    if (VMapGetTickCount() - m_uiRefTick <= kStreetPopupFreshMs) return 0;
    const CVString key = PositionKey(status.centerptx, status.centerpty, 0);
    {
        _tamsu_vi::CVMutexLock keys(m_mtxKeys);
        // Each position is asked for once: it is skipped when it equals the last request or the
        // matched key.
        if (key.Compare(m_strLastReqKey) == 0 || key.Compare(m_strMatchedKey) == 0) return 0;
    }
    CVBundle query;
    query.SetInt(CVString("x"), static_cast<int>(status.centerptx));
    query.SetInt(CVString("y"), static_cast<int>(status.centerpty));
    query.SetInt(CVString("z"), 0);
    query.SetInt(CVString("l"), static_cast<int>(status.level));
    query.SetInt(CVString("getTopo"), 1);
    query.SetInt(CVString("request"), 1);
    CVBundle answer;
    // The answer is not read here. AskMatched fetches the matched point later using m_reqBundle.
    if (m_pDataEngine != nullptr)
        m_pDataEngine->GetDescription(static_cast<EBVDBDescriptionQueryType>(101), query, answer);
    {
        _tamsu_vi::CVMutexLock keys(m_mtxKeys);
        m_strLastReqKey = key;
    }
    // Replaced with the new position, so later AskMatched calls and clicks refer to this centre.
    m_reqBundle.Clear();
    m_reqBundle.SetInt(CVString("x"), static_cast<int>(status.centerptx));
    m_reqBundle.SetInt(CVString("y"), static_cast<int>(status.centerpty));
    m_reqBundle.SetInt(CVString("z"), 0);
    ready->Release();
    m_dataControl.CancelSwap();
    const CVString querying(Querying());
    // The pending bubble is settled, so it appears without the raise.
    MakeElements(elements, status, &querying, true);
    Publish(elements, status);
    return 1;
}

// ---------------------------------------------------------------- drawing

int CStreetPopupLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    if (m_bShow.load() == 0) return 0;
    int pending = 0;
    // With no buffer to show, Draw answers only whether a hand-over is pending.
    auto* shown = static_cast<CStreetPopupData*>(m_dataControl.GetShowData(status, pending));
    if (shown == nullptr) return pending;
    const uint32_t now = VMapGetTickCount();
    EnterCentre();
    for (int i = 0; i < shown->m_params.GetSize(); ++i) {
        tagStreetSPDrawParam& p = shown->m_params[i];
        // A lift of 0, as happens with no style, is never fresh.
        const bool fresh = now - p.tick < kStreetPopupFreshMs && p.lift > 0;
        if (p.text.IsEmpty()) {
            DrawImage(p, fresh);
        } else {
            DrawBubble(p, fresh);
        }
    }
    // Pairs with the Enter2D inside EnterCentre.
    _tamsu_vi::CVBGL::Exit2D();
    return pending;
}

void CStreetPopupLayer::DrawImage(tagStreetSPDrawParam& p, bool fresh) {
    CVString& key = fresh ? p.secondImageKey : p.imageKey;
    const int styleId = fresh ? p.secondStyleId : p.styleId;
    tagImageTextrueRes* record = GetImageFromGroup(key);
    // A missing record is added to the group, and an unuploaded one is attached. A glName of 0
    // means no texture, so nothing is drawn.
    if ((record == nullptr || record->glName == 0) && m_pStyle != nullptr) {
        tagMapDisIconStyle* icon = m_pStyle->GetPointDrawParam(styleId);
        if (icon != nullptr) {
            if (record == nullptr) AddTextrueToGroup(key, icon, nullptr);
            record = AttachTextrueToGroup(key, icon, nullptr);
        }
    }
    if (record == nullptr || record->glName == 0) return;
    const float w = static_cast<float>(record->imageWidth);
    const float h = static_cast<float>(record->imageHeight);
    // Defaults of 1 keep the coordinate divisions finite.
    const float tw = record->textureWidth != 0 ? static_cast<float>(record->textureWidth) : 1.0f;
    const float th = record->textureHeight != 0 ? static_cast<float>(record->textureHeight) : 1.0f;
    float cy = 0;
    // The cross sits on the centre itself. The others are centred lift pixels along y, plus 9
    // while fresh.
    if (p.kind != kStreetPopupCross) cy = static_cast<float>(p.lift) + (fresh ? kFreshRaise : 0.0f);
    // Only the image's part of the texture is shown: a 40×40 image in a 64×64 texture uses columns
    // and rows 0 to 0.625.
    Quad(record->glName, -w / 2, cy - h / 2, w / 2, cy + h / 2, 0, w / tw, h / th, 1.0f);
}

void CStreetPopupLayer::DrawBubble(tagStreetSPDrawParam& p, bool fresh) {
    if (m_pStyle == nullptr) return;
    auto* font =
        static_cast<tagMapDisTextStyle*>(m_pStyle->GetResParam(kFontStyle, 18, MAPDISSTYLE_TEXT, MAPSTYLE_STREET));
    auto* frame =
        static_cast<tagMapDisIconStyle*>(m_pStyle->GetResParam(kFrameStyle, 18, MAPDISSTYLE_ICON, MAPSTYLE_STREET));
    // A frame with flag 0 draws no bubble.
    if (font == nullptr || frame == nullptr || frame->flag == 0) return;
    CVString frameKey = frame->fileName;
    tagImageTextrueRes* image = GetImageFromGroup(frameKey);
    if (image == nullptr || image->glName == 0) {
        if (image == nullptr) AddTextrueToGroup(frameKey, frame, nullptr);
        image = AttachTextrueToGroup(frameKey, frame, nullptr);
    }
    if (image == nullptr || image->glName == 0) return;

    CVString text = ShownText(p.text);
    CVString textKey = CVString("StreetPopupText_") + text;
    // The width is measured when the text joins the group, whether or not a
    // texture can be made of it.
    tagImageTextrueRes* measured = AddTextrueToGroup(textKey, font, &text);
    const int textWidth = measured != nullptr ? static_cast<int>(measured->imageWidth) : 0;
    tagImageTextrueRes* label = AttachTextrueToGroup(textKey, font, &text);

    const int f = font->fontSize;
    // The body is the text plus one font size on each side, rounded up to even so that the -c / 2
    // start is a whole pixel.
    int c = textWidth + 2 * f;
    if (c % 2 != 0) c += 1;
    // The frame's fixed widths are read from its style bytes, with b kept at least a.
    const int a = frame->bytes[0];
    const int b = frame->bytes[1] > frame->bytes[0] ? frame->bytes[1] : frame->bytes[0];
    const int r = c - 2 * a - (b - a);
    // r is the width left after the fixed pieces, split between two stretched columns. Odd values
    // are rounded up.
    const int part = r > 0 ? (r + 1) / 2 : 0;
    const float W = static_cast<float>(image->imageWidth);
    const float H = static_cast<float>(image->imageHeight);
    const float tw = image->textureWidth != 0 ? static_cast<float>(image->textureWidth) : 1.0f;
    const float th = image->textureHeight != 0 ? static_cast<float>(image->textureHeight) : 1.0f;
    const float lift = static_cast<float>(p.lift) + (fresh ? kFreshRaise : 0.0f);
    const float v = H / th;
    glPushMatrix();
    glTranslatef(0.0f, lift, 0.0f);
    // With text width 100 and font 20, c is 140. With a 10 and b 30, r is 100 and part is 50, so
    // the pieces measure 10, 50, 20, 50 and 10, running from -70 to 70.
    float x = -static_cast<float>(c) / 2;
    const struct {
        float width;
        float u0;
        float u1;
    } pieces[5] = {{static_cast<float>(a), 0, static_cast<float>(a)},
                   {static_cast<float>(part), static_cast<float>(a), static_cast<float>(a + 1)},
                   {static_cast<float>(b - a), static_cast<float>(a), static_cast<float>(b)},
                   {static_cast<float>(part), static_cast<float>(b - 1), static_cast<float>(b)},
                   {static_cast<float>(a), static_cast<float>(b), W}};
    // The stretched pieces each repeat one texture column (a and b - 1) across their width, so the
    // caps keep their shape.
    for (const auto& piece : pieces) {
        Quad(image->glName, x, -H / 2, x + piece.width, H / 2, piece.u0 / tw, piece.u1 / tw, v, 1.0f);
        x += piece.width;
    }
    glPopMatrix();

    if (label != nullptr && label->glName != 0) {
        const float p1 = frame->bytes[2];
        const float p2 = frame->bytes[3];
        // Truncated to a whole pixel. With H 40, lift 55 and bytes 4 and 6, the value is 76 - 6 =
        // 70.
        const float up = static_cast<float>(static_cast<int>(H + lift + (p2 - p1) / 2 - H / 2)) - p2;
        const float lw = static_cast<float>(label->imageWidth);
        const float lh = static_cast<float>(label->imageHeight);
        const float ltw = label->textureWidth != 0 ? static_cast<float>(label->textureWidth) : 1.0f;
        const float lth = label->textureHeight != 0 ? static_cast<float>(label->textureHeight) : 1.0f;
        glPushMatrix();
        glTranslatef(0.0f, up, 0.0f);
        Quad(label->glName, -lw / 2, -lh / 2, lw / 2, lh / 2, 0, lw / ltw, lh / lth, 1.0f);
        glPopMatrix();
    }
    // Pairs with this call's AddTextrueToGroup of the text key.
    ReleaseTextrueFromGroup(textKey);
}

CVString CStreetPopupLayer::ShownText(const CVString& text) {
    if (text.GetLength() <= kMaxShownChars) return text;
    CVString cut = text.Left(kMaxShownChars);
    cut += "...";
    return cut;
}

// ---------------------------------------------------------------- clicks

int CStreetPopupLayer::GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long /*flag*/) {
    if (m_bShow.load() == 0 || m_bClickable == 0) return 0;
    // A copy, so the test uses one consistent status.
    const CMapStatus status = m_lastStatus;
    int sx = 0;
    int sy = 0;
    // The click's offset from the map centre goes to screen pixels. A failed projection answers 0.
    if (_tamsu_vi::CVBGL::World2Screen(static_cast<int>(point.x - status.centerptx),
                                       static_cast<int>(point.y - status.centerpty), 0, &sx, &sy) == 0)
        return 0;
    CVRect screen = status.winRound;
    screen.NormalizeRect();
    // Clicks off the screen answer 0.
    if (!screen.PtInRect(sx, sy)) return 0;
    bool hit = false;
    {
        _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
        auto* shown = static_cast<CStreetPopupData*>(m_dataControl.m_pShowData);
        for (int i = 0; shown != nullptr && i < shown->m_params.GetSize() && !hit; ++i) {
            const tagStreetSPDrawParam& p = shown->m_params[i];
            // Images and the querying bubble are not clickable. The box is half-open on its right
            // and bottom edges.
            if (p.text.IsEmpty() || p.text.Compare(CVString(Querying())) == 0) continue;
            hit = sx >= p.hitLeft && sx < p.hitRight && sy >= p.hitTop && sy < p.hitBottom;
        }
    }
    // A miss still answers 1, and out is left untouched.
    if (!hit) return 1;
    CVBundle answer;
    AskMatched(answer);
    CVBundle b;
    b.SetInt(CVString("ty"), 20);
    b.SetInt(CVString("dis"), 0);
    CVString text;
    int code = 0;
    _tamsu_vi::_VPoint3 matched;
    float north = 0;
    float move = 0;
    if (ParseSingleData(&answer, text, code, matched, north, move)) {
        // Divided by 100 again, so X 12345 is answered as matchptx 123. On a failed parse the
        // entry carries only "ty" and "dis".
        b.SetInt(CVString("matchptx"), matched.x / 100);
        b.SetInt(CVString("matchpty"), matched.y / 100);
        b.SetInt(CVString("matchptz"), matched.z / 100);
        b.SetFloat(CVString("NorthDir"), north);
        b.SetFloat(CVString("MoveDir"), move);
    }
    CVArray<CVBundle> dataset;
    dataset.Add(b);
    out.SetBundleArray(CVString("dataset"), dataset);
    return 1;
}

}  // namespace _tamsu_framework
