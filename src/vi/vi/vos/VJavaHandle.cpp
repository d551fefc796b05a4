// Java int handles: the pointer itself on 32-bit targets, a table entry on
// wider hosts.
#include "vos/VJavaHandle.h"

#include <climits>
#include <mutex>
#include <new>
#include <unordered_map>

namespace _tamsu_vi {

#if UINTPTR_MAX == 0xFFFFFFFFu

// On 32-bit targets the handle is the pointer's own bits, so there is no table and no count:
// Attach, Resolve and Detach cannot fail, and a null pointer gives handle 0.
int32_t VJavaHandle::Attach(void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

void* VJavaHandle::Resolve(int32_t handle) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
}

// Detach here only converts back: nothing is released, and the handle stays resolvable afterwards.
void* VJavaHandle::Detach(int32_t handle) { return Resolve(handle); }

#else

namespace {

// The attached object, and how many Attach calls for it are not yet matched by a Detach.
struct Entry {
    void* object;
    int32_t attaches;
};

// The library's table. Never destroyed, so handles stay valid for static
// objects that release them during exit.
struct Table {
    std::mutex mutex;
    std::unordered_map<int32_t, Entry> byHandle;
    std::unordered_map<void*, int32_t> byObject;
    int32_t next = 1;
};

// The function-local static is built on first use, and C++ makes that first initialisation
// thread-safe.
Table& GetTable() {
    static Table* table = new Table;
    return *table;
}

}  // namespace

// Attaching an object that is already in byObject returns its existing handle and raises its
// count, so each Attach needs its own Detach. Handle 0 means null or out of memory, and Resolve
// and Detach treat it as no object.
int32_t VJavaHandle::Attach(void* p) {
    if (p == nullptr) return 0;
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    int32_t handle = 0;
    try {
        auto known = t.byObject.find(p);
        if (known != t.byObject.end()) {
            t.byHandle[known->second].attaches += 1;
            return known->second;
        }
        // Positive handles, not reused until the counter wraps.
        int32_t candidate = t.next;
        while (t.byHandle.count(candidate) != 0) candidate = candidate == INT32_MAX ? 1 : candidate + 1;
        // handle is set only after the byHandle insert succeeds. If the byObject insert then
        // throws, the catch removes that entry and neither map keeps the object.
        t.byHandle.emplace(candidate, Entry{p, 1});
        handle = candidate;
        t.byObject.emplace(p, handle);
        // The counter wraps back to 1, so 0 and negative values are never issued; after INT32_MAX
        // is used, the next search starts at 1.
        t.next = handle == INT32_MAX ? 1 : handle + 1;
        return handle;
    } catch (const std::bad_alloc&) {
        if (handle != 0) t.byHandle.erase(handle);
        return 0;
    }
}

void* VJavaHandle::Resolve(int32_t handle) {
    if (handle == 0) return nullptr;
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byHandle.find(handle);
    return it == t.byHandle.end() ? nullptr : it->second.object;
}

void* VJavaHandle::Detach(int32_t handle) {
    if (handle == 0) return nullptr;
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byHandle.find(handle);
    if (it == t.byHandle.end()) return nullptr;
    void* object = it->second.object;
    // When the count reaches 0, both maps drop the object and Resolve returns null for the handle
    // from then on. The pointer is still returned so the caller can destroy the object.
    if (--it->second.attaches <= 0) {
        t.byObject.erase(object);
        t.byHandle.erase(it);
    }
    return object;
}

#endif

}  // namespace _tamsu_vi
