// The view writer: when the junction pictures (the expand map of a complex
// crossing, a background and an arrow picture named by the route data)
// appear and disappear. It walks the branch points of the main buffer that
// carry pictures, one picture action per point; the writer control hands the
// director only the last active one. Engine thread only.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGVIEWACTIONWRITER_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGVIEWACTIONWRITER_H

#include <cstdint>

#include "driver_guide/routeguide/RGActionWriter.h"
#include "driver_guide/routeguide/RGGuidePoints.h"

namespace navi {

class CRGViewActionWriter : public CRGActionWriter {
public:
    CRGViewActionWriter();
    ~CRGViewActionWriter() override = default;

    int Init(CRoute* route, CRGGuidePoints* main, CRGGuidePoints* second, int startFlag, int statusFlag) override;
    int Uninit() override;
    // Moves to the next branch point with a picture (skipping those without)
    // and makes its picture action: 1.
    int MakeAction(const _RG_JourneyProgress_t* progress) override;
    // Refreshes distances and states: 1; 4 for null.
    int UpdateAction(const _RG_JourneyProgress_t* progress) override;
    int GetActiveActionCount() override { return CountShownActions(); }
    // The index-th action in states 1 to 3 (null when none): 1; 4 for null.
    int GetActiveAction(int index, CRGAction** action) override;

private:
    void Reset();
    void MakeGridMapAction(const _RG_JourneyProgress_t& progress);
    // Direction boards need more than three grid pictures, which a branch
    // never carries: no board is made.
    void MakeDirectBoardAction(const _RG_JourneyProgress_t& progress);
    void MakeDeformMapAction(const _RG_JourneyProgress_t&) {}
    // The trigger of a picture of the current point and its display distance.
    int GetTrigger(int& display) const;

    int32_t m_bDone;
    CRGGuidePoint m_clPrevGP;
    CRGGuidePoint m_clCurGP;
    CRGGuidePoint m_clThirdGP;  // only reset
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGVIEWACTIONWRITER_H
