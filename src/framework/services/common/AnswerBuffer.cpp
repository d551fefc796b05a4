/*
 * Collects an answer body by reallocating to the exact size for each piece, then hands it out
 * converted from UTF-8. GetJsonNumber reads one integer member of a parsed cJSON object.
 */
#include "services/common/AnswerBuffer.h"

#include <cstring>

#include "com/util/json/cJSON.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

int GetJsonNumber(_tamsu_vi::cJSON* json, const char* name, int& out) {
    // out is zeroed first, so every refusal also leaves 0.
    out = 0;
    if (json == nullptr || json->type != _tamsu_vi::cJSON_Object) return 0;
    _tamsu_vi::cJSON* item = _tamsu_vi::cJSON_GetObjectItem(json, name);
    if (item == nullptr || item->type != _tamsu_vi::cJSON_Number) return 0;
    out = item->valueint;
    return 1;
}

bool CAnswerBuffer::Append(const void* data, long len) {
    if (data == nullptr || len <= 0) return true;
    // The test is written as a subtraction so the sum cannot overflow. With m_nLen at 0x7FFFFF00,
    // a len of 0x100 exceeds the 0xFF that is left, and the whole buffer is dropped.
    if (len > 0x7FFFFFFF - m_nLen) {
        Free();
        return false;
    }
    char* grown = static_cast<char*>(_tamsu_vi::CVMem::Reallocate(m_pData, static_cast<unsigned long>(m_nLen + len)));
    if (grown == nullptr) {
        Free();
        return false;
    }
    std::memcpy(grown + m_nLen, data, static_cast<size_t>(len));
    m_pData = grown;
    m_nLen += static_cast<int>(len);
    return true;
}

void CAnswerBuffer::Free() {
    _tamsu_vi::CVMem::Deallocate(m_pData);
    m_pData = nullptr;
    m_nLen = 0;
}

char* CAnswerBuffer::TakeText() {
    char* text = nullptr;
    if (m_pData != nullptr && m_nLen > 0) {
        unsigned n = 0;
        text = _tamsu_vi::CVCMMap::Utf8ToAnsic(m_pData, static_cast<unsigned>(m_nLen), n);
    }
    Free();
    return text;
}

}  // namespace _tamsu_framework
