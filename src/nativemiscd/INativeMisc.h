// The binder interface of the native misc service: a one-byte flag kept in
// NVRAM and the start of the sensor calibration. Clients send the codes
// below with a request that starts with the interface token of descriptor.
#ifndef NATIVEMISCD_INATIVEMISC_H
#define NATIVEMISCD_INATIVEMISC_H

#include <cstdint>

#include <binder/IInterface.h>
#include <utils/String16.h>

class INativeMisc : public android::IInterface {
public:
    // Transaction codes.
    enum {
        SET_FLAG = 1,                // int32 value (low 8 bits used) -> int32 bytes written
        GET_FLAG = 2,                // -> int32 flag | 0x100, or 0 when unreadable
        RUN_SENSOR_CALIBRATION = 3,  // int32 argument -> int32 calibration result
    };

    // "NativeMisc", made once when the program starts.
    static const android::String16 descriptor;

    // Stores value as the flag byte; answers the bytes written (1), or 0.
    virtual int32_t setFlag(int32_t value) = 0;
    // Answers the flag byte with bit 8 set, or 0 when it cannot be read.
    virtual int32_t getFlag() = 0;
    // Runs the calibration library and answers what it answers.
    virtual int32_t runSensorCalibration(int32_t value) = 0;

protected:
    ~INativeMisc() override = default;
};

#endif
