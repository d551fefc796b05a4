// The answer store's part in a search request: before a sub-search sends a
// request it looks the URL, without its "ctm" time field, up in the store of
// recent answers that the search front hands it.
#ifndef FRAMEWORK_SERVICES_SEARCH_SEARCHSTORE_H
#define FRAMEWORK_SERVICES_SEARCH_SEARCHSTORE_H

#include "com/util/json/cJSON.h"
#include "core/VDataStorageInterface.h"
#include "vos/VString.h"

namespace _tamsu_framework {

// What a stored answer is handed to: the sub-search's ProcAppSearchResData.
typedef void (*StoredAnswerProc)(void* owner, int type, _tamsu_vi::cJSON* json);

// -1 when store is null or holds nothing under url's key (send the request);
// 1 when the stored text parses and carries a result type (it was handed to
// proc); 0 for a stored text that does not parse or has no type. Nothing is
// sent in the last two cases.
int AnswerFromStore(IVDataStorageInterface* store, const CVString& url, StoredAnswerProc proc, void* owner);

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_SEARCHSTORE_H
