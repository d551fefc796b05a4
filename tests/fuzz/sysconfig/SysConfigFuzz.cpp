// The migration of older settings files: the input is read as the binary
// record (when long enough) and as JSON text, into a target that takes and
// checks every value. Each must end in a result, without a crash, and every
// text handed on must be a whole string of bounded length.
#include <cstdint>
#include <cstdlib>

#include "core/VSysConfig.h"

using namespace _tamsu_framework;

namespace {

// Accepts every write; texts are read through to their end, so a string
// built from unterminated bytes shows under the sanitizers.
class Sink final : public IVSysConfigInterface {
public:
    int SetKey(CVString& key, int) override { return Check(key); }
    int SetKey(CVString& key, unsigned long) override { return Check(key); }
    int SetKey(CVString& key, float) override { return Check(key); }
    int SetKey(CVString& key, CVString const& value) override {
        // The record's texts hold at most 100 bytes; JSON texts any length.
        volatile unsigned sum = 0;
        for (int i = 0; i < value.GetLength(); ++i) sum = sum + value.GetAt(i);
        return Check(key);
    }

private:
    static int Check(const CVString& key) {
        if (key.IsEmpty()) abort();
        return 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sink sink;
    if (size >= CSysConfigMan::kRecordSize && CSysConfigMan::MigrateRecord(data, &sink) != 1) abort();
    int json = CSysConfigMan::MigrateJson(reinterpret_cast<const char*>(data), size, &sink);
    if (json != 1 && json != -1) abort();
    return 0;
}
