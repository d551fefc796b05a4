// The typed key/value tree that carries parameters and results between the
// Java bridge, the map control and the engine components, and its JSON form.
//
// CVBundleValue is one typed value; CVBundle maps UTF-16 keys to values it
// owns (nested bundles and arrays included). Iteration, copying and JSON
// output follow the hash map's own order, not the order keys were set in.
// A key may be present with no value (when its value could not be made);
// every operation treats it as present and empty. GetCString is the one
// bridge from the bundle's wide strings to the 8-bit JSON module.
#ifndef VI_COM_UTIL_VBUNDLE_H
#define VI_COM_UTIL_VBUNDLE_H

#include "com/util/json/cJSON.h"
#include "vos/VMaps.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {

class CVBundle;

// One typed value. Made only by the Creat... factories and destroyed by
// Release; each payload is a VNew block of one element.
class CVBundleValue {
public:
    // Tags; 0 only while a value is being made.
    enum {
        kBool = 1,         // int, non-zero is true
        kDouble = 2,       // double; integers and floats are stored as doubles
        kString = 3,       // CVString
        kBundle = 4,       // CVBundle
        kDoubleArray = 5,  // CVArray<double>
        kStringArray = 6,  // CVArray<CVString>
        kBundleArray = 7,  // CVArray<CVBundle>
    };

    // Each returns a new value holding a copy of the argument, or null when
    // memory runs out.
    static CVBundleValue* CreatBool(int value);
    static CVBundleValue* CreatDouble(double value);
    static CVBundleValue* CreatFloat(float value);
    static CVBundleValue* CreatInt(int value);
    static CVBundleValue* CreatString(const CVString& value);
    static CVBundleValue* CreatBundle(const CVBundle& value);
    static CVBundleValue* CreatDoubleArray(const CVArray<double>& value);
    static CVBundleValue* CreatStringArray(const CVArray<CVString>& value);
    static CVBundleValue* CreatBundleArray(const CVArray<CVBundle>& value);
    // A deep copy; null for null, an unknown tag or no memory.
    static CVBundleValue* Clone(const CVBundleValue* value);
    // Destroys and frees; nothing for null.
    static void Release(CVBundleValue* value);

    int GetType() const { return m_nType; }
    // Typed getters. A getter asked for another kind than the stored one
    // answers 0 (or null) rather than reading the payload as that kind.
    int GetBool() const;
    double GetDouble() const;
    float GetFloat() const;
    // GetDouble truncated toward zero (held inside the int range).
    int GetInt() const;
    CVString* GetString() const;
    CVBundle* GetBundle() const;
    CVArray<double>* GetDoubleArray() const;
    CVArray<CVString>* GetStringArray() const;
    CVArray<CVBundle>* GetBundleArray() const;

    // A new JSON item for the value, or null (no memory, no payload, an
    // unknown tag). Empty arrays become "[]".
    static cJSON* BundleValueToJson(const CVBundleValue* value);
    // A new value for a JSON item, or null for what a bundle cannot hold:
    // JSON null, an empty array, a mixed array, an array of arrays or booleans.
    static CVBundleValue* JsonToBundleValue(const cJSON* item);

    virtual ~CVBundleValue();

    CVBundleValue(const CVBundleValue&) = delete;
    CVBundleValue& operator=(const CVBundleValue&) = delete;

private:
    CVBundleValue() : m_nType(0), m_pData(nullptr) {}
    // Makes a value of tag 0 whose payload is a copy of src.
    template <typename T>
    static CVBundleValue* CreatValueTempl(const T& src);
    template <typename T>
    static CVBundleValue* CreatTagged(int tag, const T& src);

    int m_nType;    // tag
    void* m_pData;  // the tag's payload object, or null
};

static_assert(sizeof(void*) != 4 || sizeof(CVBundleValue) == 12,
              "a value is its table pointer, tag and payload pointer");

class CVBundle : public CVMapStringToPtr {
public:
    CVBundle();
    // Deep copies: every key whose value is not null is cloned.
    CVBundle(const CVBundle& o);
    CVBundle& operator=(const CVBundle& o);
    ~CVBundle() override;

    // Releases every value and removes all keys.
    void Clear();
    // Releases the key's value, if any, and removes the key.
    void Remove(const CVString& key);
    // True when the key is present (also with no value).
    bool ContainsKey(const CVString& key) const;
    // The value's tag; 0 when the key is absent or has no value.
    int GetType(const CVString& key) const;

    // The value's getter; 0 when the key is absent or has no value.
    int GetBool(const CVString& key) const;
    int GetInt(const CVString& key) const;
    float GetFloat(const CVString& key) const;
    double GetDouble(const CVString& key) const;
    // The payload owned by the bundle, valid until the key is set again,
    // removed or the bundle cleared; null when absent or without value.
    CVString* GetString(const CVString& key) const;
    CVBundle* GetBundle(const CVString& key) const;
    CVArray<double>* GetDoubleArray(const CVString& key) const;
    CVArray<CVString>* GetStringArray(const CVString& key) const;
    CVArray<CVBundle>* GetBundleArray(const CVString& key) const;

    // Each replaces the key's value with a copy of the argument; when the
    // value cannot be made the key stays present with no value. An empty key
    // is not stored.
    void SetBool(const CVString& key, int value);
    void SetInt(const CVString& key, int value);
    void SetFloat(const CVString& key, float value);
    void SetDouble(const CVString& key, double value);
    void SetString(const CVString& key, const CVString& value);
    void SetBundle(const CVString& key, const CVBundle& value);
    void SetDoubleArray(const CVString& key, const CVArray<double>& value);
    void SetStringArray(const CVString& key, const CVArray<CVString>& value);
    void SetBundleArray(const CVString& key, const CVArray<CVBundle>& value);

    // Appends every key (also keys with no value) in iteration order; out is
    // not emptied first.
    void GetKeys(CVArray<CVString>& out) const;

    // A new JSON object for the bundle (keys with no value are left out), or
    // null when memory runs out.
    cJSON* SerializeToJson() const;
    // out becomes the printed JSON text and the answer is 1; on failure out
    // is emptied and the answer is 0.
    int SerializeToString(CVString& out) const;
    // Adds the members of a JSON object (a name seen twice keeps its last
    // value; members a bundle cannot hold are dropped); 1, or 0 when the item
    // is not an object or memory runs out (the members added until then stay,
    // each whole). Keys the object does not name stay as they were.
    int InitWithJsonObject(const cJSON* item);
    // Parses the text and adds its root object's members; 0 when the text
    // cannot be converted or parsed, or its root is not an object.
    int InitWithString(const CVString& text);

private:
    // Stores value under key, releasing what the key held before; false
    // (value released) when the key is empty or memory runs out.
    bool Put(const CVString& key, CVBundleValue* value);
    CVBundleValue* Find(const CVString& key) const;
};

// The string as newly allocated, zero-terminated 8-bit text of code page 0,
// or null when memory runs out. Release it with CVMem::Deallocate.
char* GetCString(const CVString& text);

}  // namespace _tamsu_vi

#endif  // VI_COM_UTIL_VBUNDLE_H
