/* The outside sensor calibration library. On this host runCalibration
 * answers the integer in VI_CALIBRATION_RESULT (0 when unset) and, when
 * VI_CALIBRATION_LOG names a file, appends the argument it saw to it as one
 * decimal line. */
#ifndef VI_PLATFORM_ZEQ_SSRCALI_H
#define VI_PLATFORM_ZEQ_SSRCALI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the calibration with value and answers its result. */
int runCalibration(int value);

#ifdef __cplusplus
}
#endif

#endif
