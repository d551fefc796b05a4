// The voice prompt writer's place among the three writers. This first form
// keeps speak actions as the writer control and the director use them (the
// active ones, the one replayed on request) but makes none: spoken prompts
// are scheduled by the full writer. Engine thread only.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGSPEAKACTIONWRITER_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGSPEAKACTIONWRITER_H

#include "driver_guide/routeguide/RGActionWriter.h"

namespace navi {

class CRGSpeakActionWriter : public CRGActionWriter {
public:
    CRGSpeakActionWriter() = default;
    ~CRGSpeakActionWriter() override = default;

    // Makes no prompt yet: 1.
    int MakeAction(const _RG_JourneyProgress_t*) override { return 1; }
    // Speak actions are active only in state 1.
    int GetActiveActionCount() override;
    // The index-th action in state 1: 1; 2 when there is none, 4 for null.
    int GetActiveAction(int index, CRGAction** action) override;
    // The prompt to replay on request: the first one about a maneuver whose
    // guide point lies ahead. 4 for a null out; 1 leaving out when there
    // are no actions; 7 when none fits or the progress is not valid.
    int ManualMakeAction(const _RG_JourneyProgress_t* progress, CRGSpeakAction** out);
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGSPEAKACTIONWRITER_H
