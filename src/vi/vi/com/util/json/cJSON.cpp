// JSON parsing and printing over 8-bit code-page-0 text.
//
// The parser is a recursive descent over a NUL-terminated text; it never
// reads past the terminator, and it refuses nesting deeper than
// kMaxNestingDepth so that hostile input cannot exhaust the stack. The
// printer writes into one growing buffer through the reallocate hook.
#include "com/util/json/cJSON.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// Deepest nesting of arrays and objects that the parser accepts. Server
// answers nest a few levels; anything near this is hostile or broken.
const int kMaxNestingDepth = 512;

// Largest exponent magnitude that still changes a double; longer exponents
// are held at it so the accumulation cannot overflow.
const int64_t kExponentCap = 100000;

void* DefaultAllocate(unsigned long size, const char* file, int line) { return CVMem::Allocate(size, file, line); }
void* DefaultReallocate(void* block, unsigned long size) { return CVMem::Reallocate(block, size); }
void DefaultRelease(void* block) { CVMem::Deallocate(block); }

cJSON_Hooks g_hooks = {DefaultAllocate, DefaultReallocate, DefaultRelease};

// Set when an allocation of this thread fails; a parse clears it first, so
// afterwards it tells a failure for memory from text that is not JSON.
thread_local bool t_allocationFailed = false;
thread_local bool t_parseOutOfMemory = false;

inline void* Allocate(size_t size) {
    void* block = g_hooks.malloc_fn(static_cast<unsigned long>(size), __FILE__, __LINE__);
    if (block == nullptr) t_allocationFailed = true;
    return block;
}
inline void Release(void* block) { g_hooks.free_fn(block); }

// The double truncated toward zero, held inside the int range (NaN gives 0),
// as the target's conversion instruction does.
int TruncateToInt(double d) {
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(d);
}

cJSON* NewItem() {
    cJSON* node = static_cast<cJSON*>(Allocate(sizeof(cJSON)));
    if (node != nullptr) std::memset(node, 0, sizeof(cJSON));
    return node;
}

char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    size_t len = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Allocate(len));
    if (copy != nullptr) std::memcpy(copy, text, len);
    return copy;
}

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every byte from 1 to 32 is white space; the terminator stops the skip.
inline const char* Skip(const char* p) {
    while (p != nullptr && *p != 0 && static_cast<unsigned char>(*p) <= 32) ++p;
    return p;
}

// ---------------------------------------------------------------- parsing

const char* ParseValue(cJSON* item, const char* p, int depth);

// Reads the four characters after "\u" at p (p points at the backslash).
// Answers the code, or -1 when the escape runs into the terminator or
// starts with no hexadecimal digit. Like "%4x", the digits end at the first
// other character, but the whole six-byte escape is consumed.
long ReadUnicodeEscape(const unsigned char* p) {
    for (int k = 2; k < 6; ++k)
        if (p[k] == 0) return -1;
    long code = 0;
    int digits = 0;
    for (int k = 2; k < 6; ++k) {
        int v = HexValue(p[k]);
        if (v < 0) break;
        code = code * 16 + v;
        ++digits;
    }
    return digits == 0 ? -1 : code;
}

inline int Utf8Length(long code) { return code < 0x80 ? 1 : (code < 0x800 ? 2 : 3); }

// Walks a string body from the byte after the opening quote to the closing
// quote, in the one way both passes agree on. With out null it only counts;
// otherwise it writes the decoded bytes. Answers the position of the closing
// quote, or null for an unterminated string or a bad "\u" escape.
const unsigned char* WalkString(const unsigned char* p, char* out, size_t* count) {
    size_t n = 0;
    for (;;) {
        // A run of plain bytes is counted or copied at once.
        const unsigned char* run = p;
        while (*p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
        if (p != run) {
            size_t len = static_cast<size_t>(p - run);
            if (out != nullptr) std::memcpy(out + n, run, len);
            n += len;
        }
        unsigned char c = *p;
        if (c == '"') break;
        if (c == 0) return nullptr;
        if (c & 0x80) {
            // One double-byte character, copied as a pair.
            if (p[1] == 0) return nullptr;
            if (out != nullptr) {
                out[n] = static_cast<char>(c);
                out[n + 1] = static_cast<char>(p[1]);
            }
            n += 2;
            p += 2;
        } else if (c == '\\') {
            unsigned char e = p[1];
            if (e == 0) return nullptr;
            if (e == 'u') {
                long code = ReadUnicodeEscape(p);
                if (code < 0) return nullptr;
                int len = Utf8Length(code);
                if (out != nullptr) {
                    char* o = out + n;
                    if (len == 1) {
                        o[0] = static_cast<char>(code);
                    } else if (len == 2) {
                        o[0] = static_cast<char>(0xC0 | (code >> 6));
                        o[1] = static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        o[0] = static_cast<char>(0xE0 | (code >> 12));
                        o[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        o[2] = static_cast<char>(0x80 | (code & 0x3F));
                    }
                }
                n += static_cast<size_t>(len);
                p += 6;
            } else {
                if (out != nullptr) {
                    char v;
                    switch (e) {
                        case 'b':
                            v = '\b';
                            break;
                        case 'f':
                            v = '\f';
                            break;
                        case 'n':
                            v = '\n';
                            break;
                        case 'r':
                            v = '\r';
                            break;
                        case 't':
                            v = '\t';
                            break;
                        default:
                            v = static_cast<char>(e);
                            break;
                    }
                    out[n] = v;
                }
                n += 1;
                p += 2;
            }
        } else {
            if (out != nullptr) out[n] = static_cast<char>(c);
            n += 1;
            p += 1;
        }
    }
    if (count != nullptr) *count = n;
    return p;
}

const char* ParseString(cJSON* item, const char* text) {
    if (*text != '"') return nullptr;
    const unsigned char* body = reinterpret_cast<const unsigned char*>(text) + 1;
    size_t len = 0;
    if (WalkString(body, nullptr, &len) == nullptr) return nullptr;
    char* out = static_cast<char*>(Allocate(len + 1));
    if (out == nullptr) return nullptr;
    const unsigned char* end = WalkString(body, out, nullptr);
    out[len] = 0;
    item->valuestring = out;
    item->type = cJSON_String;
    return reinterpret_cast<const char*>(end) + 1;
}

// 10^n. The powers up to 10^22 are exact doubles and their reciprocals the
// nearest doubles, as pow answers them; the table spares the call for the
// exponents that numbers of answers have.
double PowerOfTen(int64_t n) {
    static const double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    static const double kInverse[23] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                        1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                        1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
    if (n >= 0 && n <= 22) return kPowers[n];
    if (n < 0 && n >= -22) return kInverse[-n];
    return std::pow(10.0, static_cast<double>(n));
}

const char* ParseNumber(cJSON* item, const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    double value = 0;
    double sign = 1;
    int64_t scale = 0;
    int64_t exponent = 0;
    int exponentSign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    }
    if (*p == '0') ++p;
    if (*p >= '1' && *p <= '9') {
        while (IsDigit(*p)) value = value * 10.0 + (*p++ - '0');
    }
    if (*p == '.' && IsDigit(p[1])) {
        ++p;
        while (IsDigit(*p)) {
            value = value * 10.0 + (*p++ - '0');
            --scale;
        }
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+') {
            ++p;
        } else if (*p == '-') {
            exponentSign = -1;
            ++p;
        }
        while (IsDigit(*p)) {
            exponent = exponent * 10 + (*p++ - '0');
            if (exponent > kExponentCap) exponent = kExponentCap;
        }
    }
    double number = sign * value * PowerOfTen(scale + exponentSign * exponent);
    item->valuedouble = number;
    item->valueint = TruncateToInt(number);
    item->type = cJSON_Number;
    return reinterpret_cast<const char*>(p);
}

// The comma-separated children of the array or object that opens at p and
// ends with close, each read by parseOne(child, at) from where it starts;
// they hang from item in order.
template <class ParseOne>
const char* ParseChildren(cJSON* item, const char* p, char close, ParseOne parseOne) {
    p = Skip(p + 1);
    if (*p == close) return p + 1;
    cJSON* child = NewItem();
    if (child == nullptr) return nullptr;
    item->child = child;
    p = parseOne(child, p);
    if (p == nullptr) return nullptr;
    while (*p == ',') {
        cJSON* next = NewItem();
        if (next == nullptr) return nullptr;
        child->next = next;
        next->prev = child;
        child = next;
        p = parseOne(child, p + 1);
        if (p == nullptr) return nullptr;
    }
    if (*p == close) return p + 1;
    return nullptr;
}

const char* ParseArray(cJSON* item, const char* p, int depth) {
    item->type = cJSON_Array;
    return ParseChildren(
        item, p, ']', [depth](cJSON* child, const char* at) { return Skip(ParseValue(child, Skip(at), depth + 1)); });
}

// One "name": value member into child.
const char* ParseMember(cJSON* child, const char* p, int depth) {
    p = Skip(ParseString(child, Skip(p)));
    if (p == nullptr) return nullptr;
    child->string = child->valuestring;
    child->valuestring = nullptr;
    if (*p != ':') return nullptr;
    return Skip(ParseValue(child, Skip(p + 1), depth + 1));
}

const char* ParseObject(cJSON* item, const char* p, int depth) {
    item->type = cJSON_Object;
    return ParseChildren(item, p, '}', [depth](cJSON* child, const char* at) { return ParseMember(child, at, depth); });
}

const char* ParseValue(cJSON* item, const char* p, int depth) {
    if (p == nullptr) return nullptr;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == 'n' && std::strncmp(p, "null", 4) == 0) {
        item->type = cJSON_NULL;
        return p + 4;
    }
    if (c == 'f' && std::strncmp(p, "false", 5) == 0) {
        item->type = cJSON_False;
        return p + 5;
    }
    if (c == 't' && std::strncmp(p, "true", 4) == 0) {
        item->type = cJSON_True;
        item->valueint = 1;
        return p + 4;
    }
    if (c == '"') return ParseString(item, p);
    if (c == '-' || IsDigit(c)) return ParseNumber(item, p);
    if (depth >= kMaxNestingDepth) return nullptr;
    if (c == '[') return ParseArray(item, p, depth);
    if (c == '{') return ParseObject(item, p, depth);
    return nullptr;
}

// ---------------------------------------------------------------- printing

// Output text grown through the reallocate hook; a failed growth marks the
// whole print as failed.
struct PrintBuffer {
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool failed = false;

    // Room for n more bytes; null after a failure.
    char* Reserve(size_t n) {
        if (failed) return nullptr;
        if (length + n + 1 > capacity) {
            size_t wanted = capacity < 256 ? 256 : capacity;
            while (wanted < length + n + 1) wanted *= 2;
            char* grown = static_cast<char*>(g_hooks.realloc_fn(data, static_cast<unsigned long>(wanted)));
            if (grown == nullptr) {
                failed = true;
                return nullptr;
            }
            data = grown;
            capacity = wanted;
        }
        return data + length;
    }
    void Append(const char* s, size_t n) {
        char* dst = Reserve(n);
        if (dst == nullptr) return;
        std::memcpy(dst, s, n);
        length += n;
    }
    void Append(char c) {
        char* dst = Reserve(1);
        if (dst == nullptr) return;
        *dst = c;
        length += 1;
    }
    void Tabs(int n) {
        char* dst = Reserve(static_cast<size_t>(n));
        if (dst == nullptr) return;
        std::memset(dst, '\t', static_cast<size_t>(n));
        length += static_cast<size_t>(n);
    }
};

// "%f" of a value of at most 1e9 written by hand: the integer part and the
// fraction rounded to six places. When the fraction lies so near a rounding
// boundary that the product could round either way, answers -1 and the C
// library decides.
int FormatFixed(double d, char* text) {
    double a = std::fabs(d);
    double whole = std::floor(a);
    double scaled = (a - whole) * 1e6;  // the subtraction is exact
    double micros = std::floor(scaled);
    double rest = scaled - micros;
    if (std::fabs(rest - 0.5) < 1e-6) return -1;
    uint32_t frac = static_cast<uint32_t>(micros) + (rest > 0.5 ? 1u : 0u);
    uint32_t ip = static_cast<uint32_t>(whole);
    if (frac >= 1000000u) {
        frac -= 1000000u;
        ++ip;
    }
    int n = 0;
    if (d < 0) text[n++] = '-';
    char digits[12];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + ip % 10);
        ip /= 10;
    } while (ip != 0);
    while (k > 0) text[n++] = digits[--k];
    text[n++] = '.';
    for (int i = 5; i >= 0; --i) {
        text[n + i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    return n + 6;
}

void PrintNumber(const cJSON* item, PrintBuffer& out) {
    char text[64];
    double d = item->valuedouble;
    // A number beyond the double range (a parsed "1e999") has no JSON form;
    // it is written as null, as JavaScript writes it.
    if (!std::isfinite(d)) {
        out.Append("null", 4);
        return;
    }
    int n;
    if (std::fabs(static_cast<double>(item->valueint) - d) <= 2.220446049250313e-16) {
        // "%d" written by hand: integers are most of what answers hold.
        char digits[12];
        int k = 0;
        uint32_t v =
            item->valueint < 0 ? 0u - static_cast<uint32_t>(item->valueint) : static_cast<uint32_t>(item->valueint);
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        n = 0;
        if (item->valueint < 0) text[n++] = '-';
        while (k > 0) text[n++] = digits[--k];
    } else if (std::fabs(d) < 1.0e-6 || std::fabs(d) > 1.0e9) {
        n = std::snprintf(text, sizeof text, "%e", d);
    } else {
        n = FormatFixed(d, text);
        if (n < 0) n = std::snprintf(text, sizeof text, "%f", d);
    }
    if (n < 0) {
        out.failed = true;
        return;
    }
    size_t len = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    out.Append(text, len);
}

// Quotes the text. A double-byte character is copied as the pair the parser
// reads, so its second byte is never escaped; quotes and backslashes are
// escaped, and so are control bytes, which JSON readers outside the engine
// refuse raw. A lead byte with nothing after it cannot be read back as it
// stands and is written as "?".
void PrintString(const char* text, PrintBuffer& out) {
    out.Append('"');
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*p != 0 && !out.failed) {
        // Copy the run of bytes that need no escape at once.
        const unsigned char* run = p;
        while (*p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
        if (p != run) out.Append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        unsigned char c = *p;
        if (c == 0) break;
        if (c & 0x80) {
            if (p[1] != 0) {
                out.Append(reinterpret_cast<const char*>(p), 2);
                p += 2;
            } else {
                out.Append('?');
                p += 1;
            }
        } else if (c == '"' || c == '\\') {
            char esc[2] = {'\\', static_cast<char>(c)};
            out.Append(esc, 2);
            p += 1;
        } else if (c < 0x20) {
            char esc[8];
            size_t len = 2;
            esc[0] = '\\';
            switch (c) {
                case '\b':
                    esc[1] = 'b';
                    break;
                case '\f':
                    esc[1] = 'f';
                    break;
                case '\n':
                    esc[1] = 'n';
                    break;
                case '\r':
                    esc[1] = 'r';
                    break;
                case '\t':
                    esc[1] = 't';
                    break;
                default:
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    len = 6;
                    break;
            }
            out.Append(esc, len);
            p += 1;
        }
    }
    out.Append('"');
}

bool PrintValue(const cJSON* item, int depth, PrintBuffer& out);

bool PrintArray(const cJSON* item, int depth, PrintBuffer& out) {
    out.Append('[');
    for (const cJSON* child = item->child; child != nullptr; child = child->next) {
        if (!PrintValue(child, depth + 1, out)) return false;
        if (child->next != nullptr) out.Append(", ", 2);
    }
    out.Append(']');
    return !out.failed;
}

bool PrintObject(const cJSON* item, int depth, PrintBuffer& out) {
    out.Append("{\n", 2);
    for (const cJSON* child = item->child; child != nullptr; child = child->next) {
        out.Tabs(depth + 1);
        PrintString(child->string, out);
        out.Append(":\t", 2);
        if (!PrintValue(child, depth + 1, out)) return false;
        if (child->next != nullptr) out.Append(',');
        out.Append('\n');
    }
    out.Tabs(depth);
    out.Append('}');
    return !out.failed;
}

bool PrintValue(const cJSON* item, int depth, PrintBuffer& out) {
    switch (item->type) {
        case cJSON_False:
            out.Append("false", 5);
            break;
        case cJSON_True:
            out.Append("true", 4);
            break;
        case cJSON_NULL:
            out.Append("null", 4);
            break;
        case cJSON_Number:
            PrintNumber(item, out);
            break;
        case cJSON_String:
            PrintString(item->valuestring, out);
            break;
        case cJSON_Array:
            return PrintArray(item, depth, out);
        case cJSON_Object:
            return PrintObject(item, depth, out);
        default:
            return false;
    }
    return !out.failed;
}

void AppendChild(cJSON* parent, cJSON* item) {
    cJSON* c = parent->child;
    if (c == nullptr) {
        parent->child = item;
        return;
    }
    while (c->next != nullptr) c = c->next;
    c->next = item;
    item->prev = c;
}

cJSON* CreateOfType(int type) {
    cJSON* item = NewItem();
    if (item != nullptr) item->type = type;
    return item;
}

// An array of count items made by make(i), linked in order; null (and
// nothing left behind) when memory runs out.
template <typename MakeItem>
cJSON* CreateArrayOf(int count, MakeItem make) {
    cJSON* array = cJSON_CreateArray();
    if (array == nullptr) return nullptr;
    cJSON* last = nullptr;
    for (int i = 0; i < count; ++i) {
        cJSON* item = make(i);
        if (item == nullptr) {
            cJSON_Delete(array);
            return nullptr;
        }
        if (last == nullptr) {
            array->child = item;
        } else {
            last->next = item;
            item->prev = last;
        }
        last = item;
    }
    return array;
}

}  // namespace

void cJSON_InitHooks(cJSON_Hooks* hooks) {
    g_hooks.malloc_fn = (hooks != nullptr && hooks->malloc_fn != nullptr) ? hooks->malloc_fn : DefaultAllocate;
    g_hooks.realloc_fn = (hooks != nullptr && hooks->realloc_fn != nullptr) ? hooks->realloc_fn : DefaultReallocate;
    g_hooks.free_fn = (hooks != nullptr && hooks->free_fn != nullptr) ? hooks->free_fn : DefaultRelease;
}

cJSON* cJSON_Parse(const char* text) {
    t_parseOutOfMemory = false;
    if (text == nullptr) return nullptr;
    t_allocationFailed = false;
    cJSON* root = NewItem();
    if (root != nullptr && ParseValue(root, Skip(text), 0) == nullptr) {
        cJSON_Delete(root);
        root = nullptr;
    }
    t_parseOutOfMemory = root == nullptr && t_allocationFailed;
    return root;
}

int cJSON_ParseFailedForMemory() { return t_parseOutOfMemory ? 1 : 0; }

char* cJSON_Print(cJSON* item) {
    if (item == nullptr) return nullptr;
    PrintBuffer out;
    if (!PrintValue(item, 0, out) || out.failed || out.Reserve(0) == nullptr) {
        if (out.data != nullptr) g_hooks.free_fn(out.data);
        return nullptr;
    }
    out.data[out.length] = 0;
    return out.data;
}

void cJSON_Delete(cJSON* item) {
    while (item != nullptr) {
        cJSON* next = item->next;
        if (item->child != nullptr) cJSON_Delete(item->child);
        if (item->valuestring != nullptr) Release(item->valuestring);
        if (item->string != nullptr) Release(item->string);
        Release(item);
        item = next;
    }
}

int cJSON_GetArraySize(cJSON* array) {
    if (array == nullptr) return 0;
    int n = 0;
    for (cJSON* c = array->child; c != nullptr; c = c->next) ++n;
    return n;
}

cJSON* cJSON_GetArrayItem(cJSON* array, int index) {
    if (array == nullptr || index < 0) return nullptr;
    cJSON* c = array->child;
    while (c != nullptr && index > 0) {
        c = c->next;
        --index;
    }
    return c;
}

cJSON* cJSON_GetObjectItem(cJSON* object, const char* name) {
    if (object == nullptr || name == nullptr) return nullptr;
    for (cJSON* c = object->child; c != nullptr; c = c->next) {
        if (c->string == nullptr) continue;
        const unsigned char* a = reinterpret_cast<const unsigned char*>(c->string);
        const unsigned char* b = reinterpret_cast<const unsigned char*>(name);
        for (;;) {
            unsigned char x = *a, y = *b;
            if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
            if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
            if (x != y) break;
            if (x == 0) return c;
            ++a;
            ++b;
        }
    }
    return nullptr;
}

void cJSON_AddItemToArray(cJSON* array, cJSON* item) {
    if (array == nullptr || item == nullptr) return;
    AppendChild(array, item);
}

void cJSON_AddItemToObject(cJSON* object, const char* name, cJSON* item) {
    if (object == nullptr || item == nullptr) return;
    if (item->string != nullptr) Release(item->string);
    item->string = CopyText(name);
    AppendChild(object, item);
}

cJSON* cJSON_CreateNull() { return CreateOfType(cJSON_NULL); }
cJSON* cJSON_CreateTrue() { return CreateOfType(cJSON_True); }
cJSON* cJSON_CreateFalse() { return CreateOfType(cJSON_False); }
cJSON* cJSON_CreateArray() { return CreateOfType(cJSON_Array); }
cJSON* cJSON_CreateObject() { return CreateOfType(cJSON_Object); }

cJSON* cJSON_CreateNumber(double value) {
    cJSON* item = CreateOfType(cJSON_Number);
    if (item != nullptr) {
        item->valuedouble = value;
        item->valueint = TruncateToInt(value);
    }
    return item;
}

cJSON* cJSON_CreateString(const char* text) {
    cJSON* item = CreateOfType(cJSON_String);
    if (item == nullptr) return nullptr;
    item->valuestring = CopyText(text != nullptr ? text : "");
    if (item->valuestring == nullptr) {
        Release(item);
        return nullptr;
    }
    return item;
}

cJSON* cJSON_CreateIntArray(const int* values, int count) {
    if (values == nullptr) count = 0;
    return CreateArrayOf(count, [values](int i) { return cJSON_CreateNumber(values[i]); });
}

cJSON* cJSON_CreateFloatArray(const float* values, int count) {
    if (values == nullptr) count = 0;
    return CreateArrayOf(count, [values](int i) { return cJSON_CreateNumber(values[i]); });
}

cJSON* cJSON_CreateDoubleArray(const double* values, int count) {
    if (values == nullptr) count = 0;
    return CreateArrayOf(count, [values](int i) { return cJSON_CreateNumber(values[i]); });
}

cJSON* cJSON_CreateStringArray(const char** texts, int count) {
    if (texts == nullptr) count = 0;
    return CreateArrayOf(count, [texts](int i) { return cJSON_CreateString(texts[i]); });
}

int IsEscapedQuotes(char c) {
    switch (c) {
        case '"':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return 1;
        default:
            return 0;
    }
}

}  // namespace _tamsu_vi
