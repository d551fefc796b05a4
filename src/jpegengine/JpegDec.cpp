/*
 * Decodes sequential and progressive JPEG from an hlq_jio_IStream into an hlq_jio_Image, one MCU
 * (minimum coded unit, the block group of one sampling period) at a time. A caller constructs the
 * decoder and sizes its pools with init. It then calls header to find the image start and the
 * frame header, moveToScanHead to read the scan headers, and begin to choose the IDCT for the
 * scale and the writer for the output format. read, readMCUScanline or readMCUs then decode, and
 * end resets the scans. Every scan keeps its own bit readers, opened at its own entropy data, and
 * points into the decoder's shared per-component coefficient and sample blocks. Decoding one MCU
 * therefore runs every scan in turn over the same blocks, so a progressive image never needs a
 * whole-image coefficient buffer. Row 1 of a two-row luma MCU is served by a second reader that
 * nextMCULine carries ahead, and a JpegMap can record per-MCU state in RECORD mode and restore it
 * for random access in FROM_MAP mode.
 */
#include "JpegDec.h"
#include "JpegTables.h"

#include "JpegMap.h"
#include "JpegSimd.h"

namespace {

inline int32_t maxi(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t mini(int32_t a, int32_t b) { return a < b ? a : b; }

// Checked reads from the input: false when the stream delivered less.
bool readU8(hlq_jio_JpegDec* dec, uint32_t* v) {
    uint8_t b;
    // A short read leaves *v untouched, so callers must test the result before using the value.
    if (dec->input->read(&b, 1) != 1) return false;
    *v = b;
    return true;
}

// Big-endian, as JPEG segment fields are: the bytes 0x01 0x02 give 258.
bool readU16(hlq_jio_JpegDec* dec, uint32_t* v) {
    uint8_t b[2];
    if (dec->input->read(b, 2) != 2) return false;
    *v = (static_cast<uint32_t>(b[0]) << 8) | b[1];
    return true;
}

// Clears what one frame's headers set. huffmanUsed goes back to 0, so the next DHT reuses pool
// entries from the start; the pool tables themselves are neither freed nor destructed.
void clearFrame(hlq_jio_JpegDec* dec) {
    dec->input = nullptr;
    dec->headerRead = 0;
    dec->exifResult[0] = dec->exifResult[1] = dec->exifResult[2] = 0;
    dec->app0Position = 0;
    dec->app0Length = 0;
    dec->frameType = HLQ_JIO_JPEG_SEQUENTIAL;
    dec->width = dec->height = 0;
    dec->mcuWidth = dec->mcuHeight = 0;
    dec->mcusPerRow = dec->mcuRows = 0;
    dec->componentCount = 0;
    // The component table is indexed by component identifier (0 to 3), not by order in the frame.
    for (auto& c : dec->components) c = hlq_jio_JpegComponent{0, 0, 0};
    dec->firstComponentId = 0;
    dec->restartInterval = 0;
    for (auto& table : dec->quant) {
        for (int32_t& q : table) q = 0;
    }
    for (int32_t i = 0; i < 4; ++i) dec->dcSlots[i] = dec->acSlots[i] = nullptr;
    dec->huffmanUsed = 0;
}

// Cb and Cr blocks start at 128. A one-component frame never runs the IDCT on them in decodeMCU,
// so its writer always receives this constant chroma.
void fillChroma128(hlq_jio_JpegDec* dec) {
    for (int32_t c = 1; c < 3; ++c) hlq_jio_custom_memset(dec->samples[c], 128, 4 * 64);
}

// Resets everything but the Exif pointers, the two tables, the heap and the pools.
void resetFields(hlq_jio_JpegDec* dec) {
    // Everything is reset here except the construct-time tables (zigzag, range), the heap, the
    // pools and the Exif pointers. This lets init and destruct reuse one record.
    dec->mode = HLQ_JIO_JPEGDEC_MODE_WRITE;
    dec->map = nullptr;
    dec->mapGroupFactor = 0;
    clearFrame(dec);
    dec->outputFormat = HLQ_JIO_FMT_NONE;
    dec->scale = 0;
    dec->orientation = 0;
    dec->scaledWidth = dec->scaledHeight = 0;
    dec->scaledMcuWidth = dec->scaledMcuHeight = 0;
    dec->idct = nullptr;
    dec->clear = nullptr;
    dec->writer = nullptr;
    dec->mcuColumn = dec->mcuRow = 0;
    hlq_jio_custom_memset(dec->coefficients, 0, sizeof(dec->coefficients));
    hlq_jio_custom_memset(dec->workspace, 0, sizeof(dec->workspace));
    hlq_jio_custom_memset(dec->samples[0], 0, 4 * 64);
    fillChroma128(dec);
}

// Takes the wide shortcuts back from the tables and frees their blocks.
void releaseWide(hlq_jio_JpegDec* dec) {
    // Nothing to do when no block was built. This keeps the clear loop off pools that may not
    // exist yet.
    if (dec->wideCount == 0) return;
    // The wide pointer is cleared in every pool table before the blocks are freed, so no table
    // keeps a dangling shortcut.
    for (int32_t i = 0; i < dec->huffmanCapacity; ++i) dec->huffmanPool[i].wide = nullptr;
    for (int32_t i = 0; i < dec->wideCount; ++i) hlq_jio_Heap_free(&dec->heap->heap, dec->wideBlocks[i]);
    dec->wideCount = 0;
}

// Gives the AC tables of the sequential scans a wide shortcut, while blocks
// are to be had: without one a table only decodes more slowly.
void buildWide(hlq_jio_JpegDec* dec) {
    // Only baseline scans with needed above 1 get one. At scale 3 a sequential scan has needed 1,
    // so it decodes DC only and an AC shortcut would go unused. A table shared by two scans or
    // components is built once, and building stops at two blocks or on the first failed
    // allocation.
    for (int32_t s = 0; s < dec->scanCount; ++s) {
        const hlq_jio_JpegScanDec& scan = dec->scanPool[s];
        if (scan.huffman != hlq_jio_JpegDecHuffmanFuncBaseline_decodeHuffman || scan.needed <= 1) continue;
        for (int32_t j = 0; j < scan.Ns && j < 3; ++j) {
            if (!scan.acTables[j] || scan.acTables[j]->wide) continue;
            if (dec->wideCount >= 2) return;
            auto* block = static_cast<int32_t*>(
                hlq_jio_Heap_malloc(&dec->heap->heap, sizeof(int32_t) * HLQ_JIO_HUFFMAN_WIDE_ENTRIES));
            if (!block) return;
            dec->wideBlocks[dec->wideCount++] = block;
            // The table's pool index is taken from the pointer difference, so the build works on
            // the non-const pool entry that the const scan points at.
            hlq_jio_JpegHuffmanDec_buildWide(&dec->huffmanPool[scan.acTables[j] - dec->huffmanPool], block);
        }
    }
}

void releasePools(hlq_jio_JpegDec* dec) {
    // The wide shortcuts live inside the pool tables, so they must be released before the tables
    // are destructed and freed.
    releaseWide(dec);
    if (dec->huffmanPool) {
        for (int32_t i = 0; i < dec->huffmanCapacity; ++i) hlq_jio_destruct_JpegHuffmanDec(&dec->huffmanPool[i]);
        hlq_jio_Heap_freeRecord(&dec->heap->heap, dec->huffmanPool);
    }
    if (dec->scanPool) {
        for (int32_t i = 0; i < dec->scanCapacity; ++i) hlq_jio_destruct_JpegScanDec(&dec->scanPool[i]);
        hlq_jio_Heap_freeRecord(&dec->heap->heap, dec->scanPool);
    }
    dec->huffmanPool = nullptr;
    dec->scanPool = nullptr;
    dec->huffmanCapacity = dec->huffmanUsed = 0;
    dec->scanCapacity = dec->scanCount = 0;
}

// Component index (0 luma, 1 Cb, 2 Cr) of an identifier, or -1.
int32_t componentIndex(const hlq_jio_JpegDec* dec, int32_t id) {
    // Identifiers are contiguous from firstComponentId, as header enforces. With first id 1 and
    // three components, id 3 gives 2 and id 0 gives -1.
    const int32_t i = id - dec->firstComponentId;
    return (i >= 0 && i < dec->componentCount) ? i : -1;
}

int32_t readDHT(hlq_jio_JpegDec* dec) {
    uint32_t length;
    // The length counts its own two bytes; the tables run up to end, measured from the stream
    // position after the length.
    if (!readU16(dec, &length) || length < 2) return HALCYX_RESULT_FILE_ERROR;
    const int32_t end = dec->input->tell() + static_cast<int32_t>(length) - 2;
    while (dec->input->tell() < end) {
        // Each table definition takes the next pool entry, even when it redefines a slot. A file
        // that defines more tables than the pool holds is refused.
        if (dec->huffmanUsed >= dec->huffmanCapacity) return HALCYX_RESULT_FILE_ERROR;
        hlq_jio_JpegHuffmanDec* table = &dec->huffmanPool[dec->huffmanUsed++];
        uint32_t classNumber;
        if (!readU8(dec, &classNumber)) return HALCYX_RESULT_FILE_ERROR;
        // Bit 0x10 of the class byte selects the AC slots. The low two bits pick one of four
        // slots, so a table number above 3 lands in slot (number & 3).
        hlq_jio_JpegHuffmanDec** slots = (classNumber & 0x10) ? dec->acSlots : dec->dcSlots;
        slots[classNumber & 3] = table;
        uint8_t counts[16];
        if (dec->input->read(counts, 16) != 16) return HALCYX_RESULT_FILE_ERROR;
        int32_t total = 0;
        for (uint8_t c : counts) total += c;
        // The symbol buffer holds 256 bytes. A larger total from the sixteen code-length counts
        // would overrun it, so it is refused before reading.
        if (total > 256) return HALCYX_RESULT_FILE_ERROR;
        uint8_t symbols[256];
        if (dec->input->read(symbols, total) != total) return HALCYX_RESULT_FILE_ERROR;
        const int32_t r = hlq_jio_JpegHuffmanDec_init(table, counts, symbols);
        if (r != HALCYX_RESULT_OK) return r;
    }
    return HALCYX_RESULT_OK;
}

int32_t readDQT(hlq_jio_JpegDec* dec) {
    uint32_t length;
    // The length includes its own two bytes. Each table that follows is one Pq/Tq byte and 64
    // entries of one byte (Pq 0) or two bytes (Pq 1).
    if (!readU16(dec, &length) || length < 2) return HALCYX_RESULT_FILE_ERROR;
    int32_t remaining = static_cast<int32_t>(length) - 2;
    while (remaining > 0) {
        uint32_t pqtq;
        if (!readU8(dec, &pqtq)) return HALCYX_RESULT_FILE_ERROR;
        const uint32_t tq = pqtq & 15;
        const uint32_t pq = (pqtq >> 4) & 1;
        if (tq > 3) return HALCYX_RESULT_FILE_ERROR;
        int32_t* table = dec->quant[tq];
        // Entries stay in zigzag order. Each is multiplied by kAanScale of its natural position,
        // taken through kZigzag, and rounded to the nearest unit by adding 256 before the 9-bit
        // shift; the 64-bit product keeps 16-bit entries from overflowing.
        for (int32_t k = 0; k < 64; ++k) {
            uint32_t q;
            if (!(pq ? readU16(dec, &q) : readU8(dec, &q))) return HALCYX_RESULT_FILE_ERROR;
            table[k] =
                static_cast<int32_t>((static_cast<int64_t>(hlq_jio_kAanScale[hlq_jio_kZigzag[k]]) * q + 256) >> 9);
        }
        // Entries 64 to 79 are padding held at 0, matching the padding of dec->zigzag set in the
        // constructor.
        for (int32_t k = 64; k < 80; ++k) table[k] = 0;
        // An 8-bit table uses 65 bytes and a 16-bit one 129.
        remaining -= 65 + 64 * static_cast<int32_t>(pq);
    }
    return HALCYX_RESULT_OK;
}

// Skips entropy-coded data up to the next marker other than RSTn and leaves
// the stream on that marker. False when the stream ends first.
bool skipToMarker(hlq_jio_JpegDec* dec, uint32_t* marker) {
    // Reads 512-byte chunks. The ff flag carries a trailing 0xFF from one chunk into the next, so
    // a marker split across chunks is still found.
    uint8_t chunk[512];
    bool ff = false;
    for (;;) {
        const int32_t start = dec->input->tell();
        const int32_t got = dec->input->read(chunk, sizeof(chunk));
        if (got <= 0) return false;
        for (int32_t i = 0; i < got; ++i) {
            const uint8_t b = chunk[i];
            // Stuffed 0x00, RST0 to RST7 (0xD0 to 0xD7) and fill 0xFF belong to the entropy data
            // and do not stop the search.
            if (ff && b != 0x00 && !(b >= 0xD0 && b <= 0xD7) && b != 0xFF) {
                // Seeks back to the 0xFF so readMarker reads the marker again. If 0xFF ends a
                // chunk read from 1000 and the next chunk's first byte is 0xC4, start is 1512 and
                // i is 0, so the seek goes to 1511.
                dec->input->seek(start + i - 1);
                *marker = 0xFF00u | b;
                return true;
            }
            ff = b == 0xFF;
        }
    }
}

}  // namespace

int32_t hlq_jio_construct_JpegDec(hlq_jio_JpegDec* dec, hlq_jio_Environment* heap) {
    // The whole record is zeroed first, so the pool pointers are null before resetFields and any
    // later releasePools see them.
    hlq_jio_custom_memset(dec, 0, sizeof(*dec));
    dec->heap = heap;
    resetFields(dec);
    for (int32_t k = 0; k < 64; ++k) dec->zigzag[k] = hlq_jio_kZigzag[k];
    // Padding positions 64 to 79 all map to 63, the last coefficient.
    for (int32_t k = 64; k < 80; ++k) dec->zigzag[k] = 63;
    // A clamp table: 0 for k below 512, k - 512 from 512 to 767, and 255 above. Readers index it
    // from range + 512, so a value v in -512..511 clamps to 0..255; 88 is found at k = 600 and
    // stays 88.
    for (int32_t k = 0; k < 1024; ++k) dec->range[k] = static_cast<uint8_t>(k < 512 ? 0 : (k > 767 ? 255 : k - 512));
    return HALCYX_RESULT_OK;
}

// init with zero sizes resets the fields, frees both pools and allocates nothing.
int32_t hlq_jio_destruct_JpegDec(hlq_jio_JpegDec* dec) { return hlq_jio_JpegDec_init(dec, 0, 0); }

int32_t hlq_jio_JpegDec_init(hlq_jio_JpegDec* dec, int32_t huffmanTables, int32_t scans) {
    // Reset and release happen before the parameters are checked, so even a refused call leaves
    // empty pools. huffmanTables bounds how many DHT tables a file may define, and scans bounds
    // how many scans a frame may have.
    resetFields(dec);
    releasePools(dec);
    if (huffmanTables < 0 || scans < 0) return HALCYX_RESULT_BAD_PARAMETER;
    if (huffmanTables > 0) {
        dec->huffmanPool = static_cast<hlq_jio_JpegHuffmanDec*>(hlq_jio_Heap_mallocRecord(
            &dec->heap->heap, sizeof(hlq_jio_JpegHuffmanDec) * static_cast<uint64_t>(huffmanTables)));
        if (!dec->huffmanPool) return HALCYX_RESULT_NO_MEMORY;
        for (int32_t i = 0; i < huffmanTables; ++i) hlq_jio_construct_JpegHuffmanDec(&dec->huffmanPool[i], dec->heap);
        dec->huffmanCapacity = huffmanTables;
    }
    if (scans > 0) {
        dec->scanPool = static_cast<hlq_jio_JpegScanDec*>(
            hlq_jio_Heap_mallocRecord(&dec->heap->heap, sizeof(hlq_jio_JpegScanDec) * static_cast<uint64_t>(scans)));
        // On this failure the Huffman pool stays allocated and counted.
        if (!dec->scanPool) return HALCYX_RESULT_NO_MEMORY;
        int32_t result = HALCYX_RESULT_OK;
        for (int32_t i = 0; i < scans; ++i) result |= hlq_jio_construct_JpegScanDec(&dec->scanPool[i], dec->heap);
        dec->scanCapacity = scans;
        // A scan without its reader buffers could not be read: give the pools back.
        if (result != HALCYX_RESULT_OK) {
            releasePools(dec);
            return HALCYX_RESULT_NO_MEMORY;
        }
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegDec_setMode(hlq_jio_JpegDec* dec, int32_t mode, hlq_jio_JpegMap* map, int32_t groupFactor) {
    // RECORD and FROM_MAP both use the map, so either without one is refused. WRITE needs none.
    // groupFactor is used only when recording, where 0 means 16.
    if ((mode & (HLQ_JIO_JPEGDEC_MODE_RECORD | HLQ_JIO_JPEGDEC_MODE_FROM_MAP)) && !map) {
        return HALCYX_RESULT_BAD_PARAMETER;
    }
    dec->mode = mode;
    dec->map = map;
    dec->mapGroupFactor = groupFactor;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegDec_readMarker(hlq_jio_JpegDec* dec, uint32_t* marker) {
    // Returns only on SOF0, SOF1, SOF2, SOS or EOI. DHT, DQT, DRI, COM and APPn segments are
    // handled inline and the search goes on. Any other marker is passed over, and the search for
    // 0xFF continues from the byte after it.
    for (;;) {
        uint32_t b;
        do {
            if (!readU8(dec, &b)) return HALCYX_RESULT_FILE_ERROR;
        } while (b != 0xFF);
        // Fill bytes 0xFF and stuffed 0x00 after a 0xFF are skipped until a marker code appears.
        do {
            if (!readU8(dec, &b)) return HALCYX_RESULT_FILE_ERROR;
        } while (b == 0xFF || b == 0x00);
        const uint32_t m = 0xFF00u | b;
        switch (m) {
            case 0xFFC0:
            case 0xFFC1:
            case 0xFFC2:
            case 0xFFDA:
            case 0xFFD9:
                *marker = m;
                return HALCYX_RESULT_OK;
            case 0xFFC4: {
                const int32_t r = readDHT(dec);
                if (r != HALCYX_RESULT_OK) return r;
                break;
            }
            case 0xFFDB: {
                const int32_t r = readDQT(dec);
                if (r != HALCYX_RESULT_OK) return r;
                break;
            }
            case 0xFFDD: {
                uint32_t length, interval;
                // A DRI segment is exactly four bytes: the length and a 16-bit interval. An
                // interval of 0 turns restart checking off in checkRestart.
                if (!readU16(dec, &length) || length != 4 || !readU16(dec, &interval)) {
                    return HALCYX_RESULT_FILE_ERROR;
                }
                dec->restartInterval = static_cast<int32_t>(interval);
                break;
            }
            case 0xFFFE: {
                uint32_t length;
                if (!readU16(dec, &length) || length < 2) return HALCYX_RESULT_FILE_ERROR;
                // Comment segments are skipped by seeking past their payload.
                dec->input->seek(dec->input->tell() + static_cast<int32_t>(length) - 2);
                break;
            }
            default:
                if (m >= 0xFFE0 && m <= 0xFFEF) {
                    uint32_t length;
                    // A length below 2 would give a negative payload: refused before reading.
                    if (!readU16(dec, &length) || length < 2) return HALCYX_RESULT_FILE_ERROR;
                    const int32_t payload = dec->input->tell();
                    const int32_t size = static_cast<int32_t>(length) - 2;
                    // Only the first APP0 is recorded. Both fields still 0 means no APP0 has been
                    // seen yet.
                    if (m == 0xFFE0 && dec->app0Length == 0 && dec->app0Position == 0) {
                        dec->app0Position = payload;
                        dec->app0Length = size;
                    } else if (m == 0xFFE1 && dec->exif[0]) {
                        hlq_jio_Exif_read(dec->exif, dec->exifResult, dec->input, size);
                    }
                    dec->input->seek(payload + size);
                }
                break;
        }
    }
}

int32_t hlq_jio_JpegDec_header(hlq_jio_JpegDec* dec, hlq_jio_IStream* input) {
    // Clearing first means a failed header leaves headerRead at 0, which moveToScanHead and the
    // readers refuse.
    clearFrame(dec);
    if (!input) return HALCYX_RESULT_BAD_PARAMETER;
    dec->input = input;
    bool found = false;
    // Looks for FF D8 (start of image) within 1024 attempts. Each attempt consumes one byte, or
    // two after a 0xFF.
    for (int32_t attempt = 0; attempt < 1024 && !found; ++attempt) {
        uint32_t b;
        if (!readU8(dec, &b)) return HALCYX_RESULT_FILE_ERROR;
        if (b == 0xFF) {
            if (!readU8(dec, &b)) return HALCYX_RESULT_FILE_ERROR;
            found = b == 0xD8;
        }
    }
    if (!found) return HALCYX_RESULT_FILE_ERROR;
    uint32_t marker;
    const int32_t r = hlq_jio_JpegDec_readMarker(dec, &marker);
    if (r != HALCYX_RESULT_OK) return r;
    // SOF1 (extended sequential) is decoded as SOF0, so frameType holds only the SOF0 or SOF2
    // marker.
    if (marker == 0xFFC1) marker = 0xFFC0;
    if (marker != 0xFFC0 && marker != 0xFFC2) return HALCYX_RESULT_FILE_ERROR;
    dec->frameType = marker;

    uint32_t length, precision, height, width, nf;
    if (!readU16(dec, &length) || !readU8(dec, &precision) || !readU16(dec, &height) || !readU16(dec, &width) ||
        !readU8(dec, &nf)) {
        return HALCYX_RESULT_FILE_ERROR;
    }
    // Only 8-bit samples are decoded; other precisions are refused, not misread.
    if (precision != 8 || width < 1 || height < 1 || (nf != 1 && nf != 3)) return HALCYX_RESULT_FILE_ERROR;
    dec->width = static_cast<int32_t>(width);
    dec->height = static_cast<int32_t>(height);
    dec->componentCount = static_cast<int32_t>(nf);
    // Starts above any valid identifier, so the loop's minimum finds the lowest.
    dec->firstComponentId = 256;
    int32_t seen = 0;
    int32_t hmax = 1, vmax = 1;
    for (uint32_t i = 0; i < nf; ++i) {
        uint32_t id, sampling, tq;
        if (!readU8(dec, &id) || !readU8(dec, &sampling) || !readU8(dec, &tq)) return HALCYX_RESULT_FILE_ERROR;
        // The component table has four entries, one per identifier.
        if (id > 3 || (seen & (1 << id))) return HALCYX_RESULT_FILE_ERROR;
        seen |= 1 << id;
        dec->firstComponentId = mini(dec->firstComponentId, static_cast<int32_t>(id));
        int32_t h = static_cast<int32_t>(sampling >> 4), v = static_cast<int32_t>(sampling & 15);
        // A one-component frame has a single block per MCU, whatever sampling its header declares.
        if (nf == 1) h = v = 1;
        if ((h != 1 && h != 2 && h != 4) || (v != 1 && v != 2 && v != 4) || tq > 3) return HALCYX_RESULT_FILE_ERROR;
        dec->components[id] = hlq_jio_JpegComponent{h, v, static_cast<int32_t>(tq)};
        hmax = maxi(hmax, h);
        vmax = maxi(vmax, v);
    }
    // The frame's components must be first, first + 1 and first + 2.
    for (int32_t i = 0; i < dec->componentCount; ++i) {
        if (!(seen & (1 << (dec->firstComponentId + i)))) return HALCYX_RESULT_FILE_ERROR;
    }
    // At most four blocks per component fit the four coefficient and sample blocks, so 2x2 and 4x1
    // pass and 4x2 fails. A progressive frame also keeps vmax at 2, because only two block-row
    // readers exist.
    if (hmax * vmax > 4 || (dec->frameType == HLQ_JIO_JPEG_PROGRESSIVE && vmax > 2)) return HALCYX_RESULT_FILE_ERROR;
    dec->mcuWidth = 8 * hmax;
    dec->mcuHeight = 8 * vmax;
    // Rounds up: a width of 100 with 16-pixel MCUs gives 99 / 16 + 1 = 7 columns.
    dec->mcusPerRow = (dec->width - 1) / dec->mcuWidth + 1;
    dec->mcuRows = (dec->height - 1) / dec->mcuHeight + 1;
    dec->headerRead = 1;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegDec_readScanHeader(hlq_jio_JpegDec* dec) {
    // Called after an SOS marker. A frame with more scans than the pool holds is refused.
    if (dec->scanCount >= dec->scanCapacity) return HALCYX_RESULT_FILE_ERROR;
    hlq_jio_JpegScanHeader h{};
    uint32_t ls, ns;
    if (!readU16(dec, &ls) || !readU8(dec, &ns)) return HALCYX_RESULT_FILE_ERROR;
    // The segment length must be 6 + 2 * Ns: for three components, 12.
    if (ns < 1 || ns > 3 || ls != 2 * (ns + 3)) return HALCYX_RESULT_FILE_ERROR;
    h.Ns = static_cast<int32_t>(ns);
    for (uint32_t j = 0; j < ns; ++j) {
        uint32_t id, tables;
        if (!readU8(dec, &id) || !readU8(dec, &tables)) return HALCYX_RESULT_FILE_ERROR;
        if (id > 3) return HALCYX_RESULT_FILE_ERROR;
        h.Cs[j] = static_cast<int32_t>(id);
        // Table selectors are masked to 0..3, the slot range readDHT fills.
        h.Td[j] = static_cast<int32_t>((tables >> 4) & 3);
        h.Ta[j] = static_cast<int32_t>(tables & 3);
    }
    uint32_t ss, se, a;
    if (!readU8(dec, &ss) || !readU8(dec, &se) || !readU8(dec, &a)) return HALCYX_RESULT_FILE_ERROR;
    // The first scan always starts at coefficient 0, so DC is read; Ss and Se are masked to six
    // bits.
    h.Ss = dec->scanCount == 0 ? 0 : static_cast<int32_t>(ss & 0x3F);
    h.Se = static_cast<int32_t>(se & 0x3F);
    if (h.Se < h.Ss) return HALCYX_RESULT_FILE_ERROR;
    h.Ah = static_cast<int32_t>(a >> 4);
    h.Al = static_cast<int32_t>(a & 15);
    const int32_t r = hlq_jio_JpegScanDec_init(&dec->scanPool[dec->scanCount], &h, dec);
    if (r != HALCYX_RESULT_OK) return r;
    ++dec->scanCount;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegDec_moveToScanHead(hlq_jio_JpegDec* dec) {
    // Needs a successful header. scanCount restarts at 0, so scan headers are read afresh into the
    // pool.
    if (!dec->input || !dec->headerRead) return HALCYX_RESULT_BAD_STATE;
    dec->scanCount = 0;
    const bool record = (dec->mode & HLQ_JIO_JPEGDEC_MODE_RECORD) && dec->map;
    const bool fromMap = (dec->mode & HLQ_JIO_JPEGDEC_MODE_FROM_MAP) && dec->map;
    if (record) {
        hlq_jio_JpegMap_init(dec->map, dec->width, dec->height, dec->mcuWidth, dec->mcuHeight, dec->componentCount);
        const int32_t r = hlq_jio_JpegMap_allocScanPos(dec->map, dec->scanCapacity);
        if (r != HALCYX_RESULT_OK) return r;
    }
    if (fromMap) {
        // Every scan header is read at the position the map holds for it.
        for (int32_t i = 0; i < dec->map->scanCount; ++i) {
            // The recorded position is taken before the marker search, so any DHT, DQT or DRI
            // between scans is read again before the SOS.
            dec->input->seek(hlq_jio_JpegMap_scanPos(dec->map, i));
            uint32_t marker;
            int32_t r = hlq_jio_JpegDec_readMarker(dec, &marker);
            if (r != HALCYX_RESULT_OK) return r;
            if (marker == 0xFFDA) {
                r = hlq_jio_JpegDec_readScanHeader(dec);
                if (r != HALCYX_RESULT_OK) return r;
            } else if (marker != 0xFFD9) {
                return HALCYX_RESULT_FILE_ERROR;
            }
        }
        // A map that yields no scan is refused before the map is started.
        if (dec->scanCount == 0) return HALCYX_RESULT_FILE_ERROR;
        return hlq_jio_JpegMap_begin(dec->map, dec);
    }
    for (;;) {
        // The position is taken before the marker search, which lets a map replay the tables
        // between scans as well.
        if (record) hlq_jio_JpegMap_addScanPos(dec->map, dec->input->tell());
        uint32_t marker;
        int32_t r = hlq_jio_JpegDec_readMarker(dec, &marker);
        if (r != HALCYX_RESULT_OK) {
            // A progressive file that ends without its end-of-image marker keeps the scans it has.
            if (dec->frameType == HLQ_JIO_JPEG_PROGRESSIVE && dec->scanCount > 0) break;
            return r;
        }
        if (marker == 0xFFDA) {
            r = hlq_jio_JpegDec_readScanHeader(dec);
            if (r != HALCYX_RESULT_OK) return r;
        } else if (marker != 0xFFD9) {
            return HALCYX_RESULT_FILE_ERROR;
        }
        if (marker == 0xFFD9 && dec->scanCount > 0) break;
        // readScanHeader may have switched a sequential frame to progressive (see
        // JpegScanDec_init). In that case the loop goes on to read its other scans.
        if (dec->frameType == HLQ_JIO_JPEG_SEQUENTIAL) break;
        // Stop once every component has its final full-precision scan.
        bool complete = true;
        for (int32_t c = 0; c < dec->componentCount; ++c) {
            int32_t best = -1;
            for (int32_t s = 0; s < dec->scanCount; ++s) {
                const hlq_jio_JpegScanDec& scan = dec->scanPool[s];
                if (scan.Al != 0) continue;
                for (int32_t j = 0; j < scan.Ns; ++j) {
                    int32_t slot = scan.Cs[j] - dec->firstComponentId;
                    if (slot < 0) slot = 0;
                    if (slot == c) best = maxi(best, scan.Se);
                }
            }
            if (best <= 62) complete = false;
        }
        if (complete) break;
        uint32_t next;
        // skipToMarker passes over the entropy data of the scan just read. If the stream ends, the
        // scans already read are kept.
        if (!skipToMarker(dec, &next)) {
            if (dec->scanCount > 0) break;
            return HALCYX_RESULT_FILE_ERROR;
        }
        // An EOI right after a scan's data ends the frame.
        if (next == 0xFFD9) break;
    }
    // A file without any scan has nothing to decode.
    if (dec->scanCount == 0) return HALCYX_RESULT_FILE_ERROR;
    // The last recorded position belongs to the search that ended the loop, so the map's count is
    // cut to the scans kept.
    if (record) {
        // Positions of scans that were not kept are dropped.
        if (dec->map->scanCount > dec->scanCount) dec->map->scanCount = dec->scanCount;
        // 0 or a negative group factor falls back to 16.
        const int32_t r = hlq_jio_JpegMap_allocMCUGroup(dec->map, dec->mapGroupFactor > 0 ? dec->mapGroupFactor : 16);
        if (r != HALCYX_RESULT_OK) return r;
        hlq_jio_JpegMap_begin(dec->map, dec);
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegDec_end(hlq_jio_JpegDec* dec) {
    // The pools and tables are kept; only the scans are reset, which also closes their readers. A
    // new frame needs header and moveToScanHead again.
    releaseWide(dec);
    for (int32_t i = 0; i < dec->scanCapacity; ++i) hlq_jio_JpegScanDec_init(&dec->scanPool[i], nullptr, dec);
    dec->scanCount = 0;
    dec->headerRead = 0;
    dec->input = nullptr;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_construct_JpegScanDec(hlq_jio_JpegScanDec* scan, hlq_jio_Environment* heap) {
    hlq_jio_custom_memset(scan, 0, sizeof(*scan));
    // Both reader results are ORed, so a failure of either reaches init, which then gives the
    // pools back.
    int32_t r = hlq_jio_construct_JpegBitIStream(&scan->firstReader, heap);
    r |= hlq_jio_construct_JpegBitIStream(&scan->secondReader, heap);
    // A null header only resets, which binds every row to the first reader.
    hlq_jio_JpegScanDec_init(scan, nullptr, nullptr);
    return r;
}

int32_t hlq_jio_destruct_JpegScanDec(hlq_jio_JpegScanDec* scan) {
    hlq_jio_destruct_JpegBitIStream(&scan->firstReader);
    hlq_jio_destruct_JpegBitIStream(&scan->secondReader);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegScanDec_init(hlq_jio_JpegScanDec* scan, const hlq_jio_JpegScanHeader* header,
                                 hlq_jio_JpegDec* dec) {
    // Reset: every field back to 0, readers closed, rows bound to the first reader.
    hlq_jio_JpegBitIStream_close(&scan->firstReader);
    // Every call starts from this reset, so a scan reused from the pool never keeps an earlier
    // frame's tables, readers or row bindings.
    hlq_jio_JpegBitIStream_close(&scan->secondReader);
    scan->Ns = 0;
    for (int32_t j = 0; j < 3; ++j) {
        scan->Cs[j] = scan->Td[j] = scan->Ta[j] = 0;
        scan->dcTables[j] = scan->acTables[j] = nullptr;
        for (int32_t b = 0; b < 4; ++b) {
            scan->coefficients[j][b] = nullptr;
            scan->samples[j][b] = nullptr;
        }
        scan->predictors[0][j] = scan->predictors[1][j] = 0;
    }
    scan->Ss = scan->Se = scan->Ah = scan->Al = 0;
    scan->decoder = dec;
    scan->failed = 0;
    for (int32_t r = 0; r < 4; ++r) {
        scan->rowReader[r] = &scan->firstReader;
        scan->rowPredictors[r] = scan->predictors[0];
        scan->rowEobRun[r] = &scan->eobRuns[0];
        scan->restartsToGo[r] = 0;
    }
    scan->eobRuns[0] = scan->eobRuns[1] = 0;
    scan->needed = 0;
    scan->restartInterval = 0;
    scan->huffman = nullptr;
    if (!header) return HALCYX_RESULT_OK;

    scan->Ns = header->Ns;
    scan->Ss = header->Ss;
    scan->Se = header->Se;
    scan->Ah = header->Ah;
    scan->Al = header->Al;
    const bool sequential = dec->frameType == HLQ_JIO_JPEG_SEQUENTIAL;
    // Only SOF0-style sequential and SOF2 progressive frames have a decoding function.
    if (!sequential && dec->frameType != HLQ_JIO_JPEG_PROGRESSIVE) return HALCYX_RESULT_UNSUPPORTED;
    for (int32_t j = 0; j < header->Ns; ++j) {
        const int32_t index = componentIndex(dec, header->Cs[j]);
        if (index < 0) return HALCYX_RESULT_FILE_ERROR;
        scan->Cs[j] = header->Cs[j];
        scan->Td[j] = header->Td[j];
        scan->Ta[j] = header->Ta[j];
        // Table pointers are resolved now, so a later DHT that fills a slot does not change this
        // scan.
        scan->dcTables[j] = dec->dcSlots[header->Td[j]];
        scan->acTables[j] = dec->acSlots[header->Ta[j]];
        // A progressive DC scan (Ss 0, Se 0) needs only its DC table, and an AC scan (Ss > 0)
        // needs only its AC table. A sequential scan needs both.
        const bool needDc = sequential || header->Ss == 0;
        const bool needAc = sequential || header->Se > 0;
        if ((needDc && !scan->dcTables[j]) || (needAc && !scan->acTables[j])) return HALCYX_RESULT_FILE_ERROR;
        // Two block rows per MCU row at most are read by a scan of fewer components.
        if (header->Ns < 3 && dec->components[header->Cs[j]].V > 2) return HALCYX_RESULT_FILE_ERROR;
        // The scan's block pointers alias the decoder's blocks of that component, by component
        // index rather than by scan position j. Every scan of a component therefore writes the
        // same blocks.
        for (int32_t b = 0; b < 4; ++b) {
            scan->coefficients[j][b] = dec->coefficients[index][b];
            scan->samples[j][b] = dec->samples[index][b];
        }
    }
    if (sequential) {
        scan->huffman = hlq_jio_JpegDecHuffmanFuncBaseline_decodeHuffman;
    } else if (header->Ah == header->Al + 1) {
        scan->huffman = hlq_jio_JpegDecHuffmanFuncProgressiveRefine_decodeHuffman;
    } else {
        scan->huffman = hlq_jio_JpegDecHuffmanFuncProgressiveFirst_decodeHuffman;
    }
    // Rows 0 and 1 count restart intervals separately, because they are read by different readers.
    scan->restartInterval = dec->restartInterval;
    scan->restartsToGo[0] = scan->restartsToGo[1] = dec->restartInterval;

    // The bit reader may read ahead from the start of the entropy data. Seeking back leaves the
    // stream there for the second reader and for the next marker search.
    hlq_jio_IStream* in = dec->input;
    const int32_t position = in->tell();
    hlq_jio_JpegBitIStream_open(&scan->firstReader, in, 0);
    in->seek(position);
    if (!(sequential && header->Ns == 3)) {
        // In a one-component scan of a component with V 2, blocks come in the component's raster
        // order, so an MCU row's lower block row follows its whole upper row in the stream. Row 1
        // then gets the second reader, which nextMCULine carries past the upper row, and the frame
        // is marked progressive so that call runs.
        if (dec->components[header->Cs[0]].V != 1) {
            dec->frameType = HLQ_JIO_JPEG_PROGRESSIVE;
            hlq_jio_JpegBitIStream_open(&scan->secondReader, in, 0);
            in->seek(position);
            if (header->Ns == 1) {
                scan->rowReader[1] = &scan->secondReader;
                scan->rowPredictors[1] = scan->predictors[1];
                scan->rowEobRun[1] = &scan->eobRuns[1];
            }
        } else if (sequential && header->Ns < dec->componentCount) {
            // A sequential frame whose first scan leaves components out is read
            // scan by scan, like a progressive one, so that no component is lost.
            dec->frameType = HLQ_JIO_JPEG_PROGRESSIVE;
        }
    }
    // Scans of a sequential frame with three components (interleaved) and scans of a V 1 first
    // component keep one reader for all rows.
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegScanDec_checkRestart(hlq_jio_JpegScanDec* scan, int32_t row) {
    // Example with interval 2: the first call counts 2 down to 1 and returns. The second call
    // reaches 0, aligns the reader to a byte and expects 0xFF.
    if (scan->restartInterval == 0) return HALCYX_RESULT_OK;
    if (--scan->restartsToGo[row] >= 1) return HALCYX_RESULT_OK;
    hlq_jio_JpegBitIStream* reader = scan->rowReader[row];
    hlq_jio_JpegBitIStream_alignToByte(reader);
    int32_t ignored = 0;
    if (hlq_jio_JpegBitIStream_getBits(reader, 8, &ignored) == 0xFF) {
        scan->restartsToGo[row] = scan->restartInterval;
        // A restart resets the DC predictors of both rows, whichever row reached it. The EOB runs
        // are left as they are.
        for (int32_t j = 0; j < 3; ++j) scan->predictors[0][j] = scan->predictors[1][j] = 0;
        return HALCYX_RESULT_OK;
    }
    // On a missing marker the count stays at 0, so every following call on this row checks again.
    scan->restartsToGo[row] = 0;
    return HALCYX_RESULT_BAD_STATE;
}

int32_t hlq_jio_JpegDec_begin(hlq_jio_JpegDec* dec, int32_t outputFormat, int32_t scale, int32_t orientation) {
    // The output choices are cleared first. A refused scale or format then leaves idct (and for a
    // scale, writer) null, and decodeMCU writes nothing.
    releaseWide(dec);
    dec->idct = nullptr;
    dec->clear = nullptr;
    dec->writer = nullptr;
    dec->scaledWidth = dec->scaledHeight = dec->scaledMcuWidth = dec->scaledMcuHeight = 0;
    dec->mcuColumn = dec->mcuRow = 0;
    dec->outputFormat = HLQ_JIO_FMT_NONE;
    fillChroma128(dec);
    dec->orientation = orientation;
    if (scale < 0 || scale > 3) return HALCYX_RESULT_UNSUPPORTED;
    // Rounds to the nearest pixel. A width of 100 at scale 2 has half 2, so (100 + 2) >> 2 = 25;
    // at scale 0, half is 0.
    const int32_t half = (1 << scale) >> 1;
    dec->scaledWidth = (dec->width + half) >> scale;
    dec->scaledHeight = (dec->height + half) >> scale;
    dec->scaledMcuWidth = dec->mcuWidth >> scale;
    dec->scaledMcuHeight = dec->mcuHeight >> scale;
    dec->scale = scale;
    static const hlq_jio_JpegDecIDCTFunc kIdct[4] = {hlq_jio_JpegDecIDCTFunc8x8_idct, hlq_jio_JpegDecIDCTFunc4x4_idct,
                                                     hlq_jio_JpegDecIDCTFunc2x2_idct, hlq_jio_JpegDecIDCTFunc1x1_idct};
    const bool vector = hlq_jio_JpegSimd_enabled();
    static const hlq_jio_JpegDecIDCTFunc kIdctVector[4] = {
        hlq_jio_JpegDecIDCTFunc8x8_idctVector, hlq_jio_JpegDecIDCTFunc4x4_idctVector,
        hlq_jio_JpegDecIDCTFunc2x2_idctVector, hlq_jio_JpegDecIDCTFunc1x1_idct};
    dec->idct = vector ? kIdctVector[scale] : kIdct[scale];

    const int32_t first = dec->firstComponentId;
    const hlq_jio_JpegComponent none{0, 0, 0};
    const hlq_jio_JpegComponent& c0 = first <= 3 ? dec->components[first] : none;
    const hlq_jio_JpegComponent& c1 = (dec->componentCount == 3 && first + 1 <= 3) ? dec->components[first + 1] : none;
    const hlq_jio_JpegComponent& c2 = (dec->componentCount == 3 && first + 2 <= 3) ? dec->components[first + 2] : none;
    // The fast writers handle luma up to 2x2 with 1x1 chroma. A one-component frame has all-zero
    // chroma entries and always qualifies.
    const bool fast = c0.H <= 2 && c0.V <= 2 && c1.H <= 1 && c1.V <= 1 && c2.H <= 1 && c2.V <= 1;
#define HLQ_JIO_PICK(Family)                                                                                   \
    dec->writer =                                                                                              \
        fast ? hlq_jio_JpegDecImageFunc##Family##_toImageFast : hlq_jio_JpegDecImageFunc##Family##_toImageAll; \
    dec->clear = hlq_jio_JpegDecImageFunc##Family##_clearImage;
#define HLQ_JIO_PICK_VECTOR(Family) \
    if (fast && vector) dec->writer = hlq_jio_JpegDecImageFunc##Family##_toImageFastVector;
    switch (outputFormat) {
        case 0:
            HLQ_JIO_PICK(Rgb565) HLQ_JIO_PICK_VECTOR(Rgb565) break;
        case 1:
            HLQ_JIO_PICK(Rgb888) HLQ_JIO_PICK_VECTOR(Rgb888) break;
        case 3:
            HLQ_JIO_PICK(Bgra8888) HLQ_JIO_PICK_VECTOR(Bgra8888) break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
            // Several format codes share one writer family. The writer receives only the image and
            // the sampled blocks, so any difference between these codes is left to it.
            HLQ_JIO_PICK(Yuv422Interleaved) HLQ_JIO_PICK_VECTOR(Yuv422Interleaved) break;
        case 12:
            HLQ_JIO_PICK(Yuv422Planar) HLQ_JIO_PICK_VECTOR(Yuv422Planar) break;
        case 13:
        case 16:
            HLQ_JIO_PICK(Yuv422Semiplanar) HLQ_JIO_PICK_VECTOR(Yuv422Semiplanar) break;
        case 14:
            HLQ_JIO_PICK(Yuv420Planar) HLQ_JIO_PICK_VECTOR(Yuv420Planar) break;
        case 15:
        case 17:
            HLQ_JIO_PICK(Yuv420Semiplanar) HLQ_JIO_PICK_VECTOR(Yuv420Semiplanar) break;
        case 18:
            HLQ_JIO_PICK(Yuv444Yuv) HLQ_JIO_PICK_VECTOR(Yuv444Yuv) break;
        case HLQ_JIO_FMT_NONE:
            break;
        default:
            // An unknown format clears idct and leaves outputFormat at NONE.
            dec->idct = nullptr;
            return HALCYX_RESULT_UNSUPPORTED;
    }
#undef HLQ_JIO_PICK
#undef HLQ_JIO_PICK_VECTOR
    dec->outputFormat = outputFormat;
    static const int32_t kNeeded[4] = {64, 25, 5, 1};
    for (int32_t i = 0; i < dec->scanCount; ++i) {
        // needed is the count each scan passes to its Huffman decoder, and decodeMCU skips a scan
        // whose Ss is not below it. Progressive scans always get 64, so none is skipped.
        dec->scanPool[i].needed = dec->frameType == HLQ_JIO_JPEG_PROGRESSIVE ? 64 : kNeeded[scale];
    }
    if (dec->scanCount > 0) {
        // Starts the first scan's row-0 DC prediction from zero for each begin.
        for (int32_t j = 0; j < 3; ++j) dec->scanPool[0].predictors[0][j] = 0;
    }
    // Wide shortcuts are built only on the vector path.
    if (vector) buildWide(dec);
    return HALCYX_RESULT_OK;
}

namespace {

// Block columns and rows of scan component j in the current MCU: a
// one-component scan stops at the component's edge in the last column and row.
void blockGrid(const hlq_jio_JpegDec* dec, const hlq_jio_JpegScanDec* scan, int32_t j, int32_t* cols, int32_t* rows) {
    // Example: width 100, 16-pixel MCUs, H 2. In the last column (99 & 15) / (16 / 2) + 1 = 3 / 8
    // + 1 = 1 block is read, because a one-component scan codes only blocks that cover the
    // component. The & holds because MCU sizes of 8, 16 and 32 are powers of two.
    const hlq_jio_JpegComponent& c = dec->components[scan->Cs[j]];
    *cols = c.H;
    *rows = c.V;
    if (scan->Ns == 1) {
        if (dec->mcuColumn == dec->mcusPerRow - 1) {
            *cols = ((dec->width - 1) & (dec->mcuWidth - 1)) / (dec->mcuWidth / c.H) + 1;
        }
        if (dec->mcuRow == dec->mcuRows - 1) {
            *rows = ((dec->height - 1) & (dec->mcuHeight - 1)) / (dec->mcuHeight / c.V) + 1;
        }
    }
}

// Runs one scan over the current MCU. needed: the scan's own count, or 0 to
// keep only the DC predictors.
void decodeScanBlocks(hlq_jio_JpegDec* dec, hlq_jio_JpegScanDec* scan, int32_t needed, bool decode) {
    // An interleaved baseline scan on one reader: all blocks of the MCU in one call.
    if (decode && scan->Ns >= 2 && scan->huffman == hlq_jio_JpegDecHuffmanFuncBaseline_decodeHuffman &&
        scan->rowReader[1] == scan->rowReader[0]) {
        // At most 3 components times 4 blocks; the `< 4` guard keeps each job inside the four
        // blocks of its component.
        hlq_jio_JpegDecBlockJob jobs[12];
        int32_t n = 0;
        for (int32_t j = 0; j < scan->Ns && j < 3; ++j) {
            const hlq_jio_JpegComponent& comp = dec->components[scan->Cs[j]];
            for (int32_t r = 0; r < comp.V; ++r) {
                for (int32_t col = 0; col < comp.H && r * comp.H + col < 4; ++col) {
                    // Each job takes its row's predictor but all read from rowReader[0], which
                    // this path requires to be shared.
                    jobs[n++] = {scan->coefficients[j][r * comp.H + col], &scan->rowPredictors[r][j], scan->dcTables[j],
                                 scan->acTables[j], dec->quant[comp.Tq]};
                }
            }
        }
        hlq_jio_JpegDecHuffman_baselineBlocks(jobs, n, &scan->failed, scan->rowReader[0], dec->zigzag, needed);
        // Restart intervals of an interleaved scan are counted once per MCU, as on the general
        // path.
        hlq_jio_JpegScanDec_checkRestart(scan, 0);
        return;
    }
    // With decode false (a failed scan in skipMCU), no bits are read but restart counts still
    // move, so the counters stay in step with the MCU position.
    for (int32_t j = 0; j < scan->Ns; ++j) {
        const hlq_jio_JpegComponent& comp = dec->components[scan->Cs[j]];
        int32_t cols, rows;
        blockGrid(dec, scan, j, &cols, &rows);
        const int32_t* quant = dec->quant[comp.Tq];
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t col = 0; col < cols; ++col) {
                if (decode) {
                    // Each block row uses its own reader, predictors and EOB run. A one-component
                    // scan of a V 2 component reads row 1 from the second reader.
                    scan->huffman(scan->coefficients[j][r * comp.H + col], &scan->failed, &scan->rowPredictors[r][j],
                                  scan->rowEobRun[r], scan->rowReader[r], scan, scan->dcTables[j], scan->acTables[j],
                                  dec->zigzag, quant, needed);
                }
                // One-component scans count restart intervals in blocks.
                if (scan->Ns == 1) hlq_jio_JpegScanDec_checkRestart(scan, r);
            }
        }
    }
    // Interleaved scans count restart intervals in MCUs.
    if (scan->Ns >= 2) hlq_jio_JpegScanDec_checkRestart(scan, 0);
}

// Row-major order. After the last MCU, mcuRow equals mcuRows, which readMCUScanline refuses.
void advance(hlq_jio_JpegDec* dec) {
    if (++dec->mcuColumn >= dec->mcusPerRow) {
        dec->mcuColumn = 0;
        ++dec->mcuRow;
    }
}

}  // namespace

int32_t hlq_jio_JpegDec_decodeMCU(hlq_jio_JpegDec* dec, hlq_jio_Image* image, const int32_t* rect) {
    for (int32_t s = 0; s < dec->scanCount; ++s) {
        hlq_jio_JpegScanDec* scan = &dec->scanPool[s];
        // Sequential scans starting at or beyond needed hold no coefficients the chosen scale
        // uses.
        if (scan->Ss >= scan->needed) continue;
        if (scan->failed) {
            if (s == 0) {
                // A failed first scan has its blocks zeroed, so this MCU does not show blocks left
                // from an earlier one. Later scans are not run after any failure until
                // clearFailsToRead.
                for (int32_t j = 0; j < scan->Ns; ++j) {
                    // 64 coefficients of four bytes per block, as the int32 scratch block in
                    // nextMCULine is.
                    for (int32_t b = 0; b < 4; ++b) hlq_jio_custom_memset(scan->coefficients[j][b], 0, 64 * 4);
                }
            }
            break;
        }
        decodeScanBlocks(dec, scan, scan->needed, true);
    }
    // rect is left, top, right, bottom. MCUs whose right or bottom is at or before 0, or whose
    // left or top is at or past the image's edge, are decoded but not written.
    if (image && (dec->mode & HLQ_JIO_JPEGDEC_MODE_WRITE) && dec->writer && rect && rect[2] > 0 && rect[3] > 0 &&
        rect[0] < image->width && rect[1] < image->height) {
        const int32_t first = dec->firstComponentId;
        int32_t factors[6] = {0, 0, 0, 0, 0, 0};
        for (int32_t i = 0; i < dec->componentCount; ++i) {
            const hlq_jio_JpegComponent& c = dec->components[first + i];
            factors[2 * i] = c.H;
            factors[2 * i + 1] = c.V;
            // The IDCT turns each of the component's H * V coefficient blocks into its sample
            // block, clamped through the range table.
            for (int32_t b = 0; b < c.H * c.V; ++b) {
                dec->idct(dec->samples[i][b], dec->workspace, dec->coefficients[i][b], dec->range);
            }
        }
        // The right edge is rounded up to even: 37 becomes 38.
        const int32_t out[4] = {rect[0], rect[1], (rect[2] + 1) & ~1, rect[3]};
        // Absent components pass sampling factors of 0, and range + 512 lets writers index the
        // clamp table with signed values.
        dec->writer(image, dec->samples[0][0], dec->samples[1][0], dec->samples[2][0], out, factors[0], factors[1],
                    factors[2], factors[3], factors[4], factors[5], dec->scale, dec->range + 512);
    }
    advance(dec);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegDec_skipMCU(hlq_jio_JpegDec* dec) {
    for (int32_t s = 0; s < dec->scanCount; ++s) {
        hlq_jio_JpegScanDec* scan = &dec->scanPool[s];
        if (scan->Ss >= scan->needed) continue;
        // Sequential scans are skipped with needed 0. Progressive scans decode fully, because
        // their refinement scans read correction bits according to the coefficients the earlier
        // scans gave the block.
        const int32_t needed = dec->frameType == HLQ_JIO_JPEG_SEQUENTIAL ? 0 : scan->needed;
        decodeScanBlocks(dec, scan, needed, !scan->failed);
    }
    advance(dec);
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegDec_nextMCULine(hlq_jio_JpegDec* dec, int32_t afterMapLoad) {
    if (dec->frameType != HLQ_JIO_JPEG_PROGRESSIVE || dec->firstComponentId > 3 ||
        dec->components[dec->firstComponentId].V != 2) {
        return HALCYX_RESULT_OK;
    }
    hlq_jio_JpegScanDec* rowScans[16];
    int32_t count = 0;
    for (int32_t s = 0; s < dec->scanCount && count < 16; ++s) {
        hlq_jio_JpegScanDec* scan = &dec->scanPool[s];
        if (scan->Ns != 1 || scan->Cs[0] != dec->firstComponentId || scan->Ss >= scan->needed) continue;
        rowScans[count++] = scan;
        if (!afterMapLoad) {
            // At a new MCU row, the second reader stands at the start of this row's upper block
            // row, where it stopped after the previous row. The first reader and its predictors,
            // restart count and EOB run take over that state, and the second reader is then
            // carried over the upper row below.
            hlq_jio_JpegBitIStream_copy(&scan->firstReader, &scan->secondReader);
            for (int32_t j = 0; j < 3; ++j) scan->predictors[0][j] = scan->predictors[1][j];
            scan->restartsToGo[0] = scan->restartsToGo[1];
            scan->eobRuns[0] = scan->eobRuns[1];
        } else {
            // After a map load the restored state is in the first reader, so the second reader
            // starts from a copy of it.
            hlq_jio_JpegBitIStream_copy(&scan->secondReader, &scan->firstReader);
            for (int32_t j = 0; j < 3; ++j) scan->predictors[1][j] = scan->predictors[0][j];
            scan->restartsToGo[1] = scan->restartsToGo[0];
            scan->eobRuns[1] = scan->eobRuns[0];
        }
    }
    if (count == 0) return HALCYX_RESULT_OK;
    // Carry the second readers over the upper block row of this MCU row. The
    // scans run block by block in file order on a scratch block, so that a
    // refinement scan reads exactly the correction bits of the coefficients
    // the earlier scans gave that block.
    const hlq_jio_JpegComponent& comp = dec->components[dec->firstComponentId];
    // Example: width 100, 16-pixel MCUs, H 2: six columns of two blocks and a last column of one,
    // 13 blocks, which is 100 / 8 rounded up.
    const int32_t* quant = dec->quant[comp.Tq];
    const int32_t savedColumn = dec->mcuColumn;
    int32_t scratch[64];
    int32_t thrownAway = 0;
    for (int32_t n = 0; n < dec->mcusPerRow; ++n) {
        // Columns are walked from savedColumn, wrapping, so blockGrid sees the right column when
        // it trims the last one.
        dec->mcuColumn = (savedColumn + n) % dec->mcusPerRow;
        int32_t cols, rows;
        blockGrid(dec, rowScans[0], 0, &cols, &rows);
        for (int32_t col = 0; col < cols; ++col) {
            for (int32_t i = 0; i < 64; ++i) scratch[i] = 0;
            for (int32_t k = 0; k < count; ++k) {
                hlq_jio_JpegScanDec* scan = rowScans[k];
                // The decoded values and the failure flag are thrown away. Only the second reader,
                // its row-1 predictors, EOB run and restart count advance.
                scan->huffman(scratch, &thrownAway, &scan->predictors[1][0], &scan->eobRuns[1], &scan->secondReader,
                              scan, scan->dcTables[0], scan->acTables[0], dec->zigzag, quant, scan->needed);
                hlq_jio_JpegScanDec_checkRestart(scan, 1);
            }
        }
    }
    dec->mcuColumn = savedColumn;
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegDec_clearFailsToRead(hlq_jio_JpegDec* dec) {
    // Lets scans that failed on an earlier MCU be read again, as readMCUs does before each
    // request.
    for (int32_t s = 0; s < dec->scanCount; ++s) dec->scanPool[s].failed = 0;
    return HALCYX_RESULT_OK;
}

void hlq_jio_JpegDec_mcuRects(const hlq_jio_JpegDec* dec, int32_t* mcu, int32_t* clr, const hlq_jio_Image* image,
                              int32_t offsetX, int32_t offsetY, int32_t column, int32_t row) {
    // Both rects are left, top, right, bottom in output pixels. A zero rect means nothing to
    // decode or clear.
    for (int32_t i = 0; i < 4; ++i) mcu[i] = clr[i] = 0;
    const bool inside = column >= 0 && column < dec->mcusPerRow && row >= 0 && row < dec->mcuRows;
    const int32_t smw = dec->scaledMcuWidth, smh = dec->scaledMcuHeight;
    if (inside) {
        // The last column keeps only the pixels left in the scaled image. With scaledWidth 25 and
        // 4-pixel MCUs, ((4 - 1) & 24) + 1 = 1, so column 6 covers 24 to 25.
        const int32_t w = column == dec->mcusPerRow - 1 ? ((smw - 1) & (dec->scaledWidth - 1)) + 1 : smw;
        const int32_t h = row == dec->mcuRows - 1 ? ((smh - 1) & (dec->scaledHeight - 1)) + 1 : smh;
        mcu[0] = column * smw + offsetX;
        mcu[1] = row * smh + offsetY;
        mcu[2] = mcu[0] + w;
        mcu[3] = mcu[1] + h;
    }
    // For an edge MCU or a cell outside the grid, the whole cell, clamped to the image, is
    // cleared. Pixels beyond the image content then do not keep old values.
    if (image && (!inside || column == dec->mcusPerRow - 1 || row == dec->mcuRows - 1)) {
        const int32_t left = column * smw + offsetX, top = row * smh + offsetY;
        const int32_t cell[4] = {left, top, left + smw, top + smh};
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t limit = (i & 1) ? image->height : image->width;
            clr[i] = cell[i] < 0 ? 0 : (cell[i] > limit ? limit : cell[i]);
        }
    }
}

int32_t hlq_jio_JpegDec_readMCUScanline(hlq_jio_JpegDec* dec, hlq_jio_Image* image, int32_t offsetX, int32_t offsetY) {
    // Refused before header and scans, and once every MCU row has been read.
    if (!dec->input || !dec->headerRead || dec->mcuRow >= dec->mcuRows) return HALCYX_RESULT_BAD_STATE;
    const int32_t row = dec->mcuRow;
    while (dec->mcuRow == row) {
        // In RECORD mode the state before each MCU is saved, so readMCU can later restore it.
        if ((dec->mode & HLQ_JIO_JPEGDEC_MODE_RECORD) && dec->map) hlq_jio_JpegMap_saveState(dec->map);
        // The second readers are moved at each row's first column.
        if (dec->mcuColumn == 0) hlq_jio_JpegDec_nextMCULine(dec, 0);
        int32_t mcu[4], clr[4];
        hlq_jio_JpegDec_mcuRects(dec, mcu, clr, image, offsetX, offsetY, dec->mcuColumn, dec->mcuRow);
        if (clr[2] > clr[0] && clr[3] > clr[1] && image && dec->clear) dec->clear(image, clr);
        if (mcu[2] > mcu[0] && mcu[3] > mcu[1]) {
            hlq_jio_JpegDec_decodeMCU(dec, image, mcu);
        } else {
            // MCUs with an empty output rect are still read, through skipMCU, so the bit readers
            // stay in place for the following MCUs.
            hlq_jio_JpegDec_skipMCU(dec);
        }
    }
    return HALCYX_RESULT_OK;
}

int32_t hlq_jio_JpegDec_read(hlq_jio_JpegDec* dec, hlq_jio_Image* image, int32_t offsetX, int32_t offsetY) {
    int32_t result = HALCYX_RESULT_OK;
    // Runs readMCUScanline mcuRows times from the current row and ORs the results. Rows already
    // read make the surplus calls return BAD_STATE.
    for (int32_t i = 0; i < dec->mcuRows; ++i) result |= hlq_jio_JpegDec_readMCUScanline(dec, image, offsetX, offsetY);
    return result;
}

int32_t hlq_jio_JpegDec_readMCU(hlq_jio_JpegDec* dec, hlq_jio_Image* image, int32_t offsetX, int32_t offsetY,
                                int32_t column, int32_t row) {
    // Random access needs mode exactly 5 as given to setMode, and a map.
    if (!dec->input || !dec->headerRead || dec->mode != 5 || !dec->map) return HALCYX_RESULT_BAD_STATE;
    int32_t mcu[4], clr[4];
    hlq_jio_JpegDec_mcuRects(dec, mcu, clr, image, offsetX, offsetY, column, row);
    if (clr[2] > clr[0] && clr[3] > clr[1] && image && dec->clear) dec->clear(image, clr);
    // MCUs entirely outside the grid or image are only cleared.
    if (mcu[2] <= mcu[0] || mcu[3] <= mcu[1]) return HALCYX_RESULT_OK;
    // The map restores the readers, predictors and counts for this MCU, so it can be decoded
    // without reading what comes before it.
    const int32_t r = hlq_jio_JpegMap_loadState(dec->map, column, row);
    if (r != HALCYX_RESULT_OK) return r;
    // The map has prepared the MCU's line (the second readers of a two-row luma).
    return hlq_jio_JpegDec_decodeMCU(dec, image, mcu);
}

int32_t hlq_jio_JpegDec_readMCUs(hlq_jio_JpegDec* dec, hlq_jio_Image* image, int32_t offsetX, int32_t offsetY,
                                 const int32_t* rect) {
    if (!dec->input || !dec->headerRead || !rect) return HALCYX_RESULT_BAD_STATE;
    const int32_t mw = dec->scaledMcuWidth, mh = dec->scaledMcuHeight;
    if (mw <= 0 || mh <= 0) return HALCYX_RESULT_BAD_STATE;
    const int32_t left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    int32_t c0, c1, r0, r1;
    // Maps the output rect back to MCU columns and rows for each orientation, with the right and
    // bottom edges taken inclusively. For orientation 0, offset 0, 4-pixel MCUs and x from 10 to
    // 17: c0 = 2, c1 = 17 / 4 + 1 = 5, so columns 2 to 4. Orientation 1 takes columns from y and
    // rows from offsetX - x, 2 mirrors both axes, and 3 takes columns from offsetY - y and rows
    // from x.
    switch (dec->orientation) {
        case 0:
            c0 = (left - offsetX) / mw, c1 = (right - offsetX) / mw + 1;
            r0 = (top - offsetY) / mh, r1 = (bottom - offsetY) / mh + 1;
            break;
        case 1:
            c0 = (top - offsetY) / mw, c1 = (bottom - offsetY) / mw + 1;
            r0 = (offsetX - right) / mh, r1 = (offsetX - left) / mh + 1;
            break;
        case 2:
            c0 = (offsetX - right) / mw, c1 = (offsetX - left) / mw + 1;
            r0 = (offsetY - bottom) / mh, r1 = (offsetY - top) / mh + 1;
            break;
        case 3:
            c0 = (offsetY - bottom) / mw, c1 = (offsetY - top) / mw + 1;
            r0 = (left - offsetX) / mh, r1 = (right - offsetX) / mh + 1;
            break;
        default:
            return HALCYX_RESULT_BAD_STATE;
    }
    // The range is clamped to the grid. A start that divides to a negative value becomes 0.
    c1 = mini(c1, dec->mcusPerRow);
    r1 = mini(r1, dec->mcuRows);
    c0 = maxi(c0, 0);
    r0 = maxi(r0, 0);
    // Each request starts with no scan marked failed, so one bad MCU does not blank later
    // requests.
    hlq_jio_JpegDec_clearFailsToRead(dec);
    int32_t result = HALCYX_RESULT_OK;
    for (int32_t r = r0; r < r1; ++r) {
        for (int32_t c = c0; c < c1; ++c) result |= hlq_jio_JpegDec_readMCU(dec, image, offsetX, offsetY, c, r);
    }
    return result;
}
