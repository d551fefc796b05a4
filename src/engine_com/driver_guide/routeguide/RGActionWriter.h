// The base of the three action writers (voice prompts, junction pictures,
// signs): the writer's list of actions kept in guide-point order, the steps
// every writer shares (refresh distances, trim ended actions, end them all on
// stop) and the helpers that read guide points the same way for all three
// (the relation to the next point, road names around a branch, how far ahead
// an icon starts). The writer control drives them; engine thread only.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGACTIONWRITER_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGACTIONWRITER_H

#include <cstdint>

#include "driver_guide/routeguide/RGAction.h"
#include "driver_guide/routeguide/RGDefine.h"
#include "navi_control/NDeque.h"
#include "navi_control/NaviEngineComponents.h"
#include "vos/VString.h"

namespace navi {

class CRGConfig;
class CRGGuidePoint;
class CRGGuidePoints;
class CRoute;
class CRPLink;

// How a guide point relates to the next one.
enum _RG_GP_Relationship_Enum : int32_t {
    RG_GP_Relation_None = 0,  // no next guide point
    RG_GP_Relation_Far = 1,
    RG_GP_Relation_Middle = 2,
    RG_GP_Relation_Near = 3,
    RG_GP_Relation_Dest = 4,  // the next is the destination (also the pre-classification of a long gap)
    RG_GP_Relation_Close = 5,
    RG_GP_Relation_VeryClose = 6,
};

// Road classes of the per-class distances of the configuration.
enum : int { RG_RoadClass_HighwayMain = 0, RG_RoadClass_FastwayMain = 1, RG_RoadClass_Other = 2 };

class CRGActionWriter {
public:
    CRGActionWriter();
    // Deletes every action.
    virtual ~CRGActionWriter();
    CRGActionWriter(const CRGActionWriter&) = delete;
    CRGActionWriter& operator=(const CRGActionWriter&) = delete;

    virtual void SetConfig(const CRGConfig* config) { m_pConfig = config; }
    // Binds the writer to a route and the two buffers (not owned) and
    // deletes every action: 1.
    virtual int Init(CRoute* route, CRGGuidePoints* main, CRGGuidePoints* second, int startFlag, int statusFlag);
    // Ends every action that has started (state 3), so its hide goes out: 1.
    virtual int PrepareUninit();
    // Forgets the buffers, clears the start flag, deletes every action: 1.
    virtual int Uninit();
    virtual int MakeAction(const _RG_JourneyProgress_t* progress) = 0;
    // Distance from the vehicle of every action := add dist - vehicle: 1.
    virtual int UpdateAction(const _RG_JourneyProgress_t* progress);
    // Deletes ended actions whose guide point the vehicle has passed, and
    // every ended action while the progress is not valid: 1.
    virtual int TrimAction(const _RG_JourneyProgress_t* progress);
    virtual int GetActiveActionCount() = 0;
    virtual int GetActiveAction(int index, CRGAction** action) = 0;
    // Leaves the name as it is: 1. The speak writer corrects pronunciation.
    virtual int TransformRoadName(_tamsu_vi::CVString& name);

    void ChangeGuideSetting(const _NE_Guide_Setting_t& setting) { m_stGuideSetting = setting; }
    // The smallest action add dist beyond the vehicle (999999999 and false
    // when there is none).
    bool GetNearestActionAddDist(const _RG_JourneyProgress_t* progress, int& dist);
    // Inserts the action (taken over) so the list stays in ascending
    // guide-point add dist, behind equal ones: 1; 4 for null; 3 when the
    // list cannot grow (the action is deleted).
    int SaveGP(CRGAction* action, CNDeque<CRGAction*>& actions);
    // The relation of gp to next (see _RG_GP_Relationship_Enum): 1.
    int GetGPRelation(const CRGGuidePoint& gp, const CRGGuidePoint& next, _RG_GP_Relationship_Enum& relation) const;
    // The name of the point's in-link (name unchanged without one): 1.
    int GetBranchGPInRoadName(const CRGGuidePoint& gp, _tamsu_vi::CVString& name);
    // The road a branch leads onto, looking past unnamed ramps: 1.
    int GetBranchGPOutRoadName(const CRGGuidePoint& gp, _tamsu_vi::CVString& name);
    // How far before the point its icon starts: 1 when nonzero, else 2.
    int GetAssistantActionGuideDist(const CRGGuidePoint& gp, int& dist) const;

    // The road class of a point's in-link (other without one).
    static int GetRoadClass(const CRGGuidePoint& gp);
    int GetActionCount() const { return m_dqActions.GetSize(); }
    CRGAction* GetActionAt(int index) { return m_dqActions[index]; }
    // The owned list itself, for SaveGP and for tests that place actions.
    CNDeque<CRGAction*>& GetActions() { return m_dqActions; }

    // The state step of displayed actions for their current distance from
    // the vehicle: created becomes start strictly inside (stop, start) timing,
    // start becomes running, and any becomes ended below the stop timing.
    static void StepDisplayState(CRGAction& action);

protected:
    // Deletes every action.
    void ClearActions();
    // How many actions are in states 1 to 3, and the index-th of them.
    int CountShownActions();
    CRGAction* GetShownAction(int index);
    // Per road class (RG_RoadClass_*): the margin before a guide point, the
    // end offset (negative: metres after it), the middle (picture) distance
    // and the immediate distance.
    int GetMargin(int roadClass) const;
    int GetEndOffset(int roadClass) const;
    int GetMiddleDist(int roadClass) const;
    int GetImmediateDist(int roadClass) const;
    // Guide-setting word i is set (the family is switched off).
    bool IsSwitchedOff(int word) const { return m_stGuideSetting.aunWords[word] != 0; }

    const CRGConfig* m_pConfig;
    CRoute* m_pRoute;
    CRGGuidePoints* m_pMainGPs;
    CRGGuidePoints* m_pSecondGPs;
    // Owned, in ascending guide-point add dist.
    CNDeque<CRGAction*> m_dqActions;
    int32_t m_bStartFlag;
    int32_t m_bStatusFlag;
    _NE_Guide_Setting_t m_stGuideSetting;
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGACTIONWRITER_H
