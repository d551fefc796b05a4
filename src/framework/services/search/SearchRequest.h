// The last steps every sub-search of the search front takes: sending a GET
// with the next request id of its client, and telling the application the
// outcome of an answer through message 2000.
#ifndef FRAMEWORK_SERVICES_SEARCH_SEARCHREQUEST_H
#define FRAMEWORK_SERVICES_SEARCH_SEARCHREQUEST_H

#include "com/http/VHttpClient.h"
#include "vos/VMsg.h"
#include "vos/VString.h"

namespace _tamsu_framework {

// The message of search results: (2000, type, 0) or (2000, 0, code).
const unsigned kSearchResultMessage = 2000;

// Cancels what client runs, takes the next request id and sends the GET;
// the client's answer.
inline int SendSearchGet(_tamsu_vi::CVHttpClient* client, _tamsu_vi::CVString& url, unsigned long& counter) {
    client->CancelRequest();
    ++counter;
    return client->RequestGet(url, counter, 1);
}

// (2000, type, 0) when parsed is 1, else (2000, 0, 3); code becomes 0 or 3.
// Answers parsed.
inline int PostParseResult(int type, int parsed, int& code) {
    code = parsed == 1 ? 0 : 3;
    if (parsed == 1) {
        _tamsu_vi::CVMsg::PostMessage(kSearchResultMessage, static_cast<unsigned>(type), 0);
    } else {
        _tamsu_vi::CVMsg::PostMessage(kSearchResultMessage, 0, code);
    }
    return parsed;
}

// (2000, 0, code) for an answer of a type the sub-search does not handle.
inline int PostSearchFailure(int failure, int& code) {
    code = failure;
    _tamsu_vi::CVMsg::PostMessage(kSearchResultMessage, 0, failure);
    return 0;
}

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_SEARCH_SEARCHREQUEST_H
