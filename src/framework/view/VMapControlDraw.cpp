// The map control's two loops, frames on the GL thread and loading on the
// load thread, and what steers them: pause and resume, the reset of GL
// resources, the screenshot, the sky and the data stores' progress message.
#include <GLES/gl.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

#include "com/gdi/GDIImage.h"
#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDEDataSSD.h"
#include "data/BVDEDataSSG.h"
#include "data/VMapDataengineInterface.h"
#include "view/GridLayer.h"
#include "view/VMapClock.h"
#include "view/VMapControl.h"
#include "view/VNavigationLayer.h"
#include "view/VStreetPopuplayerInterface.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

std::atomic<uint32_t> CVMapControl::m_lastTicket{0xFFFFFFFFu};
unsigned int CVMapControl::m_iBackGroudMipmapTextrue = 0;
unsigned int CVMapControl::m_iRoadHatMipmapDefaultTextrue = 0;
unsigned int CVMapControl::m_iRoadMipmapDefaultTextrue = 0;
unsigned int CVMapControl::m_iRoadHaloMipmapDefaultTextrue = 0;
unsigned int CVMapControl::m_iRoadHaloHatMipmapDefaultTextrue = 0;
unsigned int CVMapControl::m_iDaySkyDefaultTextrue = 0;
unsigned int CVMapControl::m_iNightSkyDefaultTextrue = 0;
unsigned int CVMapControl::m_uiSkyTextrueHeighth = 0;

namespace {

// The control's own textures: the five shared ones in the order of their
// icons, then the two skies.
unsigned int* const kSharedTextures[5] = {
    &CVMapControl::m_iBackGroudMipmapTextrue, &CVMapControl::m_iRoadHatMipmapDefaultTextrue,
    &CVMapControl::m_iRoadMipmapDefaultTextrue, &CVMapControl::m_iRoadHaloMipmapDefaultTextrue,
    &CVMapControl::m_iRoadHaloHatMipmapDefaultTextrue};
const char* const kSharedIcons[5] = {"background_grid.png", "roadhat.png", "road.png", "roadhalo.png",
                                     "roadhalohat.png"};

// Appends the GL names of every record of group.
void CollectNames(_tamsu_vi::CVMapStringToPtr& group, CVArray<unsigned int>& names) {
    _tamsu_vi::VPOSITION pos = group.GetStartPosition();
    while (pos != nullptr) {
        _tamsu_vi::CVString key;
        void* value = nullptr;
        group.GetNextAssoc(pos, key, value);
        const tagImageTextrueRes* record = static_cast<const tagImageTextrueRes*>(value);
        if (record != nullptr && record->glName != 0) names.Add(record->glName);
    }
}

void DeleteNames(CVArray<unsigned int>& textures, CVArray<unsigned int>& buffers) {
    if (textures.GetSize() > 0) glDeleteTextures(textures.GetSize(), reinterpret_cast<GLuint*>(textures.GetData()));
    if (buffers.GetSize() > 0) glDeleteBuffers(buffers.GetSize(), reinterpret_cast<GLuint*>(buffers.GetData()));
    textures.RemoveAll();
    buffers.RemoveAll();
}

}  // namespace

// ---------------------------------------------------------------- frames

void CVMapControl::CheckTextrue() {
    for (int i = 0; i < 5; ++i) {
        if (*kSharedTextures[i] != 0 || m_pStyle == nullptr) continue;
        tagMapDisIconStyle icon;
        icon.fileName = CVString(kSharedIcons[i]);
        if (m_pStyle->LoadIconImage(&icon) != 0 && icon.pixels != nullptr)
            _tamsu_vi::CreateMipMapTextrue(*kSharedTextures[i], static_cast<int>(icon.textureWidth),
                                           static_cast<int>(icon.textureHeight), static_cast<int>(icon.bitsPerPixel),
                                           icon.pixels);
        // A record of our own: the pixels it was given are ours to free.
        if (icon.pixels != nullptr) _tamsu_vi::CVMem::Deallocate(icon.pixels);
        icon.pixels = nullptr;
    }
    // The layers draw with the control's textures: the grid's road caps and
    // missing-tile pattern, the route's band. Copied each frame, so names
    // made again after a reset reach them too.
    CGridLayer::m_sharedTextures.background = m_iBackGroudMipmapTextrue;
    CGridLayer::m_sharedTextures.roadBodyCap = m_iRoadHatMipmapDefaultTextrue;
    CGridLayer::m_sharedTextures.roadHaloCap = m_iRoadHaloHatMipmapDefaultTextrue;
    CBNavigationLayer::m_uiRoadTexture.store(m_iRoadMipmapDefaultTextrue);
}

void CVMapControl::Draw() {
    // New style data came: the old names are deleted while the context is
    // alive, under all three mutexes like every reset.
    if (m_bStyleSwapped.exchange(0) != 0) ResetGL(true);
    _tamsu_vi::CVMutexLock draw(m_mtxDraw);
    DeleteRetiredNames();
    CheckTextrue();
    {
        _tamsu_vi::CVMutexLock hold(StatusMutex());
        glTranslatef(static_cast<float>(m_mapStatus.xoffset), static_cast<float>(m_mapStatus.yoffset), 0.0f);
        m_animation.Run(m_mapStatus);
    }
    UpdataMapBound();
    CMapStatus copy = GetRenderStatus();
    int answer = 0;
    for (int i = 0; i < m_drawList.GetSize(); ++i) {
        glPushMatrix();
        answer |= m_drawList[i].layer->Draw(copy, m_drawList[i].type);
        glPopMatrix();
    }
    DrawSky(copy);
    if (!m_strScreenShotPath.IsEmpty()) {
        const int w = copy.winRound.Width();
        const int h = copy.winRound.Height();
        char* pixels = nullptr;
        if (w > 0 && h > 0)
            pixels = static_cast<char*>(
                _tamsu_vi::CVMem::Allocate(static_cast<unsigned long>(w) * h * 4, __FILE__, __LINE__));
        int written = 0;
        if (pixels != nullptr) {
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            written = _tamsu_vi::SaveBufferBmp2Png(pixels, w, h, 32, m_strScreenShotPath);
            _tamsu_vi::CVMem::Deallocate(pixels);
        }
        m_strScreenShotPath.Empty();
        _tamsu_vi::CVMsg::PostMessage(kScreenShotMessage, 0, written != 0 ? 1 : 0);
        // The frame that was saved does not count as idle or busy.
        if (written != 0) return;
    }
    m_iLastFrameAnswer.store(answer);
    if (answer == 0 && m_iLastLoadAnswer.load() == 0 && VMapGetTickCount() - m_lastTicket.load() > 1000) {
        _tamsu_vi::CVMsg::PostMessage(kRedrawMessage, 0, 0);
        m_lastTicket.store(0xFFFFFFFFu);
    }
}

void CVMapControl::DrawSky(CMapStatus& status) {
    const uint32_t offset = m_uiSkyOffset.load();
    if (offset == 0 || m_uiSkyTextrueHeighth == 0) return;
    const float w = static_cast<float>(status.winRound.Width());
    const float h = static_cast<float>(status.winRound.Height());
    const GLfloat vertices[8] = {-w / 2, h / 2 - offset, w / 2, h / 2 - offset, w / 2, h / 2, -w / 2, h / 2};
    const GLfloat v = static_cast<GLfloat>(offset) / static_cast<GLfloat>(m_uiSkyTextrueHeighth);
    const GLfloat coords[8] = {0, v, 1, v, 1, 0, 0, 0};
    _tamsu_vi::CVBGL::Enter2D();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_eStyleMode.load() == MAPSTYLE_MODE_NAVI_NIGHT ? m_iNightSkyDefaultTextrue
                                                                                 : m_iDaySkyDefaultTextrue);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
    _tamsu_vi::CVBGL::Exit2D();
}

void CVMapControl::SaveScreenToLocal(CVString& path) {
    // Draw reads and empties the path under the same mutex.
    _tamsu_vi::CVMutexLock draw(m_mtxDraw);
    m_strScreenShotPath = path;
}

// ---------------------------------------------------------------- loading

unsigned int CVMapControl::LoadCycle() {
    _tamsu_vi::CVMutexLock load(m_mtxLoad);
    if (m_bPaused.load() != 0) return 100;
    CMapStatus copy = GetRenderStatus();
    int answer = 0;
    for (int i = 0; i < m_loadList.GetSize(); ++i)
        if (m_loadList[i]->m_bShow.load() != 0) answer |= m_loadList[i]->Req(copy);
    load.Unlock();
    m_iLastLoadAnswer.store(answer);
    if ((answer != 0 && m_iLastFrameAnswer.load() == 0) || m_bForceRedraw.load() != 0) {
        m_bForceRedraw.store(0);
        m_iLastFrameAnswer.store(0);
        _tamsu_vi::CVMsg::PostMessage(kRedrawMessage, 1, 0);
        m_lastTicket.store(VMapGetTickCount());
        return 1;
    }
    return 100;
}

unsigned long CVMapControl::LoadDataThread(void* argument) {
    CVMapControl* control = static_cast<CVMapControl*>(argument);
    while (control->m_bLoadRunning.load() != 0) {
        const unsigned int pause = control->LoadCycle();
        // Slept in slices so that the control's end is seen at once.
        for (unsigned int slept = 0; slept < pause && control->m_bLoadRunning.load() != 0; slept += 10)
            usleep((pause - slept < 10 ? pause - slept : 10) * 1000);
    }
    control->m_bLoadRunning.store(1);
    return 0;
}

void CVMapControl::OnPause() {
    // Load before draw, as every holder of both takes them.
    _tamsu_vi::CVMutexLock load(m_mtxLoad);
    _tamsu_vi::CVMutexLock draw(m_mtxDraw);
    if (m_bPaused.exchange(1) != 0) return;
    _tamsu_vi::CVMsg::PostMessage(kRedrawMessage, 0, 0);
    m_lastTicket.store(0xFFFFFFFFu);
}

void CVMapControl::OnResume() {
    m_bPaused.store(0);
    if (m_bStartLoadThread && m_bThreadStarted.exchange(1) == 0) {
        if (m_loadThread.CreateThread(&CVMapControl::LoadDataThread, this) == 0) m_bThreadStarted.store(0);
    }
    if (m_iLastFrameAnswer.load() == 0 && m_iLastLoadAnswer.load() == 0)
        _tamsu_vi::CVMsg::PostMessage(kRedrawMessage, 1, 0);
    m_iLastFrameAnswer.store(1);
    m_iLastLoadAnswer.store(1);
    m_lastTicket.store(VMapGetTickCount());
}

// ---------------------------------------------------------------- GL resources

void CVMapControl::ResetImageRes() { ResetGL(false); }

void CVMapControl::ResetGL(bool deleteNames) {
    _tamsu_vi::CVMutexLock load(m_mtxLoad);
    _tamsu_vi::CVMutexLock draw(m_mtxDraw);
    _tamsu_vi::CVMutexLock list(m_mtxList);
    CVArray<unsigned int> textures;
    CVArray<unsigned int> buffers;
    TakeSharedTextures(textures);
    for (int i = 0; i < m_loadList.GetSize(); ++i) {
        CBaseLayer* layer = m_loadList[i];
        if (layer == m_pGridLayer || layer == m_pStreetLayer || layer == m_pStreetGridLayer) {
            if (layer == m_pStreetLayer) MouseEvent(0, 0, 20739);
            layer->ClearLayer();
        }
        if (deleteNames) {
            _tamsu_vi::CVMutexLock group(layer->m_mtxGroup);
            CollectNames(layer->m_imageGroup, textures);
            CollectNames(layer->m_vboGroup, buffers);
        }
        layer->ResetImageRes();
        layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
    }
    if (deleteNames) {
        for (int i = 0; i < m_retiredTextures.GetSize(); ++i) textures.Add(m_retiredTextures[i]);
        for (int i = 0; i < m_retiredBuffers.GetSize(); ++i) buffers.Add(m_retiredBuffers[i]);
        DeleteNames(textures, buffers);
    }
    // After a lost context the retired names died with it.
    m_retiredTextures.RemoveAll();
    m_retiredBuffers.RemoveAll();
}

void CVMapControl::TakeSharedTextures(CVArray<unsigned int>& textures) {
    for (unsigned int* name : kSharedTextures) {
        if (*name != 0) textures.Add(*name);
        *name = 0;
    }
    for (unsigned int* name : {&m_iDaySkyDefaultTextrue, &m_iNightSkyDefaultTextrue}) {
        if (*name != 0) textures.Add(*name);
        *name = 0;
    }
    m_uiSkyTextrueHeighth = 0;
    // The layers' copies go too: none of them binds a name of this context
    // in the next one.
    CGridLayer::m_sharedTextures = tagGridSharedTextures();
    CBNavigationLayer::m_uiRoadTexture.store(0);
}

void CVMapControl::DeleteAllNames() {
    // The layers' names live in their groups, which outlast the control when
    // someone else still holds a layer: left alone they would stay in the
    // context for good. Their records keep their users and make them again
    // should such a layer draw once more.
    for (int i = 0; i < m_loadList.GetSize(); ++i) {
        RetireLayerNames(m_loadList[i]);
        m_loadList[i]->ResetImageRes();
    }
    // The shared textures are class-wide but made in this control's
    // context: the next control (often in a fresh context) makes its own.
    TakeSharedTextures(m_retiredTextures);
    DeleteRetiredNames();
}

void CVMapControl::RetireLayerNames(CBaseLayer* layer) {
    _tamsu_vi::CVMutexLock group(layer->m_mtxGroup);
    CollectNames(layer->m_imageGroup, m_retiredTextures);
    CollectNames(layer->m_vboGroup, m_retiredBuffers);
}

void CVMapControl::DeleteRetiredNames() { DeleteNames(m_retiredTextures, m_retiredBuffers); }

// ---------------------------------------------------------------- messages

void CVMapControl::Mark(CBaseLayer* layer) {
    if (layer != nullptr && layer->m_bShow.load() != 0) layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
}

int CVMapControl::Update(unsigned int id, unsigned int wParam, int lParam) {
    if (id != kDataMessage) return 0;
    switch (wParam) {
        case 11: {
            _tamsu_vi::CVMutexLock list(m_mtxList);
            if (lParam != 0) Mark(m_pGridLayer);
            Mark(m_pPoiLayer);
            return 1;
        }
        case 31: {
            _tamsu_vi::CVMutexLock list(m_mtxList);
            Mark(m_pGridLayer);
            Mark(m_pPoiLayer);
            return 1;
        }
        case 21: {
            _tamsu_vi::CVMutexLock list(m_mtxList);
            Mark(m_pTrafficLayer);
            Mark(m_pTrafficEventLayer);
            return 1;
        }
        case 12:
            if (m_pDataEngine != nullptr) {
                int32_t none = 0;
                m_pDataEngine->OnCommand(static_cast<EBVDBAction>(210), &none, nullptr);
            }
            return 1;
        case 13:
            if (lParam == 1 && m_pStyle != nullptr) {
                // This runs on the message thread: the loader and the GL
                // thread read the style data, so it is swapped under all
                // three mutexes, and the GL names made from the old data
                // are deleted by the next frame on the GL thread.
                _tamsu_vi::CVMutexLock load(m_mtxLoad);
                _tamsu_vi::CVMutexLock draw(m_mtxDraw);
                _tamsu_vi::CVMutexLock list(m_mtxList);
                m_pStyle->UpdateMapStyle();
                m_bStyleSwapped.store(1);
            }
            return 0;
        case 50: {
            _tamsu_vi::CVMutexLock list(m_mtxList);
            Mark(m_pIndoorPoiLayer);
            return 0;
        }
        case 60:
        case 64: {
            _tamsu_vi::CVMutexLock list(m_mtxList);
            Mark(m_pStreetLayer);
            return 1;
        }
        case 67: {
            _tamsu_vi::CVMutexLock list(m_mtxList);
            Mark(m_pStreetGridLayer);
            return 1;
        }
        case 66: {
            _tamsu_vi::CVMutexLock list(m_mtxList);
            if (m_pStreetPopupLayer != nullptr && m_pStreetPopupLayer->m_bShow.load() != 0) {
                LookUpStreetPoint();
            } else {
                Mark(m_pStreetLayer);
            }
            return 0;
        }
        case 63:
            if (m_pDataEngine != nullptr && m_pDataEngine->GetSsg() != nullptr)
                m_pDataEngine->GetSsg()->OnCommand(702, nullptr, nullptr);
            return 0;
        case 71: {
            CBVDEDataSSD* ssd = m_pDataEngine != nullptr ? m_pDataEngine->GetSsd() : nullptr;
            if (ssd == nullptr) return 1;
            const int entities = ssd->OnCommand(711, nullptr, nullptr);
            const int descriptions = ssd->OnCommand(707, nullptr, nullptr);
            return entities != 0 && descriptions != 0 ? 1 : 0;
        }
        default:
            return 0;
    }
}

void CVMapControl::LookUpStreetPoint() {
    const CMapStatus drawn = GetRenderStatus();
    CVBundle request;
    request.SetInt(CVString("x"), static_cast<int>(drawn.centerptx));
    request.SetInt(CVString("y"), static_cast<int>(drawn.centerpty));
    request.SetInt(CVString("z"), 0);
    CVBundle answer;
    void* out = &answer;
    if (m_pDataEngine != nullptr) m_pDataEngine->OnCommand(static_cast<EBVDBAction>(704), &request, &out);
    CVArray<CVString> keys;
    answer.GetKeys(keys);
    if (keys.GetSize() > 0 && !answer.ContainsKey(CVString("error"))) {
        CMapStatus status = GetMapStatus();
        const int x = answer.GetInt(CVString("X")) / 100;
        const int y = answer.GetInt(CVString("Y")) / 100;
        const int z = answer.GetInt(CVString("Z")) / 100;
        status.centerptx = x;
        status.centerpty = y;
        status.centerptz = z;
        char text[48];
        std::snprintf(text, sizeof(text), "%d_%d_%d", x, y, z);
        CVString key(text);
        static_cast<IVStreetPopuplayerInterface*>(m_pStreetPopupLayer)->SetCurReqKey(key);
        SetMapStatus(status, 0, 1000);
    }
    Mark(m_pStreetPopupLayer);
}

}  // namespace _tamsu_framework
