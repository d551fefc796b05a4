// The favourites natives of com/tamsu/platform/comjni/map/favorite/
// JNIFavorite: Java keeps its saved places and routes in the favourites
// component as JSON texts under keys, through a handle of the library's
// table.
#include <jni.h>

#include "BundleConvert.h"
#include "JNIComponent.h"
#include "core/VDataStorage.h"
#include "core/VDataStorageInterface.h"
#include "services/favorite/VFavriteInterface.h"

using _tamsu_framework::IVFavriteInterface;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;
using jnicomponent::Text;

// Builds the exported symbol name, so JNIFAVORITE(Add) becomes
// Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_Add; a name changed here no longer
// matches its Java declaration and the native is not found.
#define JNIFAVORITE(name) Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_##name

namespace {

// Turns a Java handle back into the favourites component through the library's handle table; an
// unknown or released handle gives null, which every native below answers with false, 0 or null
// before touching the component.
IVFavriteInterface* Favorite(jint handle) { return VJavaHandle::ResolveAs<IVFavriteInterface>(handle); }

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNIFAVORITE(Create)(JNIEnv*, jclass) {
    // Registers the file and SQLite data-storage factories next to the favourites factory, then
    // makes the favourites component and hands Java its handle.
    return jnicomponent::Create<IVFavriteInterface>(
        {{VI_DATASTORAGE_FILE_CLSID, _tamsu_framework::IVDataStorageFactory::CreateInstance},
         {VI_DATASTORAGE_SQLITE_CLSID, _tamsu_framework::IVDataStorageFactory::CreateInstance},
         {_tamsu_framework::kFavriteClsid, _tamsu_framework::IVFavriteFactory::CreateInstance}},
        _tamsu_framework::kFavriteClsid, _tamsu_framework::kFavriteIid);
}

JNIEXPORT jint JNICALL JNIFAVORITE(QueryInterface)(JNIEnv*, jclass, jint handle) {
    // Asks the component behind handle for the favourites interface id; the handle helpers in
    // JNIComponent do the counting.
    return jnicomponent::QueryInterface<IVFavriteInterface>(handle, _tamsu_framework::kFavriteIid);
}

JNIEXPORT jint JNICALL JNIFAVORITE(Release)(JNIEnv*, jclass, jint handle) {
    // Drops one reference of the component behind handle; Favorite resolves the handle again on
    // each later call.
    return jnicomponent::Release<IVFavriteInterface>(handle);
}

JNIEXPORT jboolean JNICALL JNIFAVORITE(Load)(JNIEnv* env, jclass, jint handle, jstring path, jstring name,
                                             jstring engine, jint count1, jint count2, jint count3) {
    IVFavriteInterface* favorite = Favorite(handle);
    if (favorite == nullptr) return JNI_FALSE;
    // The three strings go through Text and the three counts through unchanged; Boolean narrows
    // the component's answer to a jboolean.
    return Boolean(favorite->Load(Text(env, path), Text(env, name), Text(env, engine), count1, count2, count3));
}

JNIEXPORT jboolean JNICALL JNIFAVORITE(SetType)(JNIEnv*, jclass, jint handle, jint type) {
    IVFavriteInterface* favorite = Favorite(handle);
    return favorite != nullptr ? Boolean(favorite->SetType(type)) : JNI_FALSE;
}

// A value that is not JSON is refused before the component sees it: stored,
// it would replace a favourite with an empty one.
JNIEXPORT jboolean JNICALL JNIFAVORITE(Add)(JNIEnv* env, jclass, jint handle, jstring key, jstring json) {
    IVFavriteInterface* favorite = Favorite(handle);
    CVBundle value;
    // The JSON is parsed into value before the key is read, so a bad value fails without any call
    // on the component.
    if (favorite == nullptr || !jnicomponent::ParseJson(env, json, value)) return JNI_FALSE;
    CVString k = Text(env, key);
    return favorite->Add(k, value) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNIFAVORITE(Update)(JNIEnv* env, jclass, jint handle, jstring key, jstring json) {
    IVFavriteInterface* favorite = Favorite(handle);
    CVBundle value;
    // Same rule as Add: the JSON must parse before Update runs, so a bad text never overwrites a
    // stored favourite.
    if (favorite == nullptr || !jnicomponent::ParseJson(env, json, value)) return JNI_FALSE;
    CVString k = Text(env, key);
    return favorite->Update(k, value) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNIFAVORITE(Remove)(JNIEnv* env, jclass, jint handle, jstring key) {
    IVFavriteInterface* favorite = Favorite(handle);
    if (favorite == nullptr) return JNI_FALSE;
    CVString k = Text(env, key);
    // The key is converted only after the component is known to exist.
    return favorite->Remove(k) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNIFAVORITE(Clear)(JNIEnv*, jclass, jint handle) {
    IVFavriteInterface* favorite = Favorite(handle);
    // The && stops at a missing component, so Clear is never called through null.
    return favorite != nullptr && favorite->Clear() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNIFAVORITE(Delete)(JNIEnv*, jclass, jint handle) {
    IVFavriteInterface* favorite = Favorite(handle);
    return favorite != nullptr && favorite->Delete() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jstring JNICALL JNIFAVORITE(GetValue)(JNIEnv* env, jclass, jint handle, jstring key) {
    IVFavriteInterface* favorite = Favorite(handle);
    if (favorite == nullptr) return nullptr;
    CVString k = Text(env, key);
    CVBundle value;
    // A key the component does not hold gives null rather than an empty JSON text.
    if (!favorite->GetValue(k, value)) return nullptr;
    return jnicomponent::Json(env, value);
}

JNIEXPORT jint JNICALL JNIFAVORITE(GetAll)(JNIEnv* env, jclass, jint handle, jobject out) {
    IVFavriteInterface* favorite = Favorite(handle);
    CVArray<CVString> keys;
    // A missing component and a failing GetAll both answer 0 and leave out as it was.
    if (favorite == nullptr || !favorite->GetAll(keys)) return 0;
    return jnicomponent::WriteArrayResult(env, keys, out);
}

JNIEXPORT jboolean JNICALL JNIFAVORITE(IsExist)(JNIEnv* env, jclass, jint handle, jstring key) {
    IVFavriteInterface* favorite = Favorite(handle);
    if (favorite == nullptr) return JNI_FALSE;
    CVString k = Text(env, key);
    return favorite->IsExist(k) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL JNIFAVORITE(GetLength)(JNIEnv*, jclass, jint handle) {
    IVFavriteInterface* favorite = Favorite(handle);
    // 0 both for a missing component and for one that holds nothing.
    return favorite != nullptr ? favorite->GetLength() : 0;
}

JNIEXPORT jint JNICALL JNIFAVORITE(GetRelations)(JNIEnv* env, jclass, jint handle, jstring key, jobject out, jint max) {
    IVFavriteInterface* favorite = Favorite(handle);
    if (favorite == nullptr) return 0;
    CVString k = Text(env, key);
    CVArray<CVString> keys;
    // The count the component returns must equal the keys it put in the array: with max 5,
    // answering 3 with 3 keys writes them, while answering 3 with 2 keys writes nothing and gives
    // 0.
    if (favorite->GetRelations(k, keys, max) != keys.GetSize()) return 0;
    return jnicomponent::WriteArrayResult(env, keys, out);
}

JNIEXPORT jboolean JNICALL JNIFAVORITE(ResumeCache)(JNIEnv*, jclass, jint handle) {
    IVFavriteInterface* favorite = Favorite(handle);
    // ResumeCache, CloseCache and SaveCache share one pattern: false without a component,
    // otherwise the component's answer through Boolean.
    return favorite != nullptr ? Boolean(favorite->ResumeCache()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNIFAVORITE(CloseCache)(JNIEnv*, jclass, jint handle) {
    IVFavriteInterface* favorite = Favorite(handle);
    return favorite != nullptr ? Boolean(favorite->CloseCache()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNIFAVORITE(SaveCache)(JNIEnv*, jclass, jint handle) {
    IVFavriteInterface* favorite = Favorite(handle);
    return favorite != nullptr ? Boolean(favorite->SaveCache()) : JNI_FALSE;
}

}  // extern "C"
