// Stored answers of the search family.
#include "services/search/SearchStore.h"

#include <cstring>

#include "services/search/JsonObjParser.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

// The key is the URL without its "ctm" time field, so the same query asked at different moments
// finds the same stored answer.
int AnswerFromStore(IVDataStorageInterface* store, const CVString& url, StoredAnswerProc proc, void* owner) {
    if (store == nullptr) return -1;
    CVString key(url);
    CJsonObjParser::RemoveCTMFromURL(key);
    char* stored = nullptr;
    int length = 0;
    // The key must exist and its bytes must be read; if either fails the answer is -1, so the
    // caller sends the request.
    if (!store->IsExist(key) || !store->GetKey(key, stored, length)) return -1;
    int answered = 0;
    // The stored bytes carry no terminator; the parser needs one.
    char* text =
        length > 0
            ? static_cast<char*>(_tamsu_vi::CVMem::Allocate(static_cast<unsigned long>(length) + 1, __FILE__, __LINE__))
            : nullptr;
    // A stored length of zero gives no buffer, so the answer stays 0 and only the stored bytes are
    // released.
    if (text != nullptr) {
        std::memcpy(text, stored, static_cast<size_t>(length));
        text[length] = '\0';
        _tamsu_vi::cJSON* json = _tamsu_vi::cJSON_Parse(text);
        EN_APP_RESULT_TYPE type{};
        if (json != nullptr && CJsonObjParser::GetResultType(json, type)) {
            proc(owner, type, json);
            answered = 1;
        }
        // The tree is freed once proc returns, so proc must not keep json.
        _tamsu_vi::cJSON_Delete(json);
        _tamsu_vi::CVMem::Deallocate(text);
    }
    // stored is released on every path that got past the read.
    _tamsu_vi::CVMem::Deallocate(stored);
    return answered;
}

}  // namespace _tamsu_framework
