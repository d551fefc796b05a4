// Code-page conversion for libnoarea through the system ICU converter, which
// is looked up at run time: the names in PhoneNo.dat are GB2312 text while
// Java hands over and takes back UTF-8. Callers open the library around each
// conversion (openDLL ... closeDLL).
#ifndef NOAREA_ICULOADER_H
#define NOAREA_ICULOADER_H

#ifdef __cplusplus
extern "C" {
#endif

// Loads the ICU library and looks up the converter function, which later
// conversions use. Answers the library handle for closeDLL, or null (and no
// converter) when no candidate library loads with a candidate symbol.
void* openDLL();

// Forgets the converter and closes the library (a null handle is ignored).
void closeDLL(void* library);

// Converts NUL-terminated UTF-8 text to GB2312 into destination, which is
// zero-filled over capacity bytes first. Answers ICU's error code (0 on
// success), or 0 without converting when a pointer is null or no converter
// is loaded, in which case destination stays zero-filled.
int utf82gb2312(char* destination, int capacity, const char* text);

// The same from GB2312 to UTF-8.
int gb23122utf8(char* destination, int capacity, const char* text);

// Test seam: replaces the candidate library paths and converter symbol names
// that openDLL tries, in order (null-terminated lists; a null list restores
// the built-in one). A library named libicuuc.so.<major> is also tried with
// the symbol ucnv_convert_<major> first. Lets a test make ICU unavailable.
void noarea_setIcuCandidates(const char* const* libraries, const char* const* symbols);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace noarea {

// The versioned ICU libraries (libicuuc.so.<major>) in the folders of the
// objects already loaded, the usual system folders and LD_LIBRARY_PATH,
// newest release first, one path per release; empty when none is installed.
std::vector<std::string> installedIcuLibraries();

}  // namespace noarea
#endif

#endif
