// Writes PhoneNo.dat files made from the sample table.
//   phoneno_gen <file> [--version N] [--compact] [--malformed NAME]
//   phoneno_gen --seeds <folder>   (every encoding, version and malformation)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PhoneNoDataBuilder.h"

namespace {

// Exit status 2 marks bad arguments, as opposed to 1 for a failed write.
int usage() {
    std::fprintf(stderr,
                 "usage: phoneno_gen <file> [--version N] [--compact] [--malformed NAME]\n"
                 "       phoneno_gen --seeds <folder>\n");
    return 2;
}

int writeOrFail(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (!phoneno::writeFile(path, bytes)) {
        std::fprintf(stderr, "phoneno_gen: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

// Status bits are OR-ed, so one failed write gives 1 but the remaining files are still written.
// The folder must already exist, because writeFile only opens files. Malformed seeds always use
// the Compact encoding.
int writeSeeds(const std::string& folder) {
    using phoneno::TreeEncoding;
    int rc = 0;
    const auto provinces = phoneno::sampleProvinces();
    rc |= writeOrFail(folder + "/terminated.dat", phoneno::buildDataFile(provinces, 0x0101, TreeEncoding::Terminated));
    rc |= writeOrFail(folder + "/compact.dat", phoneno::buildDataFile(provinces, 0x0102, TreeEncoding::Compact));
    for (phoneno::Malformation kind : phoneno::allMalformations()) {
        rc |= writeOrFail(folder + "/" + phoneno::malformationName(kind) + ".dat",
                          phoneno::malformedDataFile(kind, TreeEncoding::Compact));
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    // --seeds must be followed by exactly one folder and nothing else.
    if (std::strcmp(argv[1], "--seeds") == 0) return argc == 3 ? writeSeeds(argv[2]) : usage();

    std::string path = argv[1];
    unsigned long version = 0x0101;
    phoneno::TreeEncoding encoding = phoneno::TreeEncoding::Terminated;
    const char* malformed = nullptr;
    for (int i = 2; i < argc; ++i) {
        // An option given without its value falls through to usage.
        if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc) {
            // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal; a value above 0xFFFF
            // is refused because the header has two version bytes.
            version = std::strtoul(argv[++i], nullptr, 0);
            if (version > 0xFFFF) return usage();
        } else if (std::strcmp(argv[i], "--compact") == 0) {
            encoding = phoneno::TreeEncoding::Compact;
        } else if (std::strcmp(argv[i], "--malformed") == 0 && i + 1 < argc) {
            malformed = argv[++i];
        } else {
            return usage();
        }
    }

    // With --malformed, the --version value is ignored, because malformedDataFile always writes
    // 0x0101.
    if (malformed) {
        for (phoneno::Malformation kind : phoneno::allMalformations()) {
            if (std::strcmp(malformed, phoneno::malformationName(kind)) == 0) {
                return writeOrFail(path, phoneno::malformedDataFile(kind, encoding));
            }
        }
        // An unknown name writes nothing.
        std::fprintf(stderr, "phoneno_gen: unknown malformation %s\n", malformed);
        return 2;
    }
    return writeOrFail(path,
                       phoneno::buildDataFile(phoneno::sampleProvinces(), static_cast<uint16_t>(version), encoding));
}
