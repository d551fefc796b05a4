// NVRAM stand-in over a folder of plain files. The call journal is appended
// with O_APPEND one short line at a time, so concurrent callers and
// processes do not mix lines.
#include <nvram.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char kFolderEnv[] = "VI_NVRAM_DIR";
const char kRecordSizeEnv[] = "VI_NVRAM_RECORD_SIZE";
const char kRecordCountEnv[] = "VI_NVRAM_RECORD_COUNT";
const char kJournalName[] = "nvram_calls.log";

std::string folder() {
    const char* dir = std::getenv(kFolderEnv);
    return dir ? std::string(dir) : std::string();
}

// Answers fallback when name is unset, empty, has trailing characters, is negative or exceeds the
// int32 maximum; base 0 lets "0x40" give 64, while "12abc" gives fallback.
int envInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 0);
    if (*end != '\0' || value < 0 || value > 0x7fffffffL) return fallback;
    return static_cast<int>(value);
}

// Does nothing when no folder is set or the journal cannot be opened, so journaling never fails a
// call.
void note(const std::string& line) {
    std::string dir = folder();
    if (dir.empty()) return;
    std::string path = dir + "/" + kJournalName;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string text = line + "\n";
    ssize_t n = ::write(fd, text.data(), text.size());
    (void)n;
    ::close(fd);
}

}  // namespace

extern "C" NVM_FileDesc NVM_GetFileDesc(int fileLid, int* recordSize, int* recordCount, bool isRead) {
    NVM_FileDesc desc = {-1, fileLid, isRead};
    // The record size and count are reported even when the file cannot be opened.
    if (recordSize) *recordSize = envInt(kRecordSizeEnv, 1);
    if (recordCount) *recordCount = envInt(kRecordCountEnv, 1);
    std::string dir = folder();
    if (!dir.empty()) {
        std::string path = dir + "/lid" + std::to_string(fileLid) + ".bin";
        // Writing opens without O_TRUNC, so bytes past what the caller writes keep their old
        // values.
        int flags = isRead ? O_RDONLY : (O_WRONLY | O_CREAT);
        desc.iFileDesc = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    }
    note(std::string("open ") + std::to_string(fileLid) + (isRead ? " read" : " write") +
         (desc.iFileDesc >= 0 ? " ok" : " failed"));
    return desc;
}

extern "C" bool NVM_CloseFileDesc(NVM_FileDesc desc) {
    // The journal marks a close of a descriptor that was never opened as invalid.
    note("close " + std::to_string(desc.iFileLid) + (desc.iFileDesc >= 0 ? "" : " invalid"));
    return desc.iFileDesc >= 0 && ::close(desc.iFileDesc) == 0;
}

extern "C" bool FileOp_BackupToBinRegion_All(void) {
    note("backup");
    // Only journals the call; success just means VI_NVRAM_DIR is set.
    return !folder().empty();
}
