// Whole-file reads and replacing writes of the small JSON configuration
// files of the data configuration part ("DVStreet", "DVWifilog", ...).
#ifndef VI_FRAMEWORK_DATA_BVDCFILETEXT_H
#define VI_FRAMEWORK_DATA_BVDCFILETEXT_H

#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVString;

// What ReadConfigFile found.
enum class ConfigFileState {
    kAbsent,    // no file
    kTooShort,  // at most one byte: deleted
    kUnreadable,
    kRead,
};

// The file's bytes with a terminating zero byte added, in a CVMem block
// (free with CVMem::Deallocate). Files above 16 MiB are unreadable.
[[nodiscard]] ConfigFileState ReadConfigFile(const CVString& path, char*& bytes, unsigned long& length);

// The UTF-8 bytes of a configuration file as code-page-0 text in a counted
// block (free with VFreeCountedBlock); null when they do not convert.
[[nodiscard]] char* Utf8ConfigText(const char* bytes, unsigned long length);

// Writes length bytes to path + "_tmp" and renames that over path, so a
// crash mid-write leaves the old file whole. 1, or 0 (the old file intact).
[[nodiscard]] int ReplaceFile(const CVString& path, const char* bytes, unsigned long length);

// path := dir + name. False, with path empty, when memory runs out: a
// shortened path names another file, whose absence would load as an empty
// list and whose save would replace nothing of the real one.
[[nodiscard]] bool ConfigFilePath(const CVString& dir, const char* name, CVString& path);

// kept := dir. False, with kept empty, when memory runs out.
[[nodiscard]] bool KeepDirectory(const CVString& dir, CVString& kept);

// value := text (code page 0), as a JSON string member is read. False when
// memory runs out, so a loader can tell that from a missing member.
[[nodiscard]] bool CopyConfigText(const char* text, CVString& value);

// The check code of a downloaded file: the lower-case hexadecimal MD5 of
// its bytes from start to the end when they are at most 1 MiB, otherwise of
// three samples of 204,800 bytes from start, length / 2 and
// length - 204,800. hex receives 32 characters and a zero. 1, or 0 when the
// file cannot be read that far (or memory runs out). wholeLimit: the most
// bytes digested whole (style files are always digested whole).
[[nodiscard]] int FileCheckCode(const CVString& path, long start, char (&hex)[33], long wholeLimit = 1L << 20);

// Whether a file name taken from a server answer stays in its directory:
// no "/", "\\" or "..".
[[nodiscard]] bool IsPlainFileName(const CVString& name);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDCFILETEXT_H
