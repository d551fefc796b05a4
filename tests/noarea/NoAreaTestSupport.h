// Shared fixtures of the libnoarea tests: data folders for the asset and the
// external copy of PhoneNo.dat, with EXTERNAL_STORAGE pointing at the latter.
#ifndef TESTS_NOAREA_NOAREATESTSUPPORT_H
#define TESTS_NOAREA_NOAREATESTSUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace noareatest {

// A fresh pair of folders, "<root>/assets" and "<root>/sd", under /tmp: the
// library builds the external path in 64 bytes, so it must stay short
// wherever the build folder lies. Sets EXTERNAL_STORAGE to the sd folder and
// clears EXTERNAL_STORAGE_2 while it lives; removes the folders at the end.
class DataFolders {
public:
    DataFolders();
    ~DataFolders();
    DataFolders(const DataFolders&) = delete;
    DataFolders& operator=(const DataFolders&) = delete;

    const std::string& root() const { return root_; }
    const std::string& assets() const { return assets_; }
    const std::string& sdcard() const { return sdcard_; }

    // Writes or removes PhoneNo.dat in either folder.
    void putAsset(const std::vector<uint8_t>& bytes) const;
    void putExternal(const std::vector<uint8_t>& bytes) const;
    void removeAsset() const;
    void removeExternal() const;

private:
    std::string root_;
    std::string assets_;
    std::string sdcard_;
};

}  // namespace noareatest

#endif
