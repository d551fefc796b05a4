// The Bundle method-id cache, the conversion of a native bundle into a Java
// bundle and the readers of Java bundles.
#include "BundleConvert.h"

#include <cstring>

#include "vos/VMem.h"

using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVBundleValue;
using _tamsu_vi::CVString;
using _tamsu_vi::JVMContainer;

// Each cached Bundle method id stays null until InitBundleMethodIds finds it; every caller checks
// its id for null before calling Java, so an unset id reads as a missing key or a failed write.
jmethodID Bundle_BundleFunc = nullptr;
jmethodID Bundle_getIntFunc = nullptr;
jmethodID Bundle_putIntFunc = nullptr;
jmethodID Bundle_getDoubleFunc = nullptr;
jmethodID Bundle_putDoubleFunc = nullptr;
jmethodID Bundle_getFloatFunc = nullptr;
jmethodID Bundle_putFloatFunc = nullptr;
jmethodID Bundle_getStringFunc = nullptr;
jmethodID Bundle_putStringFunc = nullptr;
jmethodID Bundle_getStringArrayFunc = nullptr;
jmethodID Bundle_putStringArrayFunc = nullptr;
jmethodID Bundle_putByteArrayFunc = nullptr;
jmethodID Bundle_getByteArrayFunc = nullptr;
jmethodID Bundle_getIntArrayFunc = nullptr;
jmethodID Bundle_putIntArrayFunc = nullptr;
jmethodID Bundle_putFloatArrayFunc = nullptr;
jmethodID Bundle_putDoubleArrayFunc = nullptr;
jmethodID Bundle_clearFunc = nullptr;
jmethodID Bundle_putLongFunc = nullptr;
jmethodID Bundle_getLongFunc = nullptr;
jmethodID Bundle_putBundleFunc = nullptr;
jmethodID Bundle_getBundleFunc = nullptr;
jmethodID Bundle_getParcelableArrayFunc = nullptr;
jmethodID Bundle_putParcelableArrayFunc = nullptr;
jmethodID Bundle_containsKeyFunc = nullptr;

// Only the class of this global is used, through GetObjectClass in NewJavaBundle;
// InitBundleMethodIds deletes the old reference before it keeps a new one.
jobject g_BundleObject = nullptr;

namespace {

// Both classes are looked up with FindClass on each use, and the local class reference is deleted
// before the caller returns.
const char kParcelItemClass[] = "com/tamsu/platform/comjni/tools/ParcelItem";
const char kBundleKeySetClass[] = "com/tamsu/platform/comjni/tools/BundleKeySet";

// One entry of the cache: its global, the method's name and signature.
struct BundleMethod {
    jmethodID* id;
    const char* name;
    const char* signature;
};

// The lookup in InitBundleMethodIds walks this table in order and stops at the first id it cannot
// find, so an entry placed earlier is set in more partial initialisations than one placed later.
const BundleMethod kBundleMethods[] = {
    {&Bundle_BundleFunc, "<init>", "()V"},
    {&Bundle_getIntFunc, "getInt", "(Ljava/lang/String;)I"},
    {&Bundle_putIntFunc, "putInt", "(Ljava/lang/String;I)V"},
    {&Bundle_getDoubleFunc, "getDouble", "(Ljava/lang/String;)D"},
    {&Bundle_putDoubleFunc, "putDouble", "(Ljava/lang/String;D)V"},
    {&Bundle_getFloatFunc, "getFloat", "(Ljava/lang/String;)F"},
    {&Bundle_putFloatFunc, "putFloat", "(Ljava/lang/String;F)V"},
    {&Bundle_getStringFunc, "getString", "(Ljava/lang/String;)Ljava/lang/String;"},
    {&Bundle_putStringFunc, "putString", "(Ljava/lang/String;Ljava/lang/String;)V"},
    {&Bundle_getStringArrayFunc, "getStringArray", "(Ljava/lang/String;)[Ljava/lang/String;"},
    {&Bundle_putStringArrayFunc, "putStringArray", "(Ljava/lang/String;[Ljava/lang/String;)V"},
    {&Bundle_putByteArrayFunc, "putByteArray", "(Ljava/lang/String;[B)V"},
    {&Bundle_getByteArrayFunc, "getByteArray", "(Ljava/lang/String;)[B"},
    {&Bundle_getIntArrayFunc, "getIntArray", "(Ljava/lang/String;)[I"},
    {&Bundle_putIntArrayFunc, "putIntArray", "(Ljava/lang/String;[I)V"},
    {&Bundle_putFloatArrayFunc, "putFloatArray", "(Ljava/lang/String;[F)V"},
    {&Bundle_putDoubleArrayFunc, "putDoubleArray", "(Ljava/lang/String;[D)V"},
    {&Bundle_clearFunc, "clear", "()V"},
    {&Bundle_putLongFunc, "putLong", "(Ljava/lang/String;J)V"},
    {&Bundle_getLongFunc, "getLong", "(Ljava/lang/String;)J"},
    {&Bundle_putBundleFunc, "putBundle", "(Ljava/lang/String;Landroid/os/Bundle;)V"},
    {&Bundle_getBundleFunc, "getBundle", "(Ljava/lang/String;)Landroid/os/Bundle;"},
    {&Bundle_getParcelableArrayFunc, "getParcelableArray", "(Ljava/lang/String;)[Landroid/os/Parcelable;"},
    {&Bundle_putParcelableArrayFunc, "putParcelableArray", "(Ljava/lang/String;[Landroid/os/Parcelable;)V"},
    {&Bundle_containsKeyFunc, "containsKey", "(Ljava/lang/String;)Z"},
};
// Ties the table's size to the count of 25 that the header promises for InitBundleMethodIds.
static_assert(sizeof kBundleMethods / sizeof kBundleMethods[0] == 25, "the cache holds 25 Bundle methods");

// A failed lookup or a throwing Java method leaves an exception pending,
// after which no further JNI call is allowed: clear it and report it.
bool ClearException(JNIEnv* env) {
    // Answers whether an exception was pending, so callers can turn a throwing call into a plain
    // false or null with one check.
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

// A Java string of the UTF-16 units of text (an empty text has no buffer).
jstring NewKey(JNIEnv* env, const CVString& text) {
    // An empty text has no buffer, so NewString gets this pointer instead; with a length of 0 none
    // of its units are read.
    static const jchar kNone = 0;
    const unsigned short* units = text.GetBuffer();
    return env->NewString(units ? reinterpret_cast<const jchar*>(units) : &kNone, text.GetLength());
}

// Lets the cleanup paths delete a reference that may never have been made without testing it
// first.
void DeleteLocal(JNIEnv* env, jobject ref) {
    if (ref != nullptr) env->DeleteLocalRef(ref);
}

// Calls a put method (key, value) of the Java bundle; false when the id is
// unset or Java threw.
bool PutObject(JNIEnv* env, jobject target, jmethodID put, jstring key, jobject value) {
    // A value that could not be made arrives as null, so its key fails here instead of putting
    // null into the Java bundle.
    if (put == nullptr || value == nullptr) return false;
    env->CallVoidMethod(target, put, key, value);
    return !ClearException(env);
}

// Declared ahead because WriteKey and NewParcelItemArray both recurse into it for nested bundles.
bool FillJavaBundle(JNIEnv* env, const CVBundle& source, jobject target);

// Copies one element per SetDoubleArrayRegion call; an empty array gives a Java array of length 0.
jobject NewDoubleArray(JNIEnv* env, const CVArray<double>& values) {
    jdoubleArray array = env->NewDoubleArray(values.GetSize());
    if (array == nullptr) {
        ClearException(env);
        return nullptr;
    }
    // GetSize is read again on each pass; the array is not changed during the copy.
    for (int i = 0; i < values.GetSize(); ++i) {
        jdouble v = values[i];
        env->SetDoubleArrayRegion(array, i, 1, &v);
    }
    return array;
}

// Each Java string is deleted right after it is stored, so a list of any length holds only one
// element reference at a time.
jobject NewStringArray(JNIEnv* env, const CVArray<CVString>& values) {
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) {
        ClearException(env);
        return nullptr;
    }
    jobjectArray array = env->NewObjectArray(values.GetSize(), stringClass, nullptr);
    // The class is only needed to create the array, so its local reference goes at once.
    env->DeleteLocalRef(stringClass);
    if (array == nullptr) {
        ClearException(env);
        return nullptr;
    }
    for (int i = 0; i < values.GetSize(); ++i) {
        jstring s = NewKey(env, values.GetData()[i]);
        // One string that cannot be made drops the whole array, so WriteKey fails the key and
        // never puts a short list.
        if (s == nullptr) {
            ClearException(env);
            env->DeleteLocalRef(array);
            return nullptr;
        }
        env->SetObjectArrayElement(array, i, s);
        env->DeleteLocalRef(s);
    }
    return array;
}

// ParcelItem[] of the converted elements. The element results are not
// examined: an element that converts in part still travels.
jobject NewParcelItemArray(JNIEnv* env, const CVArray<CVBundle>& values) {
    // The class, the two method ids and the array are each fetched only when the step before
    // succeeded, so one null check and one ClearException cover every failure in the chain.
    jclass itemClass = env->FindClass(kParcelItemClass);
    if (itemClass == nullptr) {
        ClearException(env);
        return nullptr;
    }
    jmethodID init = env->GetMethodID(itemClass, "<init>", "()V");
    jmethodID setBundle = init ? env->GetMethodID(itemClass, "setBundle", "(Landroid/os/Bundle;)V") : nullptr;
    jobjectArray array = setBundle ? env->NewObjectArray(values.GetSize(), itemClass, nullptr) : nullptr;
    if (array == nullptr) {
        ClearException(env);
        env->DeleteLocalRef(itemClass);
        return nullptr;
    }
    bool ok = true;
    // The loop stops at the first element that fails; the elements already stored are discarded
    // with the array at the end.
    for (int i = 0; i < values.GetSize() && ok; ++i) {
        jobject element = NewJavaBundle(env);
        jobject item = element ? env->NewObject(itemClass, init) : nullptr;
        // The element itself, not a copy: a copy costs time and, when memory
        // runs short, loses keys without telling.
        ok = item != nullptr && FillJavaBundle(env, values.GetData()[i], element);
        // The item gets its bundle only after FillJavaBundle has fully succeeded.
        if (ok) {
            env->CallVoidMethod(item, setBundle, element);
            ok = !ClearException(env);
        }
        if (ok) {
            env->SetObjectArrayElement(array, i, item);
            ok = !ClearException(env);
        }
        // Both references are deleted on every pass, whether the pass succeeded or not.
        DeleteLocal(env, item);
        DeleteLocal(env, element);
    }
    env->DeleteLocalRef(itemClass);
    // A partly filled array is never returned, so the caller's key fails as a whole.
    if (!ok) {
        env->DeleteLocalRef(array);
        return nullptr;
    }
    return array;
}

// Writes one key; false stops the conversion.
bool WriteKey(JNIEnv* env, const CVBundle& source, const CVString& key, jobject target) {
    // The Java key is built from the UTF-16 units, so keys outside ASCII survive the crossing.
    jstring jkey = NewKey(env, key);
    if (jkey == nullptr) {
        ClearException(env);
        return false;
    }
    bool ok = false;
    jmethodID put = nullptr;
    jobject value = nullptr;
    // ok starts as false, so a type that no case handles fails its key and stops the conversion.
    switch (source.GetType(key)) {
        // Java receives a bool as putInt with 1 or 0; there is no boolean put in the cache.
        case CVBundleValue::kBool:
            if (Bundle_putIntFunc != nullptr) {
                env->CallVoidMethod(target, Bundle_putIntFunc, jkey, static_cast<jint>(source.GetBool(key) ? 1 : 0));
                ok = !ClearException(env);
            }
            break;
        case CVBundleValue::kDouble:
            if (Bundle_putDoubleFunc != nullptr) {
                env->CallVoidMethod(target, Bundle_putDoubleFunc, jkey, static_cast<jdouble>(source.GetDouble(key)));
                ok = !ClearException(env);
            }
            break;
        // The other types make one Java object and put it with their method.
        case CVBundleValue::kString:
            put = Bundle_putStringFunc;
            // A string key whose value GetString cannot return leaves value null, and PutObject
            // then reports the key as failed.
            if (put != nullptr && source.GetString(key) != nullptr) value = NewKey(env, *source.GetString(key));
            break;
        case CVBundleValue::kBundle:
            put = Bundle_putBundleFunc;
            if (put != nullptr && source.GetBundle(key) != nullptr) {
                value = NewJavaBundle(env);
                // The nested bundle is filled before it is put; if filling fails it is dropped,
                // and the parent key fails in turn.
                if (value != nullptr && !FillJavaBundle(env, *source.GetBundle(key), value)) {
                    env->DeleteLocalRef(value);
                    value = nullptr;
                }
            }
            break;
        case CVBundleValue::kDoubleArray:
            put = Bundle_putDoubleArrayFunc;
            if (put != nullptr && source.GetDoubleArray(key) != nullptr) {
                value = NewDoubleArray(env, *source.GetDoubleArray(key));
            }
            break;
        case CVBundleValue::kStringArray:
            put = Bundle_putStringArrayFunc;
            if (put != nullptr && source.GetStringArray(key) != nullptr) {
                value = NewStringArray(env, *source.GetStringArray(key));
            }
            break;
        case CVBundleValue::kBundleArray:
            put = Bundle_putParcelableArrayFunc;
            if (put != nullptr && source.GetBundleArray(key) != nullptr) {
                value = NewParcelItemArray(env, *source.GetBundleArray(key));
            }
            break;
        default:  // a key without a value, or a tag this bridge does not know
            break;
    }
    // Only the object cases set put; the bool and double cases leave it null, so their ok from the
    // switch stands.
    if (put != nullptr) {
        ok = PutObject(env, target, put, jkey, value);
        // The value reference is deleted after the put; the Java bundle keeps its own reference to
        // the value.
        DeleteLocal(env, value);
    }
    env->DeleteLocalRef(jkey);
    return ok;
}

// Writes every key of source into target; true when all were written (an
// empty source writes nothing and is whole). A nested bundle or a list
// element that is not whole fails its key, so a conversion cut short by
// memory never reports success.
bool FillJavaBundle(JNIEnv* env, const CVBundle& source, jobject target) {
    CVArray<CVString> keys;
    source.GetKeys(keys);
    // A key list that does not match the count fails the whole conversion before anything is
    // written.
    if (keys.GetSize() != source.GetCount()) return false;
    for (int i = 0; i < keys.GetSize(); ++i) {
        // The first key that fails ends the walk; keys written before it stay in the target.
        if (!WriteKey(env, source, keys[i], target)) return false;
    }
    return true;
}

// Calls a getter taking one key; the key string is made from UTF-8 and
// deleted again.
template <typename Call>
auto WithKey(JNIEnv* env, const char* key, Call call) -> decltype(call(jstring())) {
    // The key goes through NewStringUTF, so the C string must be valid modified UTF-8.
    jstring jkey = env->NewStringUTF(key);
    if (jkey == nullptr) {
        ClearException(env);
        // Every failure returns the value-initialised result: null for an object, 0 for a number.
        return decltype(call(jstring()))();
    }
    auto result = call(jkey);
    env->DeleteLocalRef(jkey);
    // The exception check follows the key's deletion, so a getter that threw still releases its
    // key and then reads as 0 or null.
    if (ClearException(env)) return decltype(call(jstring()))();
    return result;
}

// env is never null-checked again after this, so every reader must pass through here first.
bool Readable(JNIEnv* env, jobject bundle, const char* key, jmethodID getter) {
    return env != nullptr && bundle != nullptr && key != nullptr && getter != nullptr;
}

// The result is a new local reference that the caller must delete.
jobject GetObjectByKey(JNIEnv* env, jobject bundle, const char* key, jmethodID getter) {
    if (!Readable(env, bundle, key, getter)) return nullptr;
    return WithKey(env, key, [&](jstring k) { return env->CallObjectMethod(bundle, getter, k); });
}

// A number by key through getter (one of the JNIEnv Call...Method members).
template <typename T>
T ReadNumber(JNIEnv* env, jobject bundle, const char* key, jmethodID getter,
             T (JNIEnv::*call)(jobject, jmethodID, ...)) {
    // call is a member such as CallIntMethod, so one template serves the int, double and float
    // getters.
    if (!Readable(env, bundle, key, getter)) return 0;
    return WithKey(env, key, [&](jstring k) { return (env->*call)(bundle, getter, k); });
}

}  // namespace

// The class comes from the template bundle each time and its local reference is deleted right
// after NewObject.
jobject NewJavaBundle(JNIEnv* env) {
    if (g_BundleObject == nullptr || Bundle_BundleFunc == nullptr) return nullptr;
    jclass cls = env->GetObjectClass(g_BundleObject);
    if (cls == nullptr) return nullptr;
    jobject bundle = env->NewObject(cls, Bundle_BundleFunc);
    env->DeleteLocalRef(cls);
    // A constructor that threw yields null, and any half-made object is deleted.
    if (ClearException(env)) {
        DeleteLocal(env, bundle);
        return nullptr;
    }
    return bundle;
}

int initClass(JNIEnv* env, jobject* templ, jobject* outGlobal, jclass* outClass) {
    // Rejects null pointers before anything is written, so on that path both outputs keep what the
    // caller passed in.
    if (env == nullptr || templ == nullptr || *templ == nullptr || outGlobal == nullptr || outClass == nullptr) {
        return 0;
    }
    *outGlobal = env->NewGlobalRef(*templ);
    *outClass = env->GetObjectClass(*templ);
    // Either output can be set while the other is null; the caller has to clean up both.
    return *outGlobal != nullptr && *outClass != nullptr ? 1 : 0;
}

int InitBundleMethodIds(JNIEnv* env, jobject templ) {
    // Every id is reset first, so a failed or partial initialisation never leaves ids from an
    // earlier template.
    for (const BundleMethod& m : kBundleMethods) *m.id = nullptr;
    if (g_BundleObject != nullptr) {
        env->DeleteGlobalRef(g_BundleObject);
        g_BundleObject = nullptr;
    }
    jclass cls = nullptr;
    // If either output is missing, the global and the class are both released and the cache stays
    // empty.
    if (!initClass(env, &templ, &g_BundleObject, &cls)) {
        if (g_BundleObject != nullptr) env->DeleteGlobalRef(g_BundleObject);
        g_BundleObject = nullptr;
        DeleteLocal(env, cls);
        return 0;
    }
    int result = 1;
    // Stops at the first missing method and clears the NoSuchMethodError, so the ids after it stay
    // null and their users answer as for a missing key.
    for (const BundleMethod& m : kBundleMethods) {
        *m.id = env->GetMethodID(cls, m.name, m.signature);
        if (*m.id == nullptr) {
            ClearException(env);
            result = 0;
            break;
        }
    }
    env->DeleteLocalRef(cls);
    return result;
}

// The caller's environment is ignored; GetEnv fetches the current thread's own, which fails on a
// detached thread and then yields 0.
int convertCVBundle2Object(JNIEnv* /*caller*/, CVBundle* source, jobject* target) {
    if (source == nullptr || target == nullptr || *target == nullptr) return 0;
    // The conversion runs on whichever thread it is given, with that thread's
    // own environment.
    JavaVM* vm = JVMContainer::GetJVM();
    if (vm == nullptr) return 0;
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK || env == nullptr) return 0;
    // An empty source is reported as a failure here, although FillJavaBundle would call it whole.
    if (source->GetCount() == 0) return 0;
    return FillJavaBundle(env, *source, *target) ? 1 : 0;
}

void GetBundleString(JNIEnv* env, jobject bundle, const char* key, CVString& out) {
    // out is emptied first, so every failure path below yields "".
    out.Empty();
    jobject value = GetObjectByKey(env, bundle, key, Bundle_getStringFunc);
    if (value == nullptr) return;
    convertJStringToCVString(env, static_cast<jstring>(value), out);
    env->DeleteLocalRef(value);
}

int GetBundleInt(JNIEnv* env, jobject bundle, const char* key) {
    // Each numeric reader pairs the cached getter id with the JNIEnv call of the matching return
    // type.
    return ReadNumber<jint>(env, bundle, key, Bundle_getIntFunc, &JNIEnv::CallIntMethod);
}

double GetBundleDouble(JNIEnv* env, jobject bundle, const char* key) {
    return ReadNumber<jdouble>(env, bundle, key, Bundle_getDoubleFunc, &JNIEnv::CallDoubleMethod);
}

float GetBundleFloat(JNIEnv* env, jobject bundle, const char* key) {
    return ReadNumber<jfloat>(env, bundle, key, Bundle_getFloatFunc, &JNIEnv::CallFloatMethod);
}

jobject GetBundleBundle(JNIEnv* env, jobject bundle, const char* key) {
    return GetObjectByKey(env, bundle, key, Bundle_getBundleFunc);
}

int GetBundleKeySetStrings(JNIEnv* env, jobject bundle, const char* key, CVBundle& out) {
    // getString is checked here as well because every value in the nested bundle is read through
    // it.
    if (!Readable(env, bundle, key, Bundle_getBundleFunc) || Bundle_getStringFunc == nullptr) return 0;
    jobject nested = GetBundleBundle(env, bundle, key);
    if (nested == nullptr) return 0;
    jclass cls = env->FindClass(kBundleKeySetClass);
    // Each lookup runs only when the step before succeeded; the ClearException below absorbs
    // whatever any of them threw.
    jmethodID init = cls ? env->GetMethodID(cls, "<init>", "()V") : nullptr;
    jmethodID getKeys =
        init ? env->GetMethodID(cls, "getBundleKeys", "(Landroid/os/Bundle;)[Ljava/lang/String;") : nullptr;
    jobject lister = getKeys ? env->NewObject(cls, init) : nullptr;
    jobjectArray keys = lister ? static_cast<jobjectArray>(env->CallObjectMethod(lister, getKeys, nested)) : nullptr;
    int stored = 0;
    // An exception from the lookups or from getBundleKeys leaves the nested bundle unread and the
    // answer 0.
    if (ClearException(env) || keys == nullptr) {
        keys = nullptr;
    } else {
        jsize n = env->GetArrayLength(keys);
        for (jsize i = 0; i < n; ++i) {
            jstring name = static_cast<jstring>(env->GetObjectArrayElement(keys, i));
            // A null element of the key array is skipped.
            if (name == nullptr) continue;
            CVString nativeKey;
            convertJStringToCVString(env, name, nativeKey);
            jobject value = env->CallObjectMethod(nested, Bundle_getStringFunc, name);
            CVString text;
            // A value that is not a Java string throws, or comes back null; the key is still
            // stored, with empty text.
            if (!ClearException(env) && value != nullptr)
                convertJStringToCVString(env, static_cast<jstring>(value), text);
            DeleteLocal(env, value);
            env->DeleteLocalRef(name);
            // A key that converts to empty text is dropped after its value was read, and it is not
            // counted.
            if (nativeKey.IsEmpty()) continue;
            out.SetString(nativeKey, text);
            ++stored;
        }
    }
    DeleteLocal(env, keys);
    DeleteLocal(env, lister);
    DeleteLocal(env, cls);
    env->DeleteLocalRef(nested);
    return stored;
}

int ForEachBundleParcelItem(JNIEnv* env, jobject bundle, const char* key,
                            void (*onItem)(JNIEnv* env, jobject element, int index, void* user), void* user) {
    // A missing or non-array value yields null here, and the answer is 0.
    jobjectArray items = static_cast<jobjectArray>(GetObjectByKey(env, bundle, key, Bundle_getParcelableArrayFunc));
    if (items == nullptr) return 0;
    jclass itemClass = env->FindClass(kParcelItemClass);
    jmethodID getBundle = itemClass ? env->GetMethodID(itemClass, "getBundle", "()Landroid/os/Bundle;") : nullptr;
    // Any exception from FindClass or GetMethodID is cleared so the walk can go on; getBundle then
    // stays null and every element arrives as null.
    ClearException(env);
    jsize n = env->GetArrayLength(items);
    for (jsize i = 0; i < n; ++i) {
        jobject item = env->GetObjectArrayElement(items, i);
        jobject element = nullptr;
        // IsInstanceOf keeps getBundle from being called on an element of another class.
        if (item != nullptr && getBundle != nullptr && env->IsInstanceOf(item, itemClass)) {
            element = env->CallObjectMethod(item, getBundle);
            if (ClearException(env)) element = nullptr;
        }
        if (onItem != nullptr) onItem(env, element, static_cast<int>(i), user);
        DeleteLocal(env, element);
        DeleteLocal(env, item);
    }
    DeleteLocal(env, itemClass);
    env->DeleteLocalRef(items);
    // The count includes the elements that arrived as null.
    return static_cast<int>(n);
}

int GetBundleByteArray(JNIEnv* env, jobject bundle, const char* key, char** data, int* length) {
    // The outputs are reset before the lookup, so each 0 answer leaves them as null and 0.
    if (data == nullptr || length == nullptr) return 0;
    *data = nullptr;
    *length = 0;
    jbyteArray bytes = static_cast<jbyteArray>(GetObjectByKey(env, bundle, key, Bundle_getByteArrayFunc));
    if (bytes == nullptr) return 0;
    jsize n = env->GetArrayLength(bytes);
    int ok = 0;
    // An empty byte array answers 0, just as a missing key does.
    if (n > 0) {
        jbyte* elements = env->GetByteArrayElements(bytes, nullptr);
        char* copy =
            elements ? static_cast<char*>(_tamsu_vi::CVMem::Allocate(static_cast<unsigned long>(n), __FILE__, __LINE__))
                     : nullptr;
        if (copy != nullptr) {
            std::memcpy(copy, elements, static_cast<size_t>(n));
            *data = copy;
            *length = static_cast<int>(n);
            ok = 1;
        }
        // JNI_ABORT releases the elements without copying them back; they were only read.
        if (elements != nullptr) env->ReleaseByteArrayElements(bytes, elements, JNI_ABORT);
    }
    env->DeleteLocalRef(bytes);
    return ok;
}

bool PutBundleInt(JNIEnv* env, jobject bundle, const CVString& key, int value) {
    // The null checks come first, so a missing bundle or id makes no Java key.
    if (env == nullptr || bundle == nullptr || Bundle_putIntFunc == nullptr) return false;
    jstring jkey = NewKey(env, key);
    if (jkey == nullptr) {
        ClearException(env);
        return false;
    }
    env->CallVoidMethod(bundle, Bundle_putIntFunc, jkey, static_cast<jint>(value));
    env->DeleteLocalRef(jkey);
    // The key is deleted before the exception check, so a put that threw still releases it.
    return !ClearException(env);
}
