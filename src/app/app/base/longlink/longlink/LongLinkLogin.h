// The long link's login text and login answer.
//
// The engine sends, in its login frame, a JSON object with the device id
// ("cuid"), the application number ("app"), six digits of the tick count
// ("skey") and an encoding of them that the server can check ("ckey"), and
// reads the server's JSON answer. No state; called on the link thread.
#ifndef APP_BASE_LONGLINK_LONGLINKLOGIN_H
#define APP_BASE_LONGLINK_LONGLINKLOGIN_H

#include "com/util/VBundle.h"
#include "vos/VString.h"

namespace _tamsu_app {

using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

class CLongLinkLogin {
public:
    // The login text for params ("cuid" and "app" copied) with digits from
    // the tick count (tick: that count, for tests); 1, or 0 when a key is
    // missing or the text cannot be made (out emptied).
    int GetLoginData(const CVBundle& params, CVString& out);
    int GetLoginData(const CVBundle& params, CVString& out, unsigned int tick);
    // digits: the last six decimal digits of tick (all of a shorter text);
    // encoded: Base64 applied three times, each round over the previous
    // result followed by the next two digits, the first over "plimvask" and
    // the first two. 1, or 0 when a round fails.
    int GetLonginEncode(CVString& encoded, CVString& digits, unsigned int tick);
    // Standard Base64 of in as 8-bit text (code page 0); 0 for an empty in
    // or memory running out.
    int Base64Encode(const CVString& in, CVString& out);
    // Fills out (cleared first) from the JSON text of len bytes; 0 for null
    // data, len below 1, or text that is not a JSON object.
    int ParserLogin(const void* data, int len, CVBundle& out);
};

}  // namespace _tamsu_app

#endif  // APP_BASE_LONGLINK_LONGLINKLOGIN_H
