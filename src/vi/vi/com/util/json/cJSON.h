// The map engine's JSON module: parses server answers and JSON configuration
// files into trees of cJSON nodes, builds trees for requests and saved
// settings, and prints trees as formatted text.
//
// Text on both sides is 8-bit text of code page 0, a double-byte code page:
// a byte with its top bit set starts a two-byte character that is copied as a
// pair without looking into it, and only what must be escaped is escaped.
// "\u" escapes are written as UTF-8 bytes inside that text. All memory comes
// from CVMem through the hook table below. Called by the bundle, the
// configuration and version files and every parser of server answers.
#ifndef VI_COM_UTIL_JSON_CJSON_H
#define VI_COM_UTIL_JSON_CJSON_H

#include <cstddef>

namespace _tamsu_vi {

// Item types.
enum {
    cJSON_False = 0,
    cJSON_True = 1,
    cJSON_NULL = 2,
    cJSON_Number = 3,
    cJSON_String = 4,
    cJSON_Array = 5,
    cJSON_Object = 6,
};

// One item of a tree. A new node is zero-filled. Deleting a node deletes its
// subtree, its text and its name, and the siblings that follow it.
struct cJSON {
    double valuedouble;  // value of a number item
    cJSON* next;         // next item of the same array or object
    cJSON* prev;         // previous item
    cJSON* child;        // first item of an array or object
    int type;            // one of the item types above
    char* valuestring;   // text of a string item, owned
    int valueint;        // the number truncated toward zero (1 for a parsed "true")
    char* string;        // member name inside an object, owned
};

static_assert(offsetof(cJSON, valuedouble) == 0 && offsetof(cJSON, next) == 8, "the number leads the node");
static_assert(sizeof(void*) != 4 || (offsetof(cJSON, prev) == 12 && offsetof(cJSON, child) == 16 &&
                                     offsetof(cJSON, type) == 20 && offsetof(cJSON, valuestring) == 24 &&
                                     offsetof(cJSON, valueint) == 28 && offsetof(cJSON, string) == 32),
              "node layout on 32-bit targets");

// The allocation hooks, in this order: allocate, reallocate, release.
struct cJSON_Hooks {
    void* (*malloc_fn)(unsigned long size, const char* file, int line);
    void* (*realloc_fn)(void* block, unsigned long size);
    void (*free_fn)(void* block);
};

// A null record restores the CVMem defaults; otherwise each non-null member
// replaces its hook and each null member restores that hook's default. Not
// to be called while another thread uses the module.
void cJSON_InitHooks(cJSON_Hooks* hooks);

// Parses one value (leading white space skipped, text after it ignored).
// Returns the root, or null when the text is not valid JSON; the caller
// deletes the root with cJSON_Delete.
cJSON* cJSON_Parse(const char* text);

// 1 when the last cJSON_Parse of the calling thread answered null because
// memory ran out (the text may well be valid), 0 when it answered a root or
// the text is not JSON. Lets a caller keep what a failed allocation would
// otherwise have it throw away as damaged.
int cJSON_ParseFailedForMemory();

// Returns the item as newly allocated formatted text, or null; the caller
// releases it with the release hook (CVMem::Deallocate by default).
char* cJSON_Print(cJSON* item);

// Deletes the item, its subtree and the siblings after it.
void cJSON_Delete(cJSON* item);

// Number of children of an array or object.
int cJSON_GetArraySize(cJSON* array);
// Child at index (from 0); null when the index is negative or past the end.
cJSON* cJSON_GetArrayItem(cJSON* array, int index);
// First child whose name equals name ignoring ASCII case; null when none.
cJSON* cJSON_GetObjectItem(cJSON* object, const char* name);

// Appends item after the last child.
void cJSON_AddItemToArray(cJSON* array, cJSON* item);
// Gives item a copy of name (releasing its old name) and appends it.
void cJSON_AddItemToObject(cJSON* object, const char* name, cJSON* item);

// New items; null when memory runs out.
cJSON* cJSON_CreateNull();
cJSON* cJSON_CreateTrue();
cJSON* cJSON_CreateFalse();
cJSON* cJSON_CreateArray();
cJSON* cJSON_CreateObject();
cJSON* cJSON_CreateNumber(double value);
cJSON* cJSON_CreateString(const char* text);
// Arrays of number or string items in the given order; a count of 0 or less
// gives an empty array.
cJSON* cJSON_CreateIntArray(const int* values, int count);
cJSON* cJSON_CreateFloatArray(const float* values, int count);
cJSON* cJSON_CreateDoubleArray(const double* values, int count);
cJSON* cJSON_CreateStringArray(const char** texts, int count);

// 1 for the quote character and the letters b, f, n, r and t, else 0.
int IsEscapedQuotes(char c);

}  // namespace _tamsu_vi

#endif  // VI_COM_UTIL_JSON_CJSON_H
