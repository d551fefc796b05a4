// Asset manager stand-in over folders. A manager is made once per folder text
// and kept for the life of the process, as the phone keeps the native manager
// behind the Java object; an asset is an open regular file of that folder.
#include <android/asset_manager.h>
#include <android/asset_manager_folder.h>
#include <android/asset_manager_jni.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

// The manager is keyed by the exact folder text, so "a" and "a/" give two managers. Assets open as
// that text joined with "/" and the asset name.
struct AAssetManager {
    std::string folder;
};

// The length comes from fstat when the asset is opened, and it is the bound that AAsset_seek keeps
// the position within.
struct AAsset {
    FILE* file;
    off_t length;
};

namespace {

std::mutex g_lock;

// The map is built on first use and never erased, so a manager pointer handed out stays valid for
// the rest of the process.
std::map<std::string, std::unique_ptr<AAssetManager>>& managers() {
    static std::map<std::string, std::unique_ptr<AAssetManager>> all;
    return all;
}

// g_lock is held across both lookup and insertion, so two threads asking for the same folder get
// one manager. Map growth can throw, and vi_asset_manager_for_folder catches it.
AAssetManager* managerFor(const std::string& folder) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto& all = managers();
    auto it = all.find(folder);
    if (it != all.end()) return it->second.get();
    std::unique_ptr<AAssetManager> mgr(new (std::nothrow) AAssetManager);
    if (!mgr) return nullptr;
    mgr->folder = folder;
    AAssetManager* raw = mgr.get();
    all.emplace(folder, std::move(mgr));
    return raw;
}

// Asset names are relative paths below the folder; nothing may climb out.
bool isAssetName(const char* name) {
    // Rejects null, empty and absolute names and any part that is exactly "..": "x/../y" fails,
    // while "..a" and "a//b" pass.
    if (!name || !*name || *name == '/') return false;
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\0') {
            size_t len = static_cast<size_t>(p - part);
            if (len == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == '\0') break;
            part = p + 1;
        }
    }
    return true;
}

}  // namespace

// The catch turns any throw from string conversion or map growth into null, so no exception
// crosses the C boundary.
extern "C" AAssetManager* vi_asset_manager_for_folder(const char* folder) {
    if (!folder) return nullptr;
    try {
        return managerFor(folder);
    } catch (...) {
        return nullptr;
    }
}

extern "C" AAssetManager* AAssetManager_fromJava(JNIEnv* env, jobject assetManager) {
    if (!env || !assetManager) return nullptr;
    jclass cls = env->GetObjectClass(assetManager);
    if (!cls) return nullptr;
    // The folder comes from a String field named folder on the Java object's class.
    jfieldID field = env->GetFieldID(cls, "folder", "Ljava/lang/String;");
    env->DeleteLocalRef(cls);
    if (!field) {
        // Not our AssetManager stub: no manager, and no exception left behind.
        env->ExceptionClear();
        return nullptr;
    }
    jstring folder = static_cast<jstring>(env->GetObjectField(assetManager, field));
    if (!folder) return nullptr;
    const char* chars = env->GetStringUTFChars(folder, nullptr);
    // A new manager copies the text into its own string, so the UTF chars can be released right
    // after.
    AAssetManager* mgr = chars ? vi_asset_manager_for_folder(chars) : nullptr;
    if (chars) env->ReleaseStringUTFChars(folder, chars);
    env->DeleteLocalRef(folder);
    return mgr;
}

extern "C" AAsset* AAssetManager_open(AAssetManager* mgr, const char* filename, int /*mode*/) {
    if (!mgr || !isAssetName(filename)) return nullptr;
    std::string path;
    try {
        path = mgr->folder + "/" + filename;
    } catch (...) {
        return nullptr;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    struct stat st;
    // fstat on the open stream rejects directories and other non-regular files, and it gives the
    // length used for seeks.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    AAsset* asset = new (std::nothrow) AAsset{file, st.st_size};
    if (!asset) std::fclose(file);
    return asset;
}

extern "C" int AAsset_read(AAsset* asset, void* buf, size_t count) {
    if (!asset || (!buf && count)) return -1;
    // The cap keeps the byte count representable in the int result.
    if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
    size_t n = std::fread(buf, 1, count, asset->file);
    // A short read without a stream error is the end of the asset, and it answers the bytes read,
    // possibly 0.
    if (n < count && std::ferror(asset->file)) return -1;
    return static_cast<int>(n);
}

extern "C" off_t AAsset_seek(AAsset* asset, off_t offset, int whence) {
    if (!asset) return -1;
    off_t base;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = ftello(asset->file);
            if (base < 0) return -1;
            break;
        case SEEK_END:
            base = asset->length;
            break;
        default:
            return -1;
    }
    // An asset's position stays within [0, length].
    if (offset < -base || offset > asset->length - base) return -1;
    // Example: length 10, position 4, SEEK_CUR with 7 fails since 7 > 10 - 4, while -4 lands on 0.
    // Comparing against -base and length - base avoids forming an out-of-range sum first.
    off_t pos = base + offset;
    if (fseeko(asset->file, pos, SEEK_SET) != 0) return -1;
    return pos;
}

extern "C" void AAsset_close(AAsset* asset) {
    if (!asset) return;
    std::fclose(asset->file);
    delete asset;
}
