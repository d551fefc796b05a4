// Helpers of the usage-log tests: a fresh directory, the device head, texts
// between the engine's strings and the tests', and JSON read back.
#ifndef TESTS_MAPAPP_APP_USAGELOGTESTSUPPORT_H
#define TESTS_MAPAPP_APP_USAGELOGTESTSUPPORT_H

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "UsageLogFiles.h"
#include "com/util/VBundle.h"
#include "vos/VCMMap.h"
#include "vos/VString.h"

namespace udctest {

using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

// A directory of its own under the system's temporary folder, removed with
// its holder. path() ends with "/".
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "udc-XXXXXX").string();
        if (mkdtemp(&pattern[0]) != nullptr) m_path = pattern + "/";
    }
    ~TempDir() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

inline CVString V(const std::u16string& s) { return CVString(reinterpret_cast<const unsigned short*>(s.c_str())); }
inline CVString V(const std::string& s) { return CVString(s.c_str()); }

inline std::u16string U(const CVString& s) {
    std::u16string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char16_t>(s.GetAt(i)));
    return out;
}

inline std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s.GetAt(i)));
    return out;
}

// Code page 0 bytes as text.
inline CVString FromCodePage0(const std::string& bytes) {
    int n = _tamsu_vi::CVCMMap::MultiByteToWideChar(0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    CVString out;
    if (n > 0) {
        unsigned short* p = out.GetBufferSetLength(n);
        _tamsu_vi::CVCMMap::MultiByteToWideChar(0, bytes.data(), static_cast<int>(bytes.size()), p, n);
    }
    return out;
}

// The device head the component needs, with sv and channel given.
inline CVBundle Head(const char* sv = "1", const char* channel = "ch1") {
    CVBundle h;
    for (const char* key : {"pd", "os", "ov", "im", "sw", "sh", "mb", "ver"}) {
        h.SetString(CVString(key), CVString((std::string(key) + "-value").c_str()));
    }
    h.SetString(CVString("sv"), CVString(sv));
    if (channel != nullptr) h.SetString(CVString("channel"), CVString(channel));
    return h;
}

// The JSON text of a bundle, as the tests write files.
inline std::u16string Json(const CVBundle& b) {
    CVString text;
    b.SerializeToString(text);
    return U(text);
}

inline bool Parse(const std::u16string& json, CVBundle& out) { return out.InitWithString(V(json)) != 0; }

// A batch as the component keeps it: {"head": head, "log": records}.
inline CVBundle Batch(const CVBundle& head, const std::initializer_list<const char*>& acts) {
    CVBundle batch;
    batch.SetBundle(CVString("head"), head);
    _tamsu_vi::CVArray<CVBundle> log;
    for (const char* act : acts) {
        CVBundle r;
        r.SetString(CVString("act"), CVString(act));
        r.SetInt(CVString("tm"), 100);
        r.SetInt(CVString("lt"), 1);
        log.Add(r);
    }
    if (acts.size() > 0) batch.SetBundleArray(CVString("log"), log);
    return batch;
}

// The "act" of every record of a batch bundle, joined with ",".
inline std::string Acts(const CVBundle& batch) {
    std::string out;
    _tamsu_vi::CVArray<CVBundle>* log = batch.GetBundleArray(CVString("log"));
    for (int i = 0; log != nullptr && i < log->GetSize(); ++i) {
        CVString* act = (*log)[i].GetString(CVString("act"));
        out += (i ? "," : "") + (act != nullptr ? Narrow(*act) : std::string("?"));
    }
    return out;
}

}  // namespace udctest

#endif  // TESTS_MAPAPP_APP_USAGELOGTESTSUPPORT_H
