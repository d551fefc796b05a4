// The voice prompt writer: which spoken prompts a guided drive gets, where
// along the route each one is due and what it says. It walks a window of four
// maneuver guide points (previous, current, next, next-but-one) and a pair of
// assistant guide points (cameras, hazards, tunnels, service areas ...),
// advancing each by at most one point per cycle, and schedules speak actions
// ahead of them: an opening prompt, far / middle / near / immediate prompts
// and an advance prompt per maneuver, keep-going prompts on long stretches,
// destination, via and ferry prompts, assistant prompts and a traffic prompt.
// Every sentence is a voice code string expanded by the writer's own phrase
// table. The phrase builders (the second half of this class) compose the
// sentence bodies. Driven by the writer control on the engine thread.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGSPEAKACTIONWRITER_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGSPEAKACTIONWRITER_H

#include <cstdint>

#include "driver_guide/routeguide/RGActionWriter.h"
#include "driver_guide/routeguide/RGGuidePoints.h"
#include "driver_guide/routeguide/RGVCContainer.h"

namespace navi {

class CRGSpeakActionWriter : public CRGActionWriter {
public:
    CRGSpeakActionWriter();
    ~CRGSpeakActionWriter() override = default;

    // Stores the configuration and hands its resource path to the table.
    void SetConfig(const CRGConfig* config) override;
    // The base binding, then the windows, flags and traffic gate reset: 1.
    int Init(CRoute* route, CRGGuidePoints* main, CRGGuidePoints* second, int startFlag, int statusFlag) override;
    int Uninit() override;
    // Advances the windows by one point and schedules the prompts of the
    // points reached; nothing while the progress is not valid or 100
    // actions are held: 1; 4 for null.
    int MakeAction(const _RG_JourneyProgress_t* progress) override;
    // Moves every action through its states; each prompt is active for
    // exactly one update. The destination prompt starts only with the
    // arrival sub-status (4): 1; 4 for null.
    int UpdateAction(const _RG_JourneyProgress_t* progress) override;
    // Speak actions are active only in state 1.
    int GetActiveActionCount() override;
    // The index-th action in state 1: 1; 2 when there is none, 4 for null.
    int GetActiveAction(int index, CRGAction** action) override;
    // The spoken form of a road name, in place: the first voice word map
    // entry found is overwritten (equal lengths only), digits are read
    // with the configuration's digit string: 1.
    int TransformRoadName(_tamsu_vi::CVString& name) override;
    // The prompt to replay on request: the first one about a maneuver whose
    // guide point lies ahead. 4 for a null out; 1 leaving out when there
    // are no actions; 7 when none fits or the progress is not valid.
    int ManualMakeAction(const _RG_JourneyProgress_t* progress, CRGSpeakAction** out);

    // Phrase builders. Each appends voice codes to out; timing is the
    // prompt timing (1 far, 2 middle, 3 near, 4 immediate, 5 advance and
    // then-clauses, 6 inside a roundabout). A null or invalid previous
    // point counts as absent.

    // The maneuver sentence body for gp: 1.
    int MakeVoiceString(int timing, const CRGGuidePoint* previous, const CRGGuidePoint& gp, _tamsu_vi::CVString& out);
    // The maneuver words; done is set when no road clause may follow: 1.
    int ConnectManeuverPhrase(int timing, const CRGGuidePoint& gp, _tamsu_vi::CVString& out, int& done);
    // ",请注意并线" for a wide-separated main road: 1; 2 without a point,
    // without configuration, or when previous does not lie before gp.
    int ConnectLanePhrase(int timing, const CRGGuidePoint* previous, const CRGGuidePoint* gp, _tamsu_vi::CVString& out);
    // "进入" and the spoken name of the point's last out-link: 1.
    int ConnectRoadNamePhrase(const CRGGuidePoint& gp, _tamsu_vi::CVString& out);
    // The two roundabout forms: into it and out at its exit (1).
    int ConnectRingPhrase(const CRGGuidePoint& gp, _tamsu_vi::CVString& out);
    int ConnectRingOutPhrase(_tamsu_vi::CVString& out);
    // "驶向" the direction name ("方向" unless the name holds it): 1.
    int ConnectDirectNamePhrase(const CRGGuidePoint& gp, _tamsu_vi::CVString& out);
    // Where another road joins: 1; 2 (logged) for a joint type other than
    // 1, 2 and 3.
    int ConnectJointPhrase(const CRGGuidePoint& gp, _tamsu_vi::CVString& out);
    // The assistant phrase for a point at prompt distance dist, ending in
    // ".", and its level: 1; 2 (level 0, nothing appended) when nothing
    // matches or the joint phrase fails.
    int MakeOtherVoice(const CRGGuidePoint& gp, int dist, _tamsu_vi::CVString& out, int& level);
    // The traffic phrase for the congestion ahead (nothing when there is
    // none worth a word); jamAddDist is where it starts. 1; 7 without a
    // route, 3 when memory runs out, 4 for an invalid vehicle shape id.
    int ConnectRouteConditionPhrase(const _RG_JourneyProgress_t* progress, _tamsu_vi::CVString& out, int& jamAddDist);
    // True when the prompt of this timing is not to be made for gp.
    bool IsInvalidAction(int timing, const CRGGuidePoint* gp) const;
    // True when the assistant point gp (previous one: previous) is not to be
    // announced: switched off, a camera too close behind another, a hazard
    // at the route's end.
    bool IsInvalidAssistantGuidePoint(const CRGGuidePoint& previous, const CRGGuidePoint& gp) const;

    const CRGVCContainer& GetVoiceContainer() const { return m_clVoiceContainer; }

private:
    // The distances of one road class (metres).
    struct ClassDist {
        int far;         // far prompt
        int middle;      // middle prompt
        int nearDist;    // near prompt
        int immediate;   // immediate prompt
        int endOffset;   // negative: metres after a guide point's end
        int margin;      // before a guide point
        int direct;      // keep-going interval
        int directStop;  // keep-going prompts stop this far before far
    };
    ClassDist GetClassDist(int roadClass) const;
    // The relation limits of GetGPRelation for a class: near and far.
    int GetNearLimit(int roadClass) const;
    int GetFarLimit(int roadClass) const;

    void Clear();
    // Fetches the valid maneuver point after ref (the first one when ref is
    // invalid), skipping points that tell nothing; the buffer's answer.
    int FetchCross(const CRGGuidePoint& ref, CRGGuidePoint& out);
    int AdvanceCrossWindow();
    int AdvanceOtherPair();

    // A new action with the distances every prompt has; null when memory
    // runs out.
    CRGSpeakAction* NewAction(const _RG_JourneyProgress_t& progress, int trigger, int gpAddDist, int start, int stop,
                              int timing, int level);
    // Stores the action in guide-point order: false when it was dropped.
    bool Save(CRGSpeakAction* action);

    int MakeOpenningAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& previous,
                           const CRGGuidePoint& gp);
    int MakeCrossAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& p, const CRGGuidePoint& c,
                        const CRGGuidePoint& n, const CRGGuidePoint& nn);
    // The far (1), middle (2) and near (3) prompts of c.
    void MakeVOPAction(const _RG_JourneyProgress_t& progress, int timing, int dist, const CRGGuidePoint& p,
                       const CRGGuidePoint& c, const CRGGuidePoint& n, bool thenClause);
    void MakeVOPMNAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& p, const CRGGuidePoint& c,
                         const CRGGuidePoint& n, bool thenClause);
    void MakeCrossInAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& p, const CRGGuidePoint& c,
                           const CRGGuidePoint& n, bool thenClause);
    void MakeVOPAAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& c, const CRGGuidePoint& n,
                        const CRGGuidePoint& nn, int rel1, int rel2, int rel3);
    int MakeDestAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& c);
    int MakeVIAAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& p, const CRGGuidePoint& c);
    int MakeFerryAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& p, const CRGGuidePoint& c);
    // The via and ferry prompts share their distances.
    int MakeArrivalAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& p, const CRGGuidePoint& c,
                          const _tamsu_vi::CVString& body, bool via, unsigned int legIndex);
    int MakeOtherAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& previous, const CRGGuidePoint& gp);
    int MakeDirectAction(const _RG_JourneyProgress_t& progress, int from, int to, int target, int interval);
    int MakeRouteConditionAction(const _RG_JourneyProgress_t& progress);

    // The relation of gp to next as an int.
    int Relation(const CRGGuidePoint& gp, const CRGGuidePoint& next) const;
    // The side-of-road clause of an arrival: ",<who>位于道路左/右侧".
    static void ConnectSidePhrase(const CRGGuidePoint& gp, _RG_VoiceCode_Enum who, _tamsu_vi::CVString& out);

    // Set when the maneuver window reached its last point.
    int32_t m_bCrossDone;
    // Set when the assistant points are exhausted.
    int32_t m_bOtherDone;
    int32_t m_bOpenningMade;
    // The default activation window around an action's trigger (metres).
    int32_t m_nStartWindow;
    int32_t m_nStopWindow;
    // The traffic prompt's repeat gate: when and where the last one was
    // allowed (V_GetTickCountEx milliseconds); armed by the first call.
    uint32_t m_unLastRouteConditionTick;
    int32_t m_nLastRouteConditionAddDist;
    int32_t m_bRouteConditionArmed;
    // The maneuver window: previous, current, next, next-but-one.
    CRGGuidePoint m_clCrossPrev;
    CRGGuidePoint m_clCrossCur;
    CRGGuidePoint m_clCrossNext;
    CRGGuidePoint m_clCrossNextNext;
    // The assistant pair: previous and current.
    CRGGuidePoint m_clOtherPrev;
    CRGGuidePoint m_clOtherCur;
    // Every action made here expands its sentence with this table.
    CRGVCContainer m_clVoiceContainer;
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGSPEAKACTIONWRITER_H
