// Owns the three action writers (voice prompts, junction pictures, signs)
// and runs one guidance cycle over them for the director: trim, make and
// update every writer, then collect what they have to show. Engine thread
// only.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGACTIONWRITERCONTROL_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGACTIONWRITERCONTROL_H

#include "driver_guide/routeguide/RGAction.h"
#include "driver_guide/routeguide/RGDefine.h"
#include "navi_control/NaviEngineComponents.h"
#include "vos/VTempl.h"

namespace navi {

class CRGConfig;
class CRGGuidePoints;
class CRGSignActionWriter;
class CRGSpeakActionWriter;
class CRGViewActionWriter;
class CRoute;

class CRGActionWriterControl {
public:
    // Creates the three writers; a writer that cannot be allocated is
    // logged and leaves the control unusable (IsValid false).
    CRGActionWriterControl();
    ~CRGActionWriterControl();
    CRGActionWriterControl(const CRGActionWriterControl&) = delete;
    CRGActionWriterControl& operator=(const CRGActionWriterControl&) = delete;

    bool IsValid() const { return m_pSpeak != nullptr && m_pView != nullptr && m_pSign != nullptr; }

    // Each forwards to the speak, view and sign writer in that order: 1.
    int SetConfig(const CRGConfig* config);
    // Keeps the buffers (not owned), then binds every writer.
    int Init(CRoute* route, CRGGuidePoints* main, CRGGuidePoints* second, int startFlag, int statusFlag);
    int PrepareUninit();
    // Forgets the buffers; the writers delete their actions.
    int Uninit();
    int ChangeGuideSetting(const _NE_Guide_Setting_t& setting);
    int MakeAction(const _RG_JourneyProgress_t* progress);
    int UpdateAction(const _RG_JourneyProgress_t* progress);
    int TrimAction(const _RG_JourneyProgress_t* progress);

    // The smallest action add dist of the writers ahead of the vehicle into
    // *dist (left as the caller set it when none): true when one was found.
    bool GetNearestActionAddDist(const _RG_JourneyProgress_t* progress, int* dist);
    // The prompt to replay on request (the speak writer's): its answer; 2
    // before Init.
    int GetSpeakActionForManual(const _RG_JourneyProgress_t* progress, CRGSpeakAction** action);
    // One cycle: trim, make and update all writers, then append to actions
    // every active speak action, the last active view action and every
    // active sign action. 1; 4 for a null progress or a non-empty array
    // (nothing done); 2 before Init or when a writer fails.
    int GetActiveAction(const _RG_JourneyProgress_t* progress, _tamsu_vi::CVArray<CRGAction*, CRGAction*>& actions);

    CRGSpeakActionWriter* GetSpeakWriter() { return m_pSpeak; }
    CRGViewActionWriter* GetViewWriter() { return m_pView; }
    CRGSignActionWriter* GetSignWriter() { return m_pSign; }

private:
    // Collects index first .. count - 1 of a writer's active actions.
    template <typename Writer>
    bool Collect(Writer* writer, int first, _tamsu_vi::CVArray<CRGAction*, CRGAction*>& actions);

    // Owned.
    CRGSpeakActionWriter* m_pSpeak;
    CRGViewActionWriter* m_pView;
    CRGSignActionWriter* m_pSign;
    // The director's buffers; null until Init.
    CRGGuidePoints* m_pMainGPs;
    CRGGuidePoints* m_pSecondGPs;
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGACTIONWRITERCONTROL_H
