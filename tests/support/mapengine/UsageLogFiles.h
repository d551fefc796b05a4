// The usage log's files as the tests write and read them, made from the file
// table with zlib directly (never through the record store):
//
//   working file  32 hex characters of the MD5 of the zlib bytes, uint32
//                 little-endian byte length of the UTF-16LE JSON, zlib of it
//   old log       the JSON as raw UTF-16LE
//   batch file    zlib of the JSON in code page 0
//   store file    entries {uint32 n, n bytes}
//
// plus damaged variants for the readers' failure paths.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_USAGELOGFILES_H
#define VI_TESTS_SUPPORT_MAPENGINE_USAGELOGFILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace vitest {
namespace usagelog {

// UTF-16LE bytes of text.
std::string Utf16le(const std::u16string& text);
// The text of UTF-16LE bytes (an odd last byte is dropped).
std::u16string FromUtf16le(const std::string& bytes);
std::string Zlib(const std::string& bytes);
// Inflates a whole zlib stream; false when it is damaged.
bool Unzlib(const std::string& bytes, std::string& out);

// A working file holding json.
std::string WorkingFile(const std::u16string& json);
// Reads a working file: the JSON, and whether its MD5 matches its bytes.
bool ReadWorkingFile(const std::string& bytes, std::u16string& json, bool& md5Matches);
// A working file whose length word is replaced by length.
std::string WorkingFileWithLength(const std::u16string& json, uint32_t length);

// An old single-file log.
inline std::string OldLog(const std::u16string& json) { return Utf16le(json); }

// A batch file of code page 0 bytes.
inline std::string BatchFile(const std::string& codePage0Json) { return Zlib(codePage0Json); }

// A store file of the given entries.
std::string StoreFile(const std::vector<std::string>& entries);
// Reads a store file; stops at an entry that passes the end (damaged true).
std::vector<std::string> ReadStoreFile(const std::string& bytes, bool& damaged);

// Whole files.
bool WriteFile(const std::string& path, const std::string& bytes);
bool ReadFile(const std::string& path, std::string& bytes);
// Names in dir ending with suffix, sorted.
std::vector<std::string> ListFiles(const std::string& dir, const std::string& suffix);

}  // namespace usagelog
}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_USAGELOGFILES_H
