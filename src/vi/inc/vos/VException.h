// The base layer's last-error registry. Failing operations report a message,
// their module ("vi/vos/vsi/VFile" and the like), source file and line here;
// the registry deliberately records nothing and GetLastError answers null, so
// reporting costs nothing and results alone tell callers what happened.
#ifndef VI_VOS_VEXCEPTION_H
#define VI_VOS_VEXCEPTION_H

#include "vos/VString.h"

namespace _tamsu_vi {

// The last-error record: message, module, source file and line.
struct CVErrorInfo {
    CVString m_strMessage;
    CVString m_strModule;
    CVString m_strFile;
    unsigned m_nLine = 0;
};

class CVException {
public:
    // Creates the last-error record when there is none.
    static void Init();
    // Destroys the last-error record.
    static void Cleanup();
    // Always null.
    static CVErrorInfo* GetLastError();
    // No effect.
    static void SetLastError(const CVString& text, const char* module, const char* file, unsigned line);
    static void SetLastError(const char* text, const char* module, const char* file, unsigned line);
    static void SetLastError(const CVString& text, const CVString& module, const CVString& file, unsigned line);
    static void SetLastError(const CVErrorInfo& info);

    static CVErrorInfo* m_pLastError;
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VEXCEPTION_H
