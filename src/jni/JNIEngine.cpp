// Engine start-up and shut-down, and the HTTP settings Java hands down.
#include "JNIEngine.h"

#include "BundleConvert.h"
#include "com/http/VHttpClient.h"
#include "com/http/VServerAddress.h"
#include "com/util/VBundle.h"
#include "core/VComServer.h"
#include "core/VDataStorage.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "view/VMapbaseInterface.h"
#include "vos/JVMContainer.h"
#include "vos/VMem.h"
#include "vos/VVos.h"

using _tamsu_framework::CVComServer;
using _tamsu_framework::IVCommonMemCacheInterface;
using _tamsu_framework::IVLongLinkInterface;
using _tamsu_framework::V_S_OK;
using _tamsu_framework::VComFactoryFunc;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVHttpClient;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVString;

const char kAppEngineClass[] = "com/tamsu/platform/comjni/engine/AppEngine";

std::atomic<int32_t> g_gpsrun{0};
CVJniMsgObserver* g_pJniMsgObserver = nullptr;
IVLongLinkInterface* m_pLongLinkClient = nullptr;
IVCommonMemCacheInterface* m_pCommonMemCache = nullptr;
jclass clsAppEngine = nullptr;
jmethodID AppEngine_dispachMsgFunc = nullptr;

namespace {

// True from a start that ran the base layer and the registry up to the stop
// that takes them down again; the started flag alone cannot tell, since the
// map controller clears it while the engine stays up.
bool s_bEngineUp = false;

struct Registration {
    const char* clsid;
    VComFactoryFunc factory;
};

// The core factories, in the order the start registers them.
const Registration kCoreFactories[] = {
    {VI_MAPBASE_CLSID, _tamsu_framework::IVMapbaseFactory::CreateInstance},
    {VI_DATASTORAGE_SQLITE_CLSID, _tamsu_framework::IVDataStorageFactory::CreateInstance},
    {VI_DATASTORAGE_FILE_CLSID, _tamsu_framework::IVDataStorageFactory::CreateInstance},
    {_tamsu_framework::kCommonMemCacheClsid, _tamsu_framework::IVCommonMemCacheFactory::CreateInstance},
};

// The phone-information keys, in the order they are read and stored; the
// densities are ints, everything else text.
struct PhoneInfoKey {
    const char* key;
    bool isInt;
};

const PhoneInfoKey kPhoneInfoKeys[] = {
    {"cpu", false},  {"resid", false}, {"channel", false},  {"glr", false},    {"glv", false},
    {"mb", false},   {"sv", false},    {"os", false},       {"imrand", false}, {"dpi_x", true},
    {"dpi_y", true}, {"net", false},   {"deviceid", false},
};

// The phone information of the Java bundle: a missing text key arrives as
// an empty string, a missing density as 0.
void ReadPhoneInfo(JNIEnv* env, jobject phoneInfo, CVBundle& out) {
    for (const PhoneInfoKey& k : kPhoneInfoKeys) {
        CVString key(k.key);
        if (k.isInt) {
            out.SetInt(key, GetBundleInt(env, phoneInfo, k.key));
        } else {
            CVString value;
            GetBundleString(env, phoneInfo, k.key, value);
            out.SetString(key, value);
        }
    }
}

// Creates the long-link client once per process and connects it to the
// long-link server as the device; without a client the engine runs without
// a long link.
void StartLongLink(const CVBundle& phoneInfo) {
    if (m_pLongLinkClient != nullptr) return;
    CVComServer::ComRegist(CVString(_tamsu_framework::kLongLinkClsid),
                           _tamsu_framework::IVLongLinkFactory::CreateInstance);
    void* client = nullptr;
    if (CVComServer::ComCreateInstance(CVString(_tamsu_framework::kLongLinkClsid),
                                       CVString(_tamsu_framework::kLongLinkIid), &client) != V_S_OK ||
        client == nullptr) {
        return;
    }
    m_pLongLinkClient = static_cast<IVLongLinkInterface*>(client);
    CVString endpoint;
    _tamsu_vi::CVServerAddress::Get(CVString("longlink"), endpoint);
    CVBundle params;
    const CVString* deviceId = phoneInfo.GetString(CVString("deviceid"));
    params.SetString(CVString("cuid"), deviceId ? *deviceId : CVString());
    params.SetInt(CVString("app"), 1);
    m_pLongLinkClient->Init(endpoint, params);
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    _tamsu_vi::JVMContainer::InitVM(vm);
    JNIEnv* env = nullptr;
    if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return -1;
    return JNI_VERSION_1_6;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void* /*reserved*/) {
    JNIEnv* env = nullptr;
    if (vm != nullptr) vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
}

extern "C" JNIEXPORT jint JNICALL Java_com_tamsu_platform_comjni_engine_JNIEngine_initClass(JNIEnv* env, jclass,
                                                                                            jobject bundleTemplate,
                                                                                            jint skip) {
    clsAppEngine = env->FindClass(kAppEngineClass);
    if (clsAppEngine != nullptr) {
        AppEngine_dispachMsgFunc = env->GetStaticMethodID(clsAppEngine, "despatchMessage", "(III)V");
    }
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (skip != 0) return 0;
    return InitBundleMethodIds(env, bundleTemplate);
}

extern "C" JNIEXPORT jint JNICALL Java_com_tamsu_platform_comjni_engine_JNIEngine_InitEngine(JNIEnv* env, jclass,
                                                                                             jobject phoneInfo) {
    if (g_gpsrun) return 1;
    CVBundle info;
    if (s_bEngineUp) {
        // Started before and stopped only by the map controller's flag: the
        // registry, its factories and the observer stay; a second start would
        // empty the one and double the other.
        ReadPhoneInfo(env, phoneInfo, info);
        if (m_pCommonMemCache != nullptr) m_pCommonMemCache->Init(info);
        g_gpsrun = 1;
        return 1;
    }
    _tamsu_vi::_VosEnv_t vosEnv{};
    _tamsu_vi::CVVos::GlobalInit(vosEnv);
    CVComServer::InitComServer();
    for (const Registration& r : kCoreFactories) CVComServer::ComRegist(CVString(r.clsid), r.factory);
    void* cache = nullptr;
    if (CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCommonMemCacheClsid),
                                       CVString(_tamsu_framework::kCommonMemCacheIid), &cache) == V_S_OK) {
        m_pCommonMemCache = static_cast<IVCommonMemCacheInterface*>(cache);
    }
    CVComServer::ComRegist(CVString(VI_HTTPCLIENTPOOL_CLSID),
                           _tamsu_framework::IVHttpClientPoolFactory::CreateInstance);
    ReadPhoneInfo(env, phoneInfo, info);
    if (m_pCommonMemCache != nullptr) m_pCommonMemCache->Init(info);
    StartLongLink(info);
    s_bEngineUp = true;
    g_gpsrun = 1;
    g_pJniMsgObserver = _tamsu_vi::VNew<CVJniMsgObserver>(1, __FILE__, __LINE__);
    if (g_pJniMsgObserver != nullptr) CVMsg::AttachAllMsgsObserver(g_pJniMsgObserver);
    return 1;
}

extern "C" JNIEXPORT jint JNICALL Java_com_tamsu_platform_comjni_engine_JNIEngine_UnInitEngine(JNIEnv*, jclass) {
    if (!s_bEngineUp) return 1;
    g_gpsrun = 0;
    if (g_pJniMsgObserver != nullptr) {
        CVMsg::DetachAllMsgsObserver(g_pJniMsgObserver);
        _tamsu_vi::VDelete(g_pJniMsgObserver);
        g_pJniMsgObserver = nullptr;
    }
    if (m_pCommonMemCache != nullptr) {
        m_pCommonMemCache->Release();
        m_pCommonMemCache = nullptr;
    }
    CVComServer::UnitComServer();
    _tamsu_vi::CVVos::GlobalUnInit();
    s_bEngineUp = false;
    return 1;
}

extern "C" JNIEXPORT void JNICALL Java_com_tamsu_platform_comjni_engine_JNIEngine_SetProxyInfo(JNIEnv* env, jclass,
                                                                                               jstring host,
                                                                                               jint port) {
    CVString name;
    if (host != nullptr) {
        _tamsu_vi::convertJStringToCVString(env, host, name);
        CVString suffix;
        suffix.Format(VTEXT(":%d"), static_cast<int>(port));
        name += suffix;
    }
    CVHttpClient::SetProxyName(name);
}

extern "C" JNIEXPORT jint JNICALL Java_com_tamsu_platform_comjni_engine_JNIEngine_StartSocketProc(JNIEnv*, jclass) {
    CVHttpClient::StartSocketProc();
    return 1;
}

extern "C" JNIEXPORT jboolean JNICALL Java_com_tamsu_platform_comjni_engine_JNIEngine_GetFlaxLength(JNIEnv* env, jclass,
                                                                                                    jobject out) {
    int sent = 0;
    int received = 0;
    int result = CVHttpClient::GetFlaxLength(sent, received);
    if (result == 1) {
        PutBundleInt(env, out, CVString("sendlen"), sent);
        PutBundleInt(env, out, CVString("recvlen"), received);
    }
    return result != 0 ? JNI_TRUE : JNI_FALSE;
}
