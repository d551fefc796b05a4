// Bundle values, the bundle map and their JSON form.
#include "com/util/VBundle.h"

#include <cstring>
#include <new>

#include "vos/VCMMap.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// The double truncated toward zero, held inside the int range (NaN gives 0).
int TruncateToInt(double d) {
    // NaN is the only value unequal to itself, and every comparison with it is false, so it must
    // be caught before the range tests; converting NaN to int is undefined.
    if (!(d == d)) return 0;
    // Clamping comes before the cast because converting a double outside the int range is
    // undefined; for example 3e9 gives 2147483647, while -2.7 reaches the cast and truncates to
    // -2.
    if (d >= 2147483647.0) return 2147483647;
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(d);
}

// True when a JSON item makes no bundle value by rule (JSON null, an empty
// or mixed array, an array of other items), not for want of memory.
bool DroppedByRule(const cJSON* item) {
    // InitWithJsonObject calls this after JsonToBundleValue returned null, to tell a member that
    // is skipped from a memory failure that aborts the whole read; the cases must match
    // JsonToBundleValue's own.
    switch (item->type) {
        case cJSON_False:
        case cJSON_True:
        case cJSON_Number:
        case cJSON_String:
        case cJSON_Object:
            return false;
        case cJSON_Array: {
            const cJSON* first = item->child;
            if (first == nullptr) return true;
            // Only arrays whose first element is a number, string or object are kept; [true,
            // false] and [[1]] are dropped here.
            if (first->type != cJSON_Number && first->type != cJSON_String && first->type != cJSON_Object) return true;
            // A mixed array such as [1, "a"] is dropped, as in JsonToBundleValue.
            for (const cJSON* c = first; c != nullptr; c = c->next)
                if (c->type != first->type) return true;
            return false;
        }
        default:
            return true;
    }
}

}  // namespace

// ------------------------------------------------------------ CVBundleValue

template <typename T>
CVBundleValue* CVBundleValue::CreatValueTempl(const T& src) {
    // The record and its payload are two separate blocks: the record comes from CVMem and the
    // payload from VNew. When the payload fails, the record block is given back before anything is
    // constructed in it.
    void* memory = CVMem::Allocate(sizeof(CVBundleValue), __FILE__, __LINE__);
    if (memory == nullptr) return nullptr;
    T* payload = VNew<T>(1, __FILE__, __LINE__);
    if (payload == nullptr) {
        CVMem::Deallocate(memory);
        return nullptr;
    }
    *payload = src;
    // Placement new into the raw block; Release undoes it with an explicit destructor call
    // followed by Deallocate.
    CVBundleValue* value = ::new (memory) CVBundleValue();
    value->m_pData = payload;
    return value;
}

template <typename T>
CVBundleValue* CVBundleValue::CreatTagged(int tag, const T& src) {
    CVBundleValue* value = CreatValueTempl<T>(src);
    // The tag must name T's kind, because the destructor deletes the payload as the type the tag
    // names and the getters read it that way.
    if (value != nullptr) value->m_nType = tag;
    return value;
}

CVBundleValue::~CVBundleValue() {
    // Each payload is deleted as the type of its tag. A tag of 0 frees nothing.
    switch (m_nType) {
        case kBool:
            VDelete(static_cast<int*>(m_pData));
            break;
        case kDouble:
            VDelete(static_cast<double*>(m_pData));
            break;
        case kString:
            VDelete(static_cast<CVString*>(m_pData));
            break;
        case kBundle:
            VDelete(static_cast<CVBundle*>(m_pData));
            break;
        case kDoubleArray:
            VDelete(static_cast<CVArray<double>*>(m_pData));
            break;
        case kStringArray:
            VDelete(static_cast<CVArray<CVString>*>(m_pData));
            break;
        case kBundleArray:
            VDelete(static_cast<CVArray<CVBundle>*>(m_pData));
            break;
        default:
            break;
    }
    m_pData = nullptr;
}

CVBundleValue* CVBundleValue::CreatBool(int value) { return CreatTagged(kBool, value); }
CVBundleValue* CVBundleValue::CreatDouble(double value) { return CreatTagged(kDouble, value); }
// Floats and ints are stored as kDouble, so GetType reports 2 for them; CreatInt(7) stores 7.0 and
// GetInt gives back 7.
CVBundleValue* CVBundleValue::CreatFloat(float value) { return CreatDouble(static_cast<double>(value)); }
CVBundleValue* CVBundleValue::CreatInt(int value) { return CreatDouble(static_cast<double>(value)); }
// Completeness is judged by length alone: a copy of equal length passes.
CVBundleValue* CVBundleValue::CreatString(const CVString& value) {
    CVBundleValue* v = CreatTagged(kString, value);
    if (v != nullptr && v->GetString()->GetLength() != value.GetLength()) {
        Release(v);  // the copy ran out of memory
        return nullptr;
    }
    return v;
}
CVBundleValue* CVBundleValue::CreatBundle(const CVBundle& value) { return CreatTagged(kBundle, value); }

CVBundleValue* CVBundleValue::CreatDoubleArray(const CVArray<double>& value) {
    // Only the element count is compared, because doubles copy whole once the storage exists.
    CVBundleValue* v = CreatTagged(kDoubleArray, value);
    if (v != nullptr && v->GetDoubleArray()->GetSize() != value.GetSize()) {
        Release(v);  // the copy ran out of memory
        return nullptr;
    }
    return v;
}

CVBundleValue* CVBundleValue::CreatStringArray(const CVArray<CVString>& value) {
    CVBundleValue* v = CreatTagged(kStringArray, value);
    if (v == nullptr) return nullptr;
    const CVArray<CVString>* copy = v->GetStringArray();
    // Each element string is copied on its own and may come out short, so every length is
    // compared; the loop stops at the first mismatch.
    bool whole = copy->GetSize() == value.GetSize();
    for (int i = 0; whole && i < copy->GetSize(); ++i)
        whole = copy->GetData()[i].GetLength() == value.GetData()[i].GetLength();
    if (!whole) {
        Release(v);  // an element's copy ran out of memory
        return nullptr;
    }
    return v;
}

CVBundleValue* CVBundleValue::CreatBundleArray(const CVArray<CVBundle>& value) {
    CVBundleValue* v = CreatTagged(kBundleArray, value);
    // Only the count is checked here; the nested bundles' contents are not.
    if (v != nullptr && v->GetBundleArray()->GetSize() != value.GetSize()) {
        Release(v);
        return nullptr;
    }
    return v;
}

CVBundleValue* CVBundleValue::Clone(const CVBundleValue* value) {
    // A value without a payload yields null rather than an empty copy.
    if (value == nullptr || value->m_pData == nullptr) return nullptr;
    switch (value->m_nType) {
        case kBool:
            // The stored int is copied as it is, so a bool holding 5 stays 5.
            return CreatBool(*static_cast<int*>(value->m_pData));
        case kDouble:
            return CreatDouble(*static_cast<double*>(value->m_pData));
        case kString:
            return CreatString(*value->GetString());
        case kBundle:
            return CreatBundle(*value->GetBundle());
        case kDoubleArray:
            return CreatDoubleArray(*value->GetDoubleArray());
        case kStringArray:
            return CreatStringArray(*value->GetStringArray());
        case kBundleArray:
            return CreatBundleArray(*value->GetBundleArray());
        default:
            return nullptr;
    }
}

void CVBundleValue::Release(CVBundleValue* value) {
    if (value == nullptr) return;
    // The record was built by placement new on a CVMem block, so it is destroyed explicitly and
    // then freed raw instead of deleted.
    value->~CVBundleValue();
    CVMem::Deallocate(value);
}

int CVBundleValue::GetBool() const {
    if (m_pData == nullptr) return 0;
    if (m_nType == kBool) return *static_cast<int*>(m_pData);
    // A double reads as a bool through != 0.0, so 0.5 gives 1 and 0.0 gives 0.
    if (m_nType == kDouble) return *static_cast<double*>(m_pData) != 0.0 ? 1 : 0;
    return 0;
}

double CVBundleValue::GetDouble() const {
    if (m_pData == nullptr) return 0.0;
    if (m_nType == kDouble) return *static_cast<double*>(m_pData);
    // A bool reads as its stored int, so true as 1 gives 1.0.
    if (m_nType == kBool) return static_cast<double>(*static_cast<int*>(m_pData));
    return 0.0;
}

float CVBundleValue::GetFloat() const { return static_cast<float>(GetDouble()); }

// Truncates toward zero: 2.9 gives 2, -2.9 gives -2, a bool of 1 gives 1, and a string gives 0.
int CVBundleValue::GetInt() const { return TruncateToInt(GetDouble()); }

// A tag mismatch gives null, which the Creat checks and Clone depend on when they read a value
// back through these getters.
CVString* CVBundleValue::GetString() const { return m_nType == kString ? static_cast<CVString*>(m_pData) : nullptr; }
CVBundle* CVBundleValue::GetBundle() const { return m_nType == kBundle ? static_cast<CVBundle*>(m_pData) : nullptr; }
CVArray<double>* CVBundleValue::GetDoubleArray() const {
    return m_nType == kDoubleArray ? static_cast<CVArray<double>*>(m_pData) : nullptr;
}
CVArray<CVString>* CVBundleValue::GetStringArray() const {
    return m_nType == kStringArray ? static_cast<CVArray<CVString>*>(m_pData) : nullptr;
}
CVArray<CVBundle>* CVBundleValue::GetBundleArray() const {
    return m_nType == kBundleArray ? static_cast<CVArray<CVBundle>*>(m_pData) : nullptr;
}

cJSON* CVBundleValue::BundleValueToJson(const CVBundleValue* value) {
    if (value == nullptr) return nullptr;
    switch (value->m_nType) {
        case kBool:
            // A bool is written as JSON true or false, so a stored 5 is read back as 1.
            return value->GetBool() != 0 ? cJSON_CreateTrue() : cJSON_CreateFalse();
        case kDouble:
            return cJSON_CreateNumber(value->GetDouble());
        case kString: {
            const CVString* s = value->GetString();
            if (s == nullptr) return nullptr;
            // The wide string becomes 8-bit text for cJSON. cJSON_CreateString keeps its own copy,
            // so the text is freed straight away.
            char* text = GetCString(*s);
            if (text == nullptr) return nullptr;
            cJSON* item = cJSON_CreateString(text);
            CVMem::Deallocate(text);
            return item;
        }
        case kBundle: {
            const CVBundle* b = value->GetBundle();
            return b != nullptr ? b->SerializeToJson() : nullptr;
        }
        case kDoubleArray: {
            const CVArray<double>* a = value->GetDoubleArray();
            if (a == nullptr) return nullptr;
            // An empty array is written as "[]"; readers drop it again.
            return cJSON_CreateDoubleArray(a->GetData(), a->GetSize());
        }
        case kStringArray: {
            const CVArray<CVString>* a = value->GetStringArray();
            if (a == nullptr) return nullptr;
            int n = a->GetSize();
            // An empty string array returns "[]" at once, with no zero-size pointer block.
            if (n == 0) return cJSON_CreateArray();
            // Holds one converted string per element. After a conversion fails, the strings made
            // so far are still freed below.
            const char** texts = static_cast<const char**>(CVMem::Allocate(
                static_cast<unsigned long>(sizeof(char*) * static_cast<size_t>(n)), __FILE__, __LINE__));
            if (texts == nullptr) return nullptr;
            int made = 0;
            for (; made < n; ++made) {
                // By reference: a copy of the element could itself run out of memory.
                texts[made] = GetCString(a->GetData()[made]);
                if (texts[made] == nullptr) break;
            }
            // made equals n only when every element converted; otherwise the result is null.
            cJSON* item = made == n ? cJSON_CreateStringArray(texts, n) : nullptr;
            // The texts can go, because cJSON_CreateStringArray copies each string.
            for (int i = 0; i < made; ++i) CVMem::Deallocate(const_cast<char*>(texts[i]));
            CVMem::Deallocate(texts);
            return item;
        }
        case kBundleArray: {
            const CVArray<CVBundle>* a = value->GetBundleArray();
            if (a == nullptr) return nullptr;
            cJSON* array = cJSON_CreateArray();
            if (array == nullptr) return nullptr;
            cJSON* last = nullptr;
            for (int i = 0; i < a->GetSize(); ++i) {
                cJSON* element = a->GetData()[i].SerializeToJson();
                if (element == nullptr) {
                    // Deleting the array also frees every element already linked under it.
                    cJSON_Delete(array);
                    return nullptr;
                }
                // Linked directly so that long arrays are not walked per element.
                if (last == nullptr) {
                    array->child = element;
                } else {
                    last->next = element;
                    element->prev = last;
                }
                last = element;
            }
            // An empty bundle array gives "[]", like the other array kinds.
            return array;
        }
        default:
            return nullptr;
    }
}

CVBundleValue* CVBundleValue::JsonToBundleValue(const cJSON* item) {
    if (item == nullptr) return nullptr;
    switch (item->type) {
        case cJSON_False:
            return CreatBool(0);
        case cJSON_True:
            return CreatBool(1);
        case cJSON_Number:
            // Every JSON number becomes kDouble; integers are read back with GetInt.
            return CreatDouble(item->valuedouble);
        case cJSON_String: {
            CVString text(item->valuestring);
            // When VConversionLost reports the text as altered by the conversion, no value is
            // made.
            if (VConversionLost(item->valuestring, text)) return nullptr;
            return CreatString(text);
        }
        case cJSON_Object: {
            // An empty bundle is copied into the value, then filled in place through GetBundle. A
            // partial fill is released whole.
            CVBundleValue* v = CreatBundle(CVBundle());
            if (v != nullptr && v->GetBundle()->InitWithJsonObject(item) == 0) {
                Release(v);
                return nullptr;
            }
            return v;
        }
        case cJSON_Array: {
            const cJSON* first = item->child;
            // An empty array gives null; DroppedByRule treats that as a rule, not a memory
            // failure.
            if (first == nullptr) return nullptr;
            const int kind = first->type;
            // Every element must share the first element's type, so [1, 2, "x"] gives null.
            for (const cJSON* c = first; c != nullptr; c = c->next)
                if (c->type != kind) return nullptr;
            if (kind == cJSON_Number) {
                CVBundleValue* v = CreatDoubleArray(CVArray<double>());
                if (v == nullptr) return nullptr;
                CVArray<double>* a = v->GetDoubleArray();
                for (const cJSON* c = first; c != nullptr; c = c->next) {
                    // The size is compared around Add, because a growth that fails leaves the size
                    // as it was.
                    int n = a->GetSize();
                    a->Add(c->valuedouble);
                    if (a->GetSize() != n + 1) {
                        Release(v);
                        return nullptr;
                    }
                }
                return v;
            }
            if (kind == cJSON_String) {
                CVBundleValue* v = CreatStringArray(CVArray<CVString>());
                if (v == nullptr) return nullptr;
                CVArray<CVString>* a = v->GetStringArray();
                for (const cJSON* c = first; c != nullptr; c = c->next) {
                    int n = a->GetSize();
                    CVString text(c->valuestring);
                    // A lossy string is not added, so the size check below fails and the whole
                    // value is released.
                    if (!VConversionLost(c->valuestring, text)) a->Add(text);
                    // The length compare catches an element whose copy came out short inside Add.
                    if (a->GetSize() != n + 1 || a->GetData()[n].GetLength() != text.GetLength()) {
                        Release(v);
                        return nullptr;
                    }
                }
                return v;
            }
            if (kind == cJSON_Object) {
                CVBundleValue* v = CreatBundleArray(CVArray<CVBundle>());
                if (v == nullptr) return nullptr;
                CVArray<CVBundle>* a = v->GetBundleArray();
                for (const cJSON* c = first; c != nullptr; c = c->next) {
                    int n = a->GetSize();
                    // Grows by one default bundle, which is then filled in place rather than built
                    // and copied.
                    a->SetSize(n + 1);
                    if (a->GetSize() != n + 1) {
                        Release(v);
                        return nullptr;
                    }
                    // A nested object that fails to load releases the whole array value.
                    if (a->ElementAt(n).InitWithJsonObject(c) == 0) {
                        Release(v);
                        return nullptr;
                    }
                }
                return v;
            }
            // Arrays of booleans, arrays or nulls end here; DroppedByRule returns true for them.
            return nullptr;
        }
        default:
            return nullptr;  // JSON null and anything unknown
    }
}

// ----------------------------------------------------------------- CVBundle

CVBundle::CVBundle() : CVMapStringToPtr(10) {}

// The copy is made by operator= once the empty map exists.
CVBundle::CVBundle(const CVBundle& o) : CVMapStringToPtr(10) { *this = o; }

CVBundle& CVBundle::operator=(const CVBundle& o) {
    // Without this check Clear would release o's own values before they were copied.
    if (this == &o) return *this;
    Clear();
    VPOSITION pos = o.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        o.GetNextAssoc(pos, key, value);
        // Keys that hold no value in o are not copied. A failed Clone passes null, which Put
        // stores as a key with no value.
        if (value != nullptr) Put(key, CVBundleValue::Clone(static_cast<CVBundleValue*>(value)));
    }
    return *this;
}

CVBundle::~CVBundle() { Clear(); }

void CVBundle::Clear() {
    // Each value is released during the walk, then RemoveAll drops the keys; Release ignores keys
    // that hold no value.
    VPOSITION pos = GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        GetNextAssoc(pos, key, value);
        CVBundleValue::Release(static_cast<CVBundleValue*>(value));
    }
    RemoveAll();
}

CVBundleValue* CVBundle::Find(const CVString& key) const {
    void* value = nullptr;
    if (!Lookup(key.GetBuffer(0), value)) return nullptr;
    return static_cast<CVBundleValue*>(value);
}

void CVBundle::Remove(const CVString& key) {
    void* value = nullptr;
    // The value is released before its key is removed, so the map never points at freed memory for
    // long.
    if (!Lookup(key.GetBuffer(0), value)) return;
    CVBundleValue::Release(static_cast<CVBundleValue*>(value));
    RemoveKey(key.GetBuffer(0));
}

bool CVBundle::Put(const CVString& key, CVBundleValue* value) {
    const unsigned short* k = key.GetBuffer(0);
    // A key without a buffer is refused, and the value is still released, so ownership of value
    // always passes to Put.
    if (k == nullptr) {
        CVBundleValue::Release(value);
        return false;
    }
    // The old value is released first; otherwise operator[] would overwrite its pointer and lose
    // it.
    Remove(key);
    (*this)[k] = value;
    // When no association could be made the map handed out a scratch slot:
    // the value is not stored and must not leak.
    void* stored = nullptr;
    // A null value (from a failed Creat) matches a null slot and returns true, so the key stays
    // present with no value.
    if (!Lookup(k, stored) || stored != value) {
        CVBundleValue::Release(value);
        return false;
    }
    return true;
}

bool CVBundle::ContainsKey(const CVString& key) const {
    void* value = nullptr;
    // True also for a key whose value is null.
    return Lookup(key.GetBuffer(0), value) != 0;
}

int CVBundle::GetType(const CVString& key) const {
    CVBundleValue* v = Find(key);
    // 0 is never the tag of a finished value, so it marks both absent keys and keys with no value.
    return v != nullptr ? v->GetType() : 0;
}

int CVBundle::GetBool(const CVString& key) const {
    CVBundleValue* v = Find(key);
    return v != nullptr ? v->GetBool() : 0;
}
int CVBundle::GetInt(const CVString& key) const {
    CVBundleValue* v = Find(key);
    // After SetDouble(key, 3.7), this returns 3.
    return v != nullptr ? v->GetInt() : 0;
}
float CVBundle::GetFloat(const CVString& key) const {
    CVBundleValue* v = Find(key);
    return v != nullptr ? v->GetFloat() : 0.0f;
}
double CVBundle::GetDouble(const CVString& key) const {
    CVBundleValue* v = Find(key);
    return v != nullptr ? v->GetDouble() : 0.0;
}
CVString* CVBundle::GetString(const CVString& key) const {
    CVBundleValue* v = Find(key);
    return v != nullptr ? v->GetString() : nullptr;
}
CVBundle* CVBundle::GetBundle(const CVString& key) const {
    CVBundleValue* v = Find(key);
    return v != nullptr ? v->GetBundle() : nullptr;
}
CVArray<double>* CVBundle::GetDoubleArray(const CVString& key) const {
    CVBundleValue* v = Find(key);
    return v != nullptr ? v->GetDoubleArray() : nullptr;
}
CVArray<CVString>* CVBundle::GetStringArray(const CVString& key) const {
    CVBundleValue* v = Find(key);
    return v != nullptr ? v->GetStringArray() : nullptr;
}
CVArray<CVBundle>* CVBundle::GetBundleArray(const CVString& key) const {
    CVBundleValue* v = Find(key);
    return v != nullptr ? v->GetBundleArray() : nullptr;
}

// Each setter hands Put whatever the Creat returned. A null from lack of memory leaves the key
// present with no value, and the old value is gone either way.
void CVBundle::SetBool(const CVString& key, int value) { Put(key, CVBundleValue::CreatBool(value)); }
void CVBundle::SetInt(const CVString& key, int value) { Put(key, CVBundleValue::CreatInt(value)); }
void CVBundle::SetFloat(const CVString& key, float value) { Put(key, CVBundleValue::CreatFloat(value)); }
void CVBundle::SetDouble(const CVString& key, double value) { Put(key, CVBundleValue::CreatDouble(value)); }
void CVBundle::SetString(const CVString& key, const CVString& value) { Put(key, CVBundleValue::CreatString(value)); }
void CVBundle::SetBundle(const CVString& key, const CVBundle& value) { Put(key, CVBundleValue::CreatBundle(value)); }
void CVBundle::SetDoubleArray(const CVString& key, const CVArray<double>& value) {
    Put(key, CVBundleValue::CreatDoubleArray(value));
}
void CVBundle::SetStringArray(const CVString& key, const CVArray<CVString>& value) {
    Put(key, CVBundleValue::CreatStringArray(value));
}
void CVBundle::SetBundleArray(const CVString& key, const CVArray<CVBundle>& value) {
    Put(key, CVBundleValue::CreatBundleArray(value));
}

void CVBundle::GetKeys(CVArray<CVString>& out) const {
    VPOSITION pos = GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        GetNextAssoc(pos, key, value);
        out.Add(key);
    }
}

cJSON* CVBundle::SerializeToJson() const {
    cJSON* object = cJSON_CreateObject();
    if (object == nullptr) return nullptr;
    VPOSITION pos = GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        GetNextAssoc(pos, key, value);
        // Keys with no value are skipped silently, unlike members that fail to convert.
        if (value == nullptr) continue;
        // Keys are never empty: an empty one is a copy that ran out of memory.
        if (key.IsEmpty()) {
            cJSON_Delete(object);
            return nullptr;
        }
        // A member that cannot be made fails the whole object: left out, it
        // would pass for a bundle without that key.
        char* name = GetCString(key);
        cJSON* item = name != nullptr ? CVBundleValue::BundleValueToJson(static_cast<CVBundleValue*>(value)) : nullptr;
        if (item == nullptr) {
            CVMem::Deallocate(name);
            cJSON_Delete(object);
            return nullptr;
        }
        // cJSON copies the name when adding, so the local text is freed right after; item now
        // belongs to object.
        cJSON_AddItemToObject(object, name, item);
        CVMem::Deallocate(name);
        // Deleting object here also frees item, which is already linked into it.
        if (item->string == nullptr) {  // the object could not copy the name
            cJSON_Delete(object);
            return nullptr;
        }
    }
    return object;
}

int CVBundle::SerializeToString(CVString& out) const {
    cJSON* object = SerializeToJson();
    if (object == nullptr) {
        out.Empty();
        return 0;
    }
    char* text = cJSON_Print(object);
    // The printed text is separate from the tree, so the tree is deleted before the text is
    // converted.
    cJSON_Delete(object);
    if (text == nullptr) {
        out.Empty();
        return 0;
    }
    CVString converted(text);
    // On a lossy conversion, out is never assigned and is emptied below.
    bool lost = VConversionLost(text, converted);
    CVMem::Deallocate(text);
    if (!lost) out = converted;
    // A length mismatch catches an assignment into out that came out short.
    if (lost || out.GetLength() != converted.GetLength()) {
        out.Empty();
        return 0;
    }
    return 1;
}

int CVBundle::InitWithJsonObject(const cJSON* item) {
    // A root that is not an object, such as an array, returns 0 and leaves the bundle untouched.
    if (item == nullptr || item->type != cJSON_Object) return 0;
    for (const cJSON* c = item->child; c != nullptr; c = c->next) {
        // Members without a name or with an empty one are skipped before any value is made.
        if (c->string == nullptr || c->string[0] == 0) continue;
        CVBundleValue* value = CVBundleValue::JsonToBundleValue(c);
        if (value == nullptr) {
            // DroppedByRule separates a skipped member from a memory failure, which stops the
            // read.
            if (DroppedByRule(c)) continue;
            return 0;  // out of memory: the members stored so far stay, each whole
        }
        // The name is converted only after the value exists, so a lossy name releases the value
        // and fails the call.
        CVString key(c->string);
        if (VConversionLost(c->string, key)) {
            CVBundleValue::Release(value);
            return 0;
        }
        // A name that converts to zero characters is skipped, like an empty name in the JSON.
        if (key.IsEmpty()) {
            CVBundleValue::Release(value);  // a name of no characters is not stored
            continue;
        }
        // A name seen again goes through Put, which replaces the earlier value, so the last one
        // stays.
        if (!Put(key, value)) return 0;
    }
    return 1;
}

int CVBundle::InitWithString(const CVString& text) {
    // cJSON_Parse needs zero-terminated 8-bit text, so the wide string is converted first.
    char* c = GetCString(text);
    if (c == nullptr) return 0;
    cJSON* root = cJSON_Parse(c);
    CVMem::Deallocate(c);
    if (root == nullptr) return 0;
    int result = InitWithJsonObject(root);
    cJSON_Delete(root);
    return result;
}

char* GetCString(const CVString& text) {
    const unsigned short* units = text.GetBuffer(0);
    int length = text.GetLength();
    // The first call, with no buffer and a size of 0, only measures the byte count; the second
    // call fills the buffer.
    int bytes = units != nullptr ? CVCMMap::WideCharToMultiByte(0, units, length, nullptr, 0) : 0;
    // A negative count is treated as 0, which yields an empty, terminated string.
    if (bytes < 0) bytes = 0;
    // One extra byte holds the terminator. Zeroing the whole block keeps the text terminated even
    // when the fill writes fewer bytes; ASCII "abc" needs 3 bytes and gets a 4-byte block.
    char* out = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(bytes) + 1, __FILE__, __LINE__));
    if (out == nullptr) return nullptr;
    std::memset(out, 0, static_cast<size_t>(bytes) + 1);
    if (bytes > 0) CVCMMap::WideCharToMultiByte(0, units, length, out, bytes);
    return out;
}

}  // namespace _tamsu_vi
