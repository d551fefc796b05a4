// The body of one server answer as the online-service clients collect it:
// pieces appended as they arrive, then taken whole as 8-bit text of code
// page 0 for the JSON reader. Not locked: its owner guards it.
#ifndef FRAMEWORK_SERVICES_COMMON_ANSWERBUFFER_H
#define FRAMEWORK_SERVICES_COMMON_ANSWERBUFFER_H

#include "vos/VString.h"

namespace _tamsu_vi {
struct cJSON;
}

namespace _tamsu_framework {

// out := the number member name of an object json (answers 1); otherwise
// out := 0 (answers 0).
int GetJsonNumber(_tamsu_vi::cJSON* json, const char* name, int& out);

// Whether s was made from the non-empty text: a string that could not be
// allocated comes out empty.
inline bool StringMade(const _tamsu_vi::CVString& s, const char* text) {
    return !s.IsEmpty() || text == nullptr || text[0] == '\0';
}

class CAnswerBuffer {
public:
    CAnswerBuffer() = default;
    ~CAnswerBuffer() { Free(); }
    CAnswerBuffer(const CAnswerBuffer&) = delete;
    CAnswerBuffer& operator=(const CAnswerBuffer&) = delete;

    // Appends len bytes (nothing for null or len <= 0); false, with the
    // buffer freed, when memory runs out or the length would overflow.
    bool Append(const void* data, long len);
    void Free();
    int Length() const { return m_nLen; }
    const char* Data() const { return m_pData; }
    // The bytes read as UTF-8 and converted to code page 0, in a counted
    // block the caller frees with VFreeCountedBlock; the buffer is freed.
    // Null when empty or the conversion fails.
    char* TakeText();

private:
    char* m_pData = nullptr;
    int m_nLen = 0;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_COMMON_ANSWERBUFFER_H
