// nativemisc_client: calls the "ZeqNativeMisc" binder service the way a
// system application does, for the tests and the demo.
//
//   nativemisc_client wait [milliseconds]   until the service is registered (default 10000)
//   nativemisc_client set <value>           set the NVRAM flag (low 8 bits)
//   nativemisc_client get                   read the NVRAM flag
//   nativemisc_client calibrate <value>     run the sensor calibration
//
// Prints the reply as "<decimal> (0x<hex>)" and exits 0; exits 2 when the
// service is not there, 3 when the transaction fails, 1 on bad usage.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

#include "INativeMisc.h"

using android::Parcel;
using android::sp;
using android::String16;

namespace {

const char kServiceName[] = "ZeqNativeMisc";

int usage() {
    std::fprintf(stderr, "usage: nativemisc_client wait [ms] | set <value> | get | calibrate <value>\n");
    return 1;
}

bool parseInt32(const char* text, int32_t* out) {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN || value > UINT32_MAX) {
        return false;
    }
    *out = static_cast<int32_t>(static_cast<uint32_t>(value));
    return true;
}

int waitForService(long timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (android::defaultServiceManager()->checkService(String16(kServiceName)) != nullptr) {
            std::printf("%s is registered\n", kServiceName);
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "nativemisc_client: %s not registered after %ld ms\n", kServiceName, timeoutMs);
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int call(uint32_t code, const int32_t* argument) {
    sp<android::IBinder> service = android::defaultServiceManager()->checkService(String16(kServiceName));
    if (service == nullptr) {
        std::fprintf(stderr, "nativemisc_client: service %s not found\n", kServiceName);
        return 2;
    }
    Parcel data;
    data.writeInterfaceToken(INativeMisc::descriptor);
    if (argument) data.writeInt32(*argument);
    Parcel reply;
    android::status_t status = service->transact(code, data, &reply);
    int32_t value = 0;
    if (status == android::NO_ERROR) status = reply.readInt32(&value);
    if (status != android::NO_ERROR) {
        std::fprintf(stderr, "nativemisc_client: transaction %u failed with status %d\n", code, status);
        return 3;
    }
    std::printf("%d (0x%x)\n", value, static_cast<unsigned>(value));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const char* command = argv[1];
    int32_t value = 0;
    if (std::strcmp(command, "wait") == 0 && argc <= 3) {
        if (argc == 3 && (!parseInt32(argv[2], &value) || value < 0)) return usage();
        return waitForService(argc == 3 ? value : 10000);
    }
    if (std::strcmp(command, "get") == 0 && argc == 2) return call(INativeMisc::GET_FLAG, nullptr);
    if (argc == 3 && parseInt32(argv[2], &value)) {
        if (std::strcmp(command, "set") == 0) return call(INativeMisc::SET_FLAG, &value);
        if (std::strcmp(command, "calibrate") == 0) {
            return call(INativeMisc::RUN_SENSOR_CALIBRATION, &value);
        }
    }
    return usage();
}
