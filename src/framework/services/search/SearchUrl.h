// What every URL builder of the search family shares: the search server's
// address (the server address table's endpoint "search") in front, the
// memory cache's phone-information suffix behind, and the parts of a query
// that several forms write the same way.
#ifndef FRAMEWORK_SERVICES_SEARCH_SEARCHURL_H
#define FRAMEWORK_SERVICES_SEARCH_SEARCHURL_H

#include "com/util/VBundle.h"
#include "core/VCommonMemCacheInterface.h"
#include "vos/VString.h"

namespace _tamsu_framework {

class CSearchUrl {
public:
    CSearchUrl() = default;
    // Releases the memory cache.
    ~CSearchUrl();
    CSearchUrl(const CSearchUrl&) = delete;
    CSearchUrl& operator=(const CSearchUrl&) = delete;

    // Takes a reference to the memory cache through the registry; 1, or 0
    // when the cache cannot be had (URLs then carry no phone information).
    int Init();

protected:
    // url becomes the search server's address, query and the phone
    // information ("&ctm=" and the time last).
    void Finish(CVString& url, const CVString& query);
    // url becomes the named endpoint's address, query and the phone
    // information in the given form (GetPhoneInfoUrl's last argument).
    void Finish(CVString& url, const char* endpoint, const CVString& query, int shortForm);
    // The phone information alone ("&ctm=" and the time last; empty without
    // the memory cache).
    void PhoneInfo(CVString& out, int shortForm);
    // "&" key "=" value for every string key of extra (null: nothing), in
    // key order, the value URL-encoded when encode is set.
    static void AppendParams(CVString& query, const _tamsu_vi::CVBundle* extra, bool encode);
    // The map-bound fragment of "mapbound" when the request has one.
    static void AppendMapBound(CVString& query, const _tamsu_vi::CVBundle& request);

private:
    IVCommonMemCacheInterface* m_pMemCache = nullptr;  // one reference, or null
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_SEARCHURL_H
