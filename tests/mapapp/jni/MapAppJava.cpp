/*
 * Starts the local servers the engine talks to, prepares an install tree on disk, builds the Java
 * MapApp object and wraps instance calls on it for the tests. AppServers::Start installs a fixed
 * route answer, then routes every HTTP request through one handler: silence first, then the route
 * server, then the first of the usage log, cloud control, map data or search servers that claims
 * the request. Replies still at 404 are recorded so a test can demand that none went unanswered.
 * The call helpers look the method up on every call, describe and clear any Java exception, and
 * turn a missing method or a thrown exception into an empty result.
 */
#include "MapAppJava.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "AppHostNatives.h"
#include "CityStyle.h"
#include "JvmEnvironment.h"

namespace apptest {

bool AppServers::Start() {
    // The answer text is captured by value, so every route request gets the text route_ gave at
    // start, whatever route_ holds later.
    const std::string routeAnswer = route_.Answer();
    routes_.SetAnswer([routeAnswer](const std::map<std::string, std::string>&, const vitest::HttpRequestRecord&) {
        return vitest::HttpReply::Text(200, routeAnswer);
    });
    if (!http_.Start([this](const vitest::HttpRequestRecord& request) {
            vitest::HttpReply reply = vitest::HttpReply::Text(404, "no such route");
            // While silent_ is set, each request is only counted and left unanswered, before any
            // server sees it.
            if (silent_) {
                silenced_ += 1;
                reply.noAnswer = true;
                return reply;
            }
            // Route requests come first and return here, so they never reach the other servers or
            // the unrouted list; spoiled_ can still alter their reply.
            if (routes_.Handle(request, reply)) {
                spoiled_.Apply(request, reply);
                return reply;
            }
            // At most one server answers; if none claims the request, the reply stays the 404 "no
            // such route" built above.
            if (vitest::UsageLogServer::Handles(request))
                reply = usageLog_.Answer(request);
            else if (vitest::CloudControlServer::Handles(request))
                reply = cloud_.Answer(request);
            else if (vitest::MapDataServer::Handles(request))
                reply = data_.Answer(request);
            else if (search_.Handles(request))
                reply = search_.Answer(request);
            // This holds both for an unclaimed request and for a server that answered 404 itself;
            // the drive test expects Unrouted() to be empty at its end.
            if (reply.status == 404) {
                std::lock_guard<std::mutex> lock(mutex_);
                unrouted_.push_back(request.target);
            }
            spoiled_.Apply(request, reply);
            return reply;
        }))
        return false;
    longLink_.SetScript([this](vitest::LongLinkServer& server, const vitest::longlink::Frame& frame) {
        usageLog_.AnswerLongLink(server, frame);
    });
    if (!longLink_.Start()) return false;
    // Read by the engine at its first use of the address table.
    setenv("VI_SERVER_ADDRESS", http_.Url("").c_str(), 1);
    // The long-link address is the loopback address with the port this server was given.
    setenv("VI_LONGLINK_ADDRESS", ("127.0.0.1:" + std::to_string(longLink_.port())).c_str(), 1);
    return true;
}

// Returns a copy taken under the same mutex the handler appends under, so the caller's list does
// not change underneath it.
std::vector<std::string> AppServers::Unrouted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unrouted_;
}

void AppServers::Stop() {
    longLink_.Stop();
    http_.Stop();
}

// The process-wide servers are started at most once: after a failed start, every later call
// returns nullptr without trying again.
AppServers* ProcessServers() {
    static std::mutex mutex;
    static AppServers* servers = nullptr;
    static bool tried = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (!tried) {
        tried = true;
        // Left running to the process's end, when no engine is up any more.
        auto* started = new AppServers();
        if (started->Start())
            servers = started;
        else
            delete started;
    }
    return servers;
}

namespace {

// An existing path counts as success, so a second PrepareInstall over the same root still passes
// this step.
bool MakeDir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The fclose result is checked as well, since buffered bytes may only fail to write when the
    // file is closed.
    return std::fclose(f) == 0 && ok;
}

// Clears the pending exception after printing it, so the JNI calls that follow run without one
// pending; returns whether there was one.
bool Failed(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

// Resolves the method on the object's runtime class; an unknown name or signature leaves an
// exception pending, which Failed prints and clears.
jmethodID Method(JNIEnv* env, jobject app, const char* name, const char* sig) {
    jclass cls = env->GetObjectClass(app);
    jmethodID m = env->GetMethodID(cls, name, sig);
    env->DeleteLocalRef(cls);
    if (m == nullptr) Failed(env);
    return m;
}

}  // namespace

// Creates root, data, data/cfg, navi and style, writes {"d":N} to DVVersion.cfg, where N is the
// map data server's kDataVersion, then writes the city style into style/.
bool PrepareInstall(const std::string& root) {
    const std::string style = root + "/style/";
    for (const std::string& d : {root, root + "/data", root + "/data/cfg", root + "/navi", style})
        if (!MakeDir(d)) return false;
    return WriteText(root + "/data/cfg/DVVersion.cfg",
                     "{\"d\":" + std::to_string(vitest::MapDataServer::kDataVersion) + "}") &&
           mapapp::WriteCityStyle(style);
}

// The host natives are registered before the Java classes are looked up; the returned MapApp is a
// local reference and carries the three directories and, when given, the library name in its
// Config.
jobject NewMapApp(JNIEnv* env, const std::string& root, const char* library) {
    if (!vitest::registerAppHostNatives(env)) return nullptr;
    jclass configCls = env->FindClass("videmo/app/MapApp$Config");
    jclass appCls = env->FindClass("videmo/app/MapApp");
    if (Failed(env) || configCls == nullptr || appCls == nullptr) return nullptr;
    jobject config = env->NewObject(configCls, env->GetMethodID(configCls, "<init>", "()V"));
    const std::pair<const char*, std::string> dirs[] = {
        {"dataDir", root + "/data"}, {"styleDir", root + "/style"}, {"naviDir", root + "/navi"}};
    for (const auto& d : dirs) {
        jstring value = env->NewStringUTF(d.second.c_str());
        env->SetObjectField(config, env->GetFieldID(configCls, d.first, "Ljava/lang/String;"), value);
        env->DeleteLocalRef(value);
    }
    if (library != nullptr) {
        jstring value = env->NewStringUTF(library);
        env->SetObjectField(config, env->GetFieldID(configCls, "library", "Ljava/lang/String;"), value);
        env->DeleteLocalRef(value);
    }
    jobject app = env->NewObject(appCls, env->GetMethodID(appCls, "<init>", "(Lvidemo/app/MapApp$Config;)V"), config);
    if (Failed(env)) return nullptr;
    env->DeleteLocalRef(config);
    env->DeleteLocalRef(configCls);
    env->DeleteLocalRef(appCls);
    return app;
}

// The variadic arguments go through a va_list and must match the signature's JNI types: a D takes
// a double, a J takes a jlong.
bool CallVoid(JNIEnv* env, jobject app, const char* name, const char* sig, ...) {
    jmethodID m = Method(env, app, name, sig);
    if (m == nullptr) return false;
    va_list args;
    va_start(args, sig);
    env->CallVoidMethodV(app, m, args);
    va_end(args);
    return !Failed(env);
}

// A missing method or a thrown exception yields 0, which a caller cannot tell apart from a real
// result of 0.
int CallInt(JNIEnv* env, jobject app, const char* name, const char* sig, ...) {
    jmethodID m = Method(env, app, name, sig);
    if (m == nullptr) return 0;
    va_list args;
    va_start(args, sig);
    const jint r = env->CallIntMethodV(app, m, args);
    va_end(args);
    return Failed(env) ? 0 : r;
}

bool CallBool(JNIEnv* env, jobject app, const char* name, const char* sig, ...) {
    jmethodID m = Method(env, app, name, sig);
    if (m == nullptr) return false;
    va_list args;
    va_start(args, sig);
    const jboolean r = env->CallBooleanMethodV(app, m, args);
    va_end(args);
    return !Failed(env) && r == JNI_TRUE;
}

// Any returned object is turned into text with String.valueOf, so a List, such as the drive's
// events(), arrives as its toString text; null or an exception gives "".
std::string CallText(JNIEnv* env, jobject app, const char* name, const char* sig, ...) {
    jmethodID m = Method(env, app, name, sig);
    if (m == nullptr) return "";
    va_list args;
    va_start(args, sig);
    jobject r = env->CallObjectMethodV(app, m, args);
    va_end(args);
    if (Failed(env) || r == nullptr) return "";
    jclass string = env->FindClass("java/lang/String");
    jstring text = static_cast<jstring>(env->CallStaticObjectMethod(
        string, env->GetStaticMethodID(string, "valueOf", "(Ljava/lang/Object;)Ljava/lang/String;"), r));
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string out = chars != nullptr ? chars : "";
    if (chars != nullptr) env->ReleaseStringUTFChars(text, chars);
    env->DeleteLocalRef(text);
    env->DeleteLocalRef(string);
    env->DeleteLocalRef(r);
    return out;
}

// The timeout goes to Java as a long; a null result or an exception gives an empty vector.
std::vector<int> AwaitMessage(JNIEnv* env, jobject app, int id, int wParam, int timeoutMs) {
    jmethodID m = Method(env, app, "awaitMessage", "(IIJ)[I");
    if (m == nullptr) return {};
    jintArray r = static_cast<jintArray>(env->CallObjectMethod(app, m, id, wParam, static_cast<jlong>(timeoutMs)));
    if (Failed(env) || r == nullptr) return {};
    std::vector<int> out(static_cast<size_t>(env->GetArrayLength(r)));
    env->GetIntArrayRegion(r, 0, static_cast<jsize>(out.size()), reinterpret_cast<jint*>(out.data()));
    env->DeleteLocalRef(r);
    return out;
}

// Each inner array is copied on its own, so the rows keep whatever lengths Java gave them.
std::vector<std::vector<int>> MessagesUntil(JNIEnv* env, jobject app, int id, int wParam, int timeoutMs) {
    jmethodID m = Method(env, app, "messagesUntil", "(IIJ)[[I");
    if (m == nullptr) return {};
    auto seen = static_cast<jobjectArray>(env->CallObjectMethod(app, m, id, wParam, static_cast<jlong>(timeoutMs)));
    if (Failed(env) || seen == nullptr) return {};
    std::vector<std::vector<int>> out;
    for (jsize i = 0; i < env->GetArrayLength(seen); ++i) {
        auto one = static_cast<jintArray>(env->GetObjectArrayElement(seen, i));
        out.emplace_back(static_cast<size_t>(env->GetArrayLength(one)));
        env->GetIntArrayRegion(one, 0, static_cast<jsize>(out.back().size()),
                               reinterpret_cast<jint*>(out.back().data()));
        env->DeleteLocalRef(one);
    }
    env->DeleteLocalRef(seen);
    return out;
}

// The messages up to 0x0FF30004 with wParam 0 are collected; shape is true only if that wait
// returned any.
PlanMessages AwaitPlan(JNIEnv* env, jobject app, int timeoutMs) {
    PlanMessages plan;
    const std::vector<std::vector<int>> seen = MessagesUntil(env, app, 0x0FF30004, 0, timeoutMs);
    plan.shape = !seen.empty();
    for (const std::vector<int>& m : seen) {
        // Entries 7000 and 0x0FF30004 are kept whole, in the order seen; the drive test expects
        // {{7000, 5, 0}, {0x0FF30004, 0, 0}}.
        if (m[0] == 7000 || m[0] == 0x0FF30004) plan.refreshes.push_back(m);
        plan.done = plan.done || (m[0] == 0x0FF30021 && m[1] == 2);
    }
    // If 0x0FF30021 with wParam 2 was not among them, it gets a second wait of the full timeout;
    // without a shape, done stays false.
    if (plan.shape && !plan.done) plan.done = !MessagesUntil(env, app, 0x0FF30021, 2, timeoutMs).empty();
    return plan;
}

// Returns the toString text of MapApp.liveThreads(), or "" when the class, the call or the
// conversion fails.
std::string LiveThreads(JNIEnv* env) {
    jclass cls = env->FindClass("videmo/app/MapApp");
    if (Failed(env) || cls == nullptr) return "";
    jobject list = env->CallStaticObjectMethod(cls, env->GetStaticMethodID(cls, "liveThreads", "()Ljava/util/List;"));
    env->DeleteLocalRef(cls);
    if (Failed(env) || list == nullptr) return "";
    jclass listCls = env->GetObjectClass(list);
    jstring text = static_cast<jstring>(
        env->CallObjectMethod(list, env->GetMethodID(listCls, "toString", "()Ljava/lang/String;")));
    const std::string out = Failed(env) ? "" : vitest::stringOf(env, text);
    env->DeleteLocalRef(text);
    env->DeleteLocalRef(listCls);
    env->DeleteLocalRef(list);
    return out;
}

// Each element is a pair of strings, key first; a null array gives an empty result.
std::vector<std::pair<std::string, std::string>> ProbeAnswers(JNIEnv* env, jobjectArray answers) {
    std::vector<std::pair<std::string, std::string>> out;
    if (answers == nullptr) return out;
    for (jsize i = 0; i < env->GetArrayLength(answers); ++i) {
        auto pair = static_cast<jobjectArray>(env->GetObjectArrayElement(answers, i));
        out.emplace_back(vitest::stringOf(env, static_cast<jstring>(env->GetObjectArrayElement(pair, 0))),
                         vitest::stringOf(env, static_cast<jstring>(env->GetObjectArrayElement(pair, 1))));
        env->DeleteLocalRef(pair);
    }
    return out;
}

// Reads one double from the app's status Bundle, such as "level" or "centerptx"; a missing method,
// a null Bundle or an exception before the read gives 0.
double StatusValue(JNIEnv* env, jobject app, const char* key) {
    jmethodID m = Method(env, app, "status", "()Landroid/os/Bundle;");
    if (m == nullptr) return 0;
    jobject status = env->CallObjectMethod(app, m);
    if (Failed(env) || status == nullptr) return 0;
    jclass bundle = env->GetObjectClass(status);
    jstring name = env->NewStringUTF(key);
    const double v =
        env->CallDoubleMethod(status, env->GetMethodID(bundle, "getDouble", "(Ljava/lang/String;)D"), name);
    Failed(env);
    env->DeleteLocalRef(name);
    env->DeleteLocalRef(bundle);
    env->DeleteLocalRef(status);
    return v;
}

}  // namespace apptest
