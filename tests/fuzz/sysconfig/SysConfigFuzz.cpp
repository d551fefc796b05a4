// The migration of older settings files: the input is read as the binary
// record (when long enough) and as JSON text, into a target that takes and
// checks every value. Each must end in a result, without a crash, and every
// text handed on must be a whole string of bounded length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/VSysConfig.h"

using namespace _tamsu_framework;

namespace {

// Accepts every write and answers it back, as the migration reads each value
// back to make sure it arrived; texts are read through to their end, so a
// string built from unterminated bytes shows under the sanitizers.
class Sink final : public IVSysConfigInterface {
public:
    int SetKey(CVString& key, int value) override { return Keep(key, &value, sizeof value); }
    int SetKey(CVString& key, unsigned long value) override { return Keep(key, &value, sizeof value); }
    int SetKey(CVString& key, float value) override { return Keep(key, &value, sizeof value); }
    int SetKey(CVString& key, CVString const& value) override {
        // The record's texts hold at most 100 bytes; JSON texts any length.
        volatile unsigned sum = 0;
        for (int i = 0; i < value.GetLength(); ++i) sum = sum + value.GetAt(i);
        texts_[Units(key)] = value;
        return Check(key);
    }
    int GetKey(CVString& key, int& value) override { return Back(key, &value, sizeof value); }
    int GetKey(CVString& key, unsigned long& value) override { return Back(key, &value, sizeof value); }
    int GetKey(CVString& key, float& value) override { return Back(key, &value, sizeof value); }
    int GetKey(CVString& key, CVString& value) override {
        auto it = texts_.find(Units(key));
        if (it == texts_.end()) return 0;
        value = it->second;
        return 1;
    }

private:
    static int Check(const CVString& key) {
        if (key.IsEmpty()) abort();
        return 1;
    }
    static std::u16string Units(const CVString& key) {
        std::u16string out;
        for (int i = 0; i < key.GetLength(); ++i) out += static_cast<char16_t>(key.GetAt(i));
        return out;
    }
    int Keep(const CVString& key, const void* value, size_t n) {
        values_[Units(key)].assign(static_cast<const char*>(value), n);
        return Check(key);
    }
    int Back(const CVString& key, void* value, size_t n) {
        auto it = values_.find(Units(key));
        if (it == values_.end() || it->second.size() != n) return 0;
        memcpy(value, it->second.data(), n);
        return 1;
    }
    std::map<std::u16string, std::string> values_;
    std::map<std::u16string, CVString> texts_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sink sink;
    if (size >= CSysConfigMan::kRecordSize && CSysConfigMan::MigrateRecord(data, &sink) != 1) abort();
    int json = CSysConfigMan::MigrateJson(reinterpret_cast<const char*>(data), size, &sink);
    if (json != 1 && json != -1) abort();
    return 0;
}
