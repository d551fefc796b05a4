// Helpers shared by the map data engine's tests: a fresh directory per test
// and whole-file reads and writes. The code-page set-up the engine's start-up
// makes comes with the common layer's test environment.
#ifndef VI_TESTS_MAPAPP_DATA_DATATESTSUPPORT_H
#define VI_TESTS_MAPAPP_DATA_DATATESTSUPPORT_H

#include <string>
#include <vector>

#include "CommonTestText.h"

namespace datatest {

using commontest::Narrow;
using commontest::S;

// A new empty directory under the test output folder, ending in "/".
std::string FreshDir(const char* tag);
bool FileExists(const std::string& path);
// The whole file, or "<absent>".
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The pieces of s between the separators (one empty piece for "").
std::vector<std::string> Split(const std::string& s, char sep);
// The value of a query parameter of a request target, empty when absent.
std::string Param(const std::string& target, const std::string& name);

}  // namespace datatest

#endif  // VI_TESTS_MAPAPP_DATA_DATATESTSUPPORT_H
