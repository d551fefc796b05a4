// The global motion detector: registers every frame of a burst against the
// first one (the base).
//
// Each frame arrives as an 8-bit luminance image of a reduced working size
// in level 0 of the input pyramid. The detector builds a pyramid of halved
// images, finds the displacement by an exhaustive translation search on the
// coarsest level, then refines it level by level: it predicts where the
// base frame's feature points land, searches each one's block in a small
// window and fits the motion model to the matches by weighted least squares,
// followed by one reweighting pass that drops points off the model. The
// result is a Q15 motion in full-frame pixels that maps a position of the
// base frame to the same scene point in the new frame.
//
// All memory comes from the eraser's work buffer. The eraser core is the
// only caller: it configures one detector for the burst, begins it with the
// first frame and copies each frame's output.
#ifndef OBJECTERASER_OBJER_MVEC_DETECT_H
#define OBJECTERASER_OBJER_MVEC_DETECT_H

#include <stdint.h>

#include "ObjerFeatPnt.h"
#include "ObjerImage.h"
#include "ObjerLsm.h"
#include "ObjerMvec.h"

enum : int32_t { HLQ_OBJER_MVEC_DETECT_MAX_LEVELS = 16 };

struct hlq_objer_MvecDetect {
    // Parameters (defaults set by the constructor).
    int32_t featWindow;     // corner measure window; only 4 is supported
    int32_t blockSize;      // matching block side: 4, 5, 7 or 15
    int32_t model;          // motion model: 0, 2, 3, -3, 4, 6 or 7
    int32_t minPoints;      // a fit needs more weighted matches than this
    int32_t normalize;      // normalise level 0 of every pyramid
    int32_t splitCells;     // reject weak points and split cells while short
    int32_t strengthScale;  // Q15 multiplier of the feature strength (at least 1.0)
    int32_t minShrink;      // smallest frame-to-working shrink factor

    // Working image and crop rectangle in frame pixels (setInputImageParam).
    int32_t width;
    int32_t height;
    int32_t cropLeft;
    int32_t cropTop;
    int32_t cropRight;   // exclusive
    int32_t cropBottom;  // exclusive

    // Pyramid (setResoParam).
    int32_t levels;
    int32_t featCount[HLQ_OBJER_MVEC_DETECT_MAX_LEVELS];    // points wanted; 0 on the coarsest
    int32_t searchRange[HLQ_OBJER_MVEC_DETECT_MAX_LEVELS];  // block-search radius per level
    int32_t spreadThreshold;                                // bases spread less than this use the cost-surface search

    // The result, in frame pixels.
    hlq_objer_Mvec6F32 output;

    // Owned between begin and end.
    void* staging;   // the level-0 estimate in frame coordinates (bound model's kind)
    void* estimate;  // the running estimate in current-level coordinates
    hlq_objer_Image* basePyramid;
    hlq_objer_FeatPntList* baseFeatures;
    hlq_objer_Image* refPyramid;
    hlq_objer_FeatPntList* refFeatures;
    hlq_objer_Image* inputPyramid;  // allocated: the detector is begun

    int32_t spread;  // spread of the base's level-0 feature points

    // The bound solver and one state of each kind (only the bound one used).
    void* solverState;
    hlq_objer_LsmOps solver;
    hlq_objer_Lsm0 lsm0;
    hlq_objer_Lsm2 lsm2;
    hlq_objer_Lsm3R lsm3R;
    hlq_objer_Lsm3S lsm3S;
    hlq_objer_Lsm4 lsm4;
    hlq_objer_Lsm6 lsm6;
    hlq_objer_LsmRolling lsmRolling;

    // The bound motion-model operations.
    hlq_objer_MvecOps mvec;

    hlq_objer_Environment* environment;  // every allocation goes through it
};

// Defaults, nothing allocated. Answers 0.
int32_t hlq_objer_construct_MvecDetect(hlq_objer_MvecDetect* detector, hlq_objer_Environment* environment);

// Working size and centred crop rectangle for frames of the given size, the
// working image at most maxSize along its longer side; answers the shrink
// factor from frame to working image.
int32_t hlq_objer_MvecDetect_setInputImageParam(hlq_objer_MvecDetect* detector, int32_t maxSize, int32_t frameWidth,
                                                int32_t frameHeight);

// Levels, feature counts and search ranges from the working size; -1 when
// the working size is not set.
int32_t hlq_objer_MvecDetect_setResoParam(hlq_objer_MvecDetect* detector, int32_t minSize, int32_t count0,
                                          int32_t countMin, int32_t range, int32_t percent);

// Binds the model and allocates the pyramids, feature lists and motions.
// HALCYX_RESULT_BAD_STATE when begun already or unconfigured,
// HALCYX_RESULT_NO_MEMORY for an unsupported model or a failed allocation.
int32_t hlq_objer_MvecDetect_begin(hlq_objer_MvecDetect* detector);
// Releases everything begin made; safe on a detector never begun.
int32_t hlq_objer_MvecDetect_end(hlq_objer_MvecDetect* detector);

// Registers the frame the caller put into level 0 of the input pyramid
// ("UINT8", working size): the first frame after begin becomes the base and
// gets the identity. initialMotion and referenceMotion (motions of the bound
// model, frame pixels) are optional. HALCYX_RESULT_BAD_STATE when no frame
// is there; on any failure the output keeps its previous value.
int32_t hlq_objer_MvecDetect_detectMvec(hlq_objer_MvecDetect* detector, const void* initialMotion,
                                        const void* referenceMotion);

// Makes the input pyramid the base and computes its feature points.
int32_t hlq_objer_MvecDetect_setBaseImage(hlq_objer_MvecDetect* detector);
// Builds levels 1 and up of one pyramid: 0 input, 1 base, 2 reference.
int32_t hlq_objer_MvecDetect_createMultiResoImages(hlq_objer_MvecDetect* detector, int32_t which);
// Feature points of every level of the base (1) or reference (2) pyramid.
int32_t hlq_objer_MvecDetect_createFeatPntList(hlq_objer_MvecDetect* detector, int32_t which);
// Refines the estimate at one level.
int32_t hlq_objer_MvecDetect_detectMvecAtEachResolution(hlq_objer_MvecDetect* detector, int32_t level,
                                                        const void* initialMotion, const void* referenceMotion);
// Converts the level-0 estimate to frame pixels into output.
int32_t hlq_objer_MvecDetect_outputMvec(hlq_objer_MvecDetect* detector);

#endif
