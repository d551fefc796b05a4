// Single-block DES (the Data Encryption Standard, FIPS 46-3), used by the
// user-information upload to encipher one 8-byte block with a key it builds
// at run time. No chaining and no padding. The round keys are one
// process-wide table: Des_SetKey must not run while another thread runs
// Des_Run.
#ifndef VI_COM_UTIL_DES_H
#define VI_COM_UTIL_DES_H

extern "C" {

// Expands the 64-bit key (bits most significant first in each byte; the
// parity bits are ignored) into the 16 round keys.
void Des_SetKey(const char key[8]);

// Runs one block through DES with the current round keys: keys 1 to 16 to
// encipher, 16 to 1 to decipher. out may be in.
void Des_Run(char out[8], char in[8], bool encrypt);

}  // extern "C"

#endif  // VI_COM_UTIL_DES_H
