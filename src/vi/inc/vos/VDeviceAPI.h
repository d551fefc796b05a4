// Device facts and actions that only the Java application can reach: the
// application path, OS version, storage and memory, network type and Wi-Fi
// scan, screen size and density, telephony. Each function asks a static
// method of the Java class com/tamsu/vi/VDeviceAPI on the calling thread
// (attached to the VM when needed) and answers 1 on success, 0 when the
// class, method or field is missing, Java answers null or fails.
#ifndef VI_VOS_VDEVICEAPI_H
#define VI_VOS_VDEVICEAPI_H

#include <cstdint>

#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {

enum EOsType {
    EOsTypeAndroid = 1,
};

// The number Java's getCurrentNetworkType answers and getNetworkInfo takes;
// its values are Java's.
enum ENetworkType : int32_t {};

class CVNetworkInfo {
public:
    CVString m_strTypeName;
    int32_t m_nType = 0;
    int32_t m_nState = 0;
};

class CVWifiHotpot {
public:
    CVString m_strBSSID;
    CVString m_strSSID;
    CVString m_strCapabilities;
    int32_t m_nFrequency = 0;
    int32_t m_nLevel = 0;
};

class CVUtilsOS {
public:
    // Total and free storage in bytes, kept within 32 bits.
    static int GetSpaceInfo(long& total, long& free);
    // Total and available memory in bytes, kept within 32 bits.
    static int GetMemoryInfo(long& total, long& available);
    static int GetOsTypeName(CVString& name);
    static int GetOsType(EOsType& type);
    static int GetOsVersion(CVString& version);
    // Asks Java to install the package at path; 0 when it does not open.
    static int SetUpSoftWare(CVString& path);
};

class CVUtilsAppInfo {
public:
    static int GetModuleFileName(CVString& path);
    // Copies the path's UTF-16 units (no terminator) when at most max of them.
    static int GetModuleFileName(unsigned short* buf, int max);
    static int GetSdcardPath(CVString& path);
    static int GetCachePath(CVString& path);
    static int GetAppVersion(CVString& version);
};

class CVUtilsNetwork {
public:
    static int GetCurrentNetworkType(ENetworkType& type);
    // Java's answer itself (0 also when Java cannot be asked).
    static int IsWifiConnected();
    static int GetNetworkInfo(ENetworkType type, CVNetworkInfo& info);
    // Appends one entry per scan result, in Java's order.
    static int GetWifiHotpot(CVArray<CVWifiHotpot>& out);
    // Registers fn for network changes (it stays registered), then tells Java.
    static int SetNetworkChangedCallback(void (*fn)());
    static int UnsetNetworkChangedCallback();
};

class CVUtilsScreen {
public:
    static int GetSystemMetrics(long& x, long& y);
    static int GetScreenDpi(float& dpi);
    // 0, and brightness unchanged, when Java answers -1.
    static int GetScreenBrightness(int& brightness);
    static int SetScreenOn(int on);
};

class CVUtilsTelephony {
public:
    static int TelephoneCall(CVString const& number);
    static int SendSMS(CVString const& number, CVString const& text);
    // 1 when Java answers 0; 0 for an invalid number or an attachment that
    // does not open (Java is not asked), a Java failure or any other answer.
    static int SendMMS(CVString const& number, CVString const& subject, CVString const& text, CVString const& file);
    static int OpenUrl(CVString const& url);
    static int GetCellId(CVString& id);
    static int GetLac(CVString& lac);
    static int GetUniqueID(CVString& id);
    static int GetImsi(CVString& imsi);
};

// 1 when number is digits 0 to 9, optionally after one leading "+" (at least
// one digit); otherwise 0.
int isValidSMSNumber(CVString const& number);

}  // namespace _tamsu_vi

#endif  // VI_VOS_VDEVICEAPI_H
