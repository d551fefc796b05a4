/* NVRAM access and the backup of NVRAM files, as the system's services call
 * them. On this host each logical file is a plain file in the folder named by
 * VI_NVRAM_DIR ("lid<N>.bin"); the record size and count it reports come from
 * VI_NVRAM_RECORD_SIZE and VI_NVRAM_RECORD_COUNT (1 and 1 when unset). Every
 * call is noted as one line in "nvram_calls.log" in that folder, so a test
 * can see what ran, also in another process. */
#ifndef VI_PLATFORM_NVRAM_H
#define VI_PLATFORM_NVRAM_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An open NVRAM file. iFileDesc is the file descriptor, positioned at the
 * start of the records, or -1 when the file could not be opened. */
typedef struct NVM_FileDesc {
    int iFileDesc;
    int iFileLid;
    bool bIsRead;
} NVM_FileDesc;

/* Opens logical file fileLid for reading (isRead) or writing and reports its
 * record size and count. */
NVM_FileDesc NVM_GetFileDesc(int fileLid, int* recordSize, int* recordCount, bool isRead);

/* Closes what NVM_GetFileDesc opened; false for a descriptor that is not open. */
bool NVM_CloseFileDesc(NVM_FileDesc desc);

/* Copies every NVRAM file to the backup region. */
bool FileOp_BackupToBinRegion_All(void);

#ifdef __cplusplus
}
#endif

#endif
