// The navigation engine's own log, in the global namespace: entries of
// priority 5 and above go to the Android log at error priority under the tag
// "Navi Log", each prefixed with "<<<Navi>>>--->" and ending in a newline.
// Lower priorities are dropped. The base layer's log of the same name lives in
// namespace _tamsu_vi and writes nothing; code that needs both names them
// qualified.
#ifndef NAVI_UTIL_NAVILOG_H
#define NAVI_UTIL_NAVILOG_H

#include "vos/VString.h"

class CVLog {
public:
    // Formats and writes one entry (see the file comment). Nothing is written
    // for a null format, a format of 512 bytes or more, or a priority below 5.
    // A message too long for the 512-byte entry is cut to fit.
    static void Log(int priority, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // Writes nothing: the navigation engine keeps no log file, its entries
    // go only to the Android log through Log.
    static void WriteLog(int priority, const char* text);
    // Answers 1 and keeps nothing, for the same reason: there is no file.
    static int SetFilePath(_tamsu_vi::CVString& path);
};

#endif  // NAVI_UTIL_NAVILOG_H
