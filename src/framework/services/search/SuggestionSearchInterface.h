// The suggestion sub-search as the search front drives it: completions of
// what the user is typing (result type 506) from the suggestion service.
// Made by IVSuggestionSearchFactory through the registry (class id
// "tamsu_map_suggestionsearch_0", interface id
// "tamsu_map_suggestionsearch_control").
#ifndef FRAMEWORK_SERVICES_SEARCH_SUGGESTIONSEARCHINTERFACE_H
#define FRAMEWORK_SERVICES_SEARCH_SUGGESTIONSEARCHINTERFACE_H

#include "com/http/VHttpClient.h"
#include "com/util/VBundle.h"
#include "com/util/json/cJSON.h"
#include "core/VDataStorageInterface.h"
#include "core/VInterface.h"

namespace _tamsu_framework {

extern const char kSuggestionSearchClsid[];  // "tamsu_map_suggestionsearch_0"
extern const char kSuggestionSearchIid[];    // "tamsu_map_suggestionsearch_control"

class CSuggestionSearchInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOTIMPL; }
    // Takes the main client; 1.
    virtual int Init(_tamsu_vi::CVHttpClient* /*main*/) { return 0; }
    // Forgets the client and empties the working bundle; 1.
    virtual int UnInit() { return 0; }
    // A copy of the result, taken now: later answers and clears leave it
    // alone until the next call.
    virtual _tamsu_vi::CVBundle* GetSearchResult() { return nullptr; }
    virtual void ClearSearchResult() {}
    virtual void CancelRequest() {}
    // Fills the result from json and posts message 2000; 1 on success.
    virtual int ProcAppSearchResData(int& /*type*/, _tamsu_vi::cJSON* /*json*/, int& /*code*/) { return 0; }
    // 1 when sent; 0 without a keyword or a client.
    virtual int SuggestionSearch(unsigned long& /*counter*/, _tamsu_vi::CVBundle& /*request*/) { return 0; }
    virtual int GetRequsetUrl(CVString& /*out*/) { return 0; }
    virtual int SetDataStorage(IVDataStorageInterface* /*store*/) { return 0; }

protected:
    ~CSuggestionSearchInterface() = default;
};

class IVSuggestionSearchFactory {
public:
    // The component pattern's factory (services/VComponent.h).
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_SUGGESTIONSEARCHINTERFACE_H
