// The base layer's log. Log, which the engine calls everywhere, and the
// debug print __VPrint of the application bridge write nothing. Print is the real facility: it writes one entry to the
// Android log under the tag "VLog" and, once InitFilePath has opened a log file, appends it there as well; WriteLog
// appends one entry to the file alone.
#ifndef VI_VOS_VLOG_H
#define VI_VOS_VLOG_H

#include <cstdarg>

#include "vos/VFile.h"
#include "vos/VMutex.h"
#include "vos/VString.h"

namespace _tamsu_vi {

class CVLog {
public:
    enum ELOGPRIORITY : int {
        VLOG_VERBOSE = 0,
        VLOG_DEBUG = 1,
        VLOG_INFO = 2,
        VLOG_WARNING = 3,
        VLOG_ERROR = 4,
    };

    virtual ~CVLog();

    // Nothing.
    static void Log(ELOGPRIORITY priority, const char* format, ...);
    static void Log(ELOGPRIORITY priority, const CVString* format, ...);

    // Opens path (read and write, created when missing) as the log file.
    // 0 when a log file is already open or path cannot be opened.
    static int InitFilePath(const CVString& path);
    // Closes the log file when open; answers 1.
    static int UnInitFilePath();

    // One entry: the format is formatted only when it holds one of "%d",
    // "%s", "%f", "%x" or "%p", otherwise it is written as it stands.
    // Priorities 0 to 4 go to the Android log; the entry goes to the log file
    // when one is open.
    static void Print(ELOGPRIORITY priority, const char* format, va_list args);
    // Appends "[yyyy:mm:dd][hh:mm:ss]\t", the priority tag ("[V]\t" ... "[E]\t")
    // and text to the log file, then flushes. No line end is added.
    static void WriteLog(ELOGPRIORITY priority, const char* text);

    static CVFile s_logFile;    // the log file, closed until InitFilePath
    static CVMutex s_logMutex;  // serialises file entries
};

// The application bridge's debug print: nothing.
void __VPrint(const char* format, ...);

}  // namespace _tamsu_vi

#endif  // VI_VOS_VLOG_H
