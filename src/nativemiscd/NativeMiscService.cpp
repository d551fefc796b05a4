/*
 * Serves the native misc binder interface. onTransact checks each request's interface token, reads
 * its int32 argument if it has one, and calls setFlag, getFlag or runSensorCalibration. It writes
 * their int32 answer to the reply. The flag methods open NVRAM logical file 43 on each call, move
 * a single byte and close it again, so no flag state is held in memory. nativemisc_main registers
 * one service object and then serves requests on binder pool threads, this thread among them.
 */
#include "NativeMiscService.h"

#include <cerrno>

#include <android/log.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <nvram.h>
#include <unistd.h>
#include <zeq_ssrcali.h>

using android::IInterface;
using android::Parcel;
using android::sp;
using android::status_t;
using android::String16;

namespace {

const char kTag[] = "NativeMisc";
const char kNvramTag[] = "NVRAM";

// NVRAM logical file that holds the flag.
constexpr int kFlagFileLid = 43;

// The record the platform reports must have room for the flag byte. Only
// that byte moves, whatever the record's size: the flag is one byte.
bool recordHoldsFlag(int recordSize, int recordCount) { return recordSize > 0 && recordCount > 0; }

// Reads one byte and retries while the read is interrupted by a signal. Answers 1 on success, 0 at
// end of file, or -1 on any other failure.
ssize_t readByte(int fd, unsigned char* byte) {
    ssize_t n;
    do {
        n = ::read(fd, byte, 1);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Writes one byte and retries on EINTR. The byte is a by-value copy, so its address stays valid
// across retries; the answer follows the read's convention.
ssize_t writeByte(int fd, unsigned char byte) {
    ssize_t n;
    do {
        n = ::write(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

NativeMiscService::NativeMiscService() { __android_log_print(ANDROID_LOG_ERROR, kTag, "NativeMisc constructor"); }

NativeMiscService::~NativeMiscService() { __android_log_print(ANDROID_LOG_ERROR, kTag, "NativeMisc desconstructor"); }

// The cast goes through the INativeMisc base, the one base that is an IInterface. An in-process
// client asking for "NativeMisc" gets this object itself.
sp<IInterface> NativeMiscService::queryLocalInterface(const String16& descriptor) {
    if (descriptor == INativeMisc::descriptor) return sp<IInterface>(static_cast<INativeMisc*>(this));
    return nullptr;
}

status_t NativeMiscService::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "OnTransact   (%u,%u)", code, flags);
    switch (code) {
        case SET_FLAG: {
            __android_log_print(ANDROID_LOG_ERROR, kTag, "setFlag\n");
            if (!data.enforceInterface(INativeMisc::descriptor)) return android::PERMISSION_DENIED;
            int32_t value = 0;
            // A request with the right token but no int32 after it fails here, before the flag is
            // touched.
            if (data.readInt32(&value) != android::NO_ERROR) return android::NOT_ENOUGH_DATA;
            // Only the low byte reaches NVRAM: a value of 0x1234 stores 0x34, and -1 stores 0xFF.
            int32_t result = setFlag(value & 0xff);
            // reply may be null; the call then still answers NO_ERROR and the result is dropped.
            if (reply) reply->writeInt32(result);
            __android_log_print(ANDROID_LOG_ERROR, kTag, "setFlag done\n");
            return android::NO_ERROR;
        }
        case GET_FLAG: {
            __android_log_print(ANDROID_LOG_ERROR, kTag, "getFlag\n");
            if (!data.enforceInterface(INativeMisc::descriptor)) return android::PERMISSION_DENIED;
            int32_t result = getFlag();
            if (reply) reply->writeInt32(result);
            __android_log_print(ANDROID_LOG_ERROR, kTag, "getFlag done\n");
            return android::NO_ERROR;
        }
        case RUN_SENSOR_CALIBRATION: {
            __android_log_print(ANDROID_LOG_ERROR, kTag, "runSensorCalibration\n");
            if (!data.enforceInterface(INativeMisc::descriptor)) return android::PERMISSION_DENIED;
            int32_t value = 0;
            if (data.readInt32(&value) != android::NO_ERROR) return android::NOT_ENOUGH_DATA;
            int32_t result = runSensorCalibration(value);
            if (reply) reply->writeInt32(result);
            __android_log_print(ANDROID_LOG_ERROR, kTag, "runSensorCalibration done\n");
            return android::NO_ERROR;
        }
        default:
            // Any other code, including the binder's own interface and ping transactions, gets
            // BBinder's default handling.
            return BBinder::onTransact(code, data, reply, flags);
    }
}

int32_t NativeMiscService::setFlag(int32_t value) {
    __android_log_print(ANDROID_LOG_INFO, kNvramTag, "setFlag = %d", value);
    int recordSize = 0;
    int recordCount = 0;
    // The last argument is false here and true in getFlag, where the byte is read. recordSize and
    // recordCount come back with the file's record layout.
    NVM_FileDesc desc = NVM_GetFileDesc(kFlagFileLid, &recordSize, &recordCount, false);
    // Nothing opened: nothing was written, so there is nothing to close or back up.
    if (desc.iFileDesc < 0) return 0;
    int32_t written = 0;
    // A file that reports no record gets no write, but it is still closed and backed up, and the
    // answer is 0.
    if (recordHoldsFlag(recordSize, recordCount)) {
        // Only a complete one-byte write counts. A short or failed write answers 0.
        written = writeByte(desc.iFileDesc, static_cast<unsigned char>(value)) == 1 ? 1 : 0;
    }
    NVM_CloseFileDesc(desc);
    // The backup runs after the descriptor is closed. It also runs when the write did not happen.
    FileOp_BackupToBinRegion_All();
    return written;
}

int32_t NativeMiscService::getFlag() {
    int recordSize = 0;
    int recordCount = 0;
    unsigned char flag = 0;
    bool read = false;
    NVM_FileDesc desc = NVM_GetFileDesc(kFlagFileLid, &recordSize, &recordCount, true);
    if (desc.iFileDesc >= 0) {
        // readByte answers 0 at end of file, so an empty file counts as unreadable, just as -1
        // does.
        if (recordHoldsFlag(recordSize, recordCount)) read = readByte(desc.iFileDesc, &flag) >= 1;
        NVM_CloseFileDesc(desc);
    }
    if (!read) {
        __android_log_print(ANDROID_LOG_ERROR, kNvramTag, "eicard setflag fail");
        return 0;
    }
    __android_log_print(ANDROID_LOG_INFO, kNvramTag, "eicardParam.flag = %d", flag);
    // Bit 8 tells a stored value from a failed read: a stored 0 answers 0x100 (256), a stored 0x7F
    // answers 0x17F, and a failure answers plain 0.
    return flag | 0x100;
}

// Answers whatever runCalibration answers for the same argument.
int32_t NativeMiscService::runSensorCalibration(int32_t value) { return runCalibration(value); }

int nativemisc_main() {
    sp<android::IServiceManager> sm = android::defaultServiceManager();
    // As on the phone, a failed registration goes unnoticed; the pool is joined anyway.
    sm->addService(String16("ZeqNativeMisc"), new NativeMiscService(), false);
    android::ProcessState::self()->startThreadPool();
    // true marks this as the main pool thread. Transactions now also run here, so the call returns
    // only when the binder lets the thread go.
    android::IPCThreadState::self()->joinThreadPool(true);
    return 0;
}
