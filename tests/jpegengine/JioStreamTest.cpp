// Byte streams and the buffered file input stream, watched through a
// recording table of file callbacks over an in-memory file system.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "JioIStreamFile.h"
#include "JioImage.h"
#include "JioStream.h"
#include "JpegFixture.h"

namespace {

// The file callbacks: files live in a map, every call is logged.
struct FakeFiles {
    // State of one open file: which map entry it names, the read/write offset, and whether it is
    // open.
    struct Cell {
        std::string name;
        size_t position = 0;
        bool open = false;
    };
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> log;
    std::vector<Cell*> cells;
    // refuseOpen makes every open fail; noCells makes allocFileCell return null.
    bool refuseOpen = false;
    bool noCells = false;

    // freeFileCell only logs, so every cell allocFileCell made is deleted here.
    ~FakeFiles() {
        for (Cell* c : cells) delete c;
    }
    // Builds the callback table; the lambdas capture nothing, so they convert to plain function
    // pointers and reach this object through userData.
    halcyx_JpegIoCallbacks table() {
        halcyx_JpegIoCallbacks t{};
        t.userData = this;
        t.allocFileCell = [](void* u) -> void* {
            auto* self = static_cast<FakeFiles*>(u);
            self->log.push_back("alloc");
            if (self->noCells) return nullptr;
            self->cells.push_back(new Cell);
            return self->cells.back();
        };
        t.freeFileCell = [](void* u, void*) { static_cast<FakeFiles*>(u)->log.push_back("free"); };
        // Mode wb empties or creates the file; any other mode fails for a missing name, though the
        // cell is already named and marked open by then.
        t.open = [](void* u, const char* path, const char* mode, void* cell, int32_t ext) -> int32_t {
            auto* self = static_cast<FakeFiles*>(u);
            self->log.push_back(std::string("open ") + path + " " + mode + " " + std::to_string(ext));
            if (self->refuseOpen) return -1;
            auto* c = static_cast<Cell*>(cell);
            c->name = path;
            c->position = 0;
            c->open = true;
            if (std::string(mode) == "wb")
                self->files[path].clear();
            else if (!self->files.count(path))
                return -1;
            return 0;
        };
        t.close = [](void* u, void* cell) -> int32_t {
            static_cast<FakeFiles*>(u)->log.push_back("close");
            static_cast<Cell*>(cell)->open = false;
            return 0;
        };
        // Copies up to n bytes from the cell's offset and returns fewer at the end of the file.
        t.read = [](void* u, void* buffer, int32_t n, void* cell) -> int32_t {
            auto* self = static_cast<FakeFiles*>(u);
            auto* c = static_cast<Cell*>(cell);
            self->log.push_back("read " + std::to_string(n));
            const auto& f = self->files[c->name];
            int32_t got = 0;
            while (got < n && c->position < f.size()) static_cast<uint8_t*>(buffer)[got++] = f[c->position++];
            return got;
        };
        // Grows the file as needed; after a seek past the end, resize fills the gap with zero
        // bytes.
        t.write = [](void* u, const void* data, int32_t n, void* cell) -> int32_t {
            auto* self = static_cast<FakeFiles*>(u);
            auto* c = static_cast<Cell*>(cell);
            self->log.push_back("write " + std::to_string(n));
            auto& f = self->files[c->name];
            if (f.size() < c->position + n) f.resize(c->position + n);
            for (int32_t i = 0; i < n; ++i) f[c->position++] = static_cast<const uint8_t*>(data)[i];
            return n;
        };
        // Seek only moves the offset and never checks it against the file size.
        t.seek = [](void* u, void* cell, int32_t offset) -> int32_t {
            static_cast<FakeFiles*>(u)->log.push_back("seek " + std::to_string(offset));
            static_cast<Cell*>(cell)->position = static_cast<size_t>(offset);
            return 0;
        };
        return t;
    }
    // Returns the calls logged since the last take and starts a new log.
    std::vector<std::string> take() {
        auto out = log;
        log.clear();
        return out;
    }
};

using Log = std::vector<std::string>;

// Members are built in declaration order, fs first, and destroyed in reverse, so the fake files
// outlive the work heap and any callback made during its teardown.
struct StreamEnv {
    StreamEnv() { hlq_jio_IF_setCallback(&work.env.callbacks, &(table = fs.table())); }
    FakeFiles fs;
    halcyx_JpegIoCallbacks table;
    jpegfix::Work work{1u << 20};
};

// Deterministic test data: byte i is i * 31 + seed, modulo 256.
std::vector<uint8_t> bytes(int n, int seed = 0) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 31 + seed);
    return v;
}

TEST(JioOStreamFile, WindowFlushesAndSeeksOnlyWhenNeeded) {
    StreamEnv e;
    hlq_jio_OStreamFile out(&e.work.env);
    ASSERT_EQ(hlq_jio_OStreamFile_open(&out, "a.jpg"), 0);
    // Opening allocates a file cell and opens for writing with extension 0.
    EXPECT_EQ(e.fs.take(), (Log{"alloc", "open a.jpg wb 0"}));
    const auto ten = bytes(10), five = bytes(5, 9);
    EXPECT_EQ(out.write(ten.data(), 10), 10);
    // The seek to 100 flushes the 10 buffered bytes; the file's offset is already 0, so no seek
    // call is logged.
    EXPECT_EQ(out.seek(100), 0);
    EXPECT_EQ(out.write(five.data(), 5), 5);
    EXPECT_EQ(e.fs.take(), (Log{"write 10"}));  // the first window, no seek
    // tell counts the 5 buffered bytes past 100.
    EXPECT_EQ(out.tell(), 105);
    hlq_jio_OStreamFile_close(&out);
    // Close flushes the second window at its own position and then closes; the fake zero-fills
    // bytes 10 to 99.
    EXPECT_EQ(e.fs.take(), (Log{"seek 100", "write 5", "close"}));
    ASSERT_EQ(e.fs.files["a.jpg"].size(), 105u);
    EXPECT_EQ(e.fs.files["a.jpg"][100], five[0]);

    // A write as large as the buffer goes straight through after the window.
    ASSERT_EQ(hlq_jio_OStreamFile_open(&out, "b.jpg"), 0);
    const auto big = bytes(16384, 3);
    out.write(ten.data(), 10);
    // The window holds 10 bytes; a 16384-byte write matches the buffer size, so the 10 are flushed
    // and the 16384 pass straight through.
    out.write(big.data(), 16384);
    EXPECT_EQ(e.fs.take(), (Log{"open b.jpg wb 0", "write 10", "write 16384"}));
    // A write that overflows the window flushes the full window and keeps the rest.
    const auto hundred = bytes(100, 4), rest = bytes(16380, 5);
    out.write(hundred.data(), 100);
    // 100 + 16380 = 16480 bytes: the window fills to 16384 and is written, and 96 stay buffered
    // until close.
    out.write(rest.data(), 16380);
    EXPECT_EQ(e.fs.take(), (Log{"write 16384"}));
    hlq_jio_OStreamFile_close(&out);
    EXPECT_EQ(e.fs.take(), (Log{"write 96", "close"}));
    ASSERT_EQ(e.fs.files["b.jpg"].size(), 10u + 16384u + 100u + 16380u);
    EXPECT_EQ(e.fs.files["b.jpg"].back(), rest.back());
    // A file stream does not support sync.
    EXPECT_EQ(hlq_jio_OStreamFile_sync(&out), HALCYX_RESULT_UNSUPPORTED);
    hlq_jio_destruct_OStreamFile(&out);
    EXPECT_EQ(e.fs.take(), (Log{"free"}));
}

TEST(JioOStreamFile, WholeInMemoryModeKeepsEverythingInItsBuffer) {
    StreamEnv e;
    hlq_jio_OStreamFile out(&e.work.env);
    // A 64-byte buffer with whole-in-memory mode on: apart from the cell allocation, nothing
    // reaches the file callbacks.
    hlq_jio_OStreamFile_setBufferSize(&out, 64, 1);
    ASSERT_EQ(hlq_jio_OStreamFile_open(&out, "mem"), 0);
    const auto data = bytes(40);
    EXPECT_EQ(out.write(data.data(), 40), 40);
    // A seek inside the buffer succeeds, but a 5-byte write from 60 would end at 65, past 64, and
    // fails with -1; so does a seek to 65.
    EXPECT_EQ(out.seek(60), 0);
    EXPECT_EQ(out.write(data.data(), 5), -1);
    EXPECT_EQ(out.seek(65), -1);
    uint8_t* buffer = nullptr;
    int32_t length = 0;
    // The stream hands over its buffer and the furthest position, 60; the caller owns the buffer
    // and frees it from the work heap, and the stream is left with a 16384-byte window and the
    // mode off.
    hlq_jio_OStreamFile_closeAndProcessBuffer(&out, &buffer, &length);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(length, 60);
    EXPECT_EQ(buffer[39], data[39]);
    EXPECT_EQ(hlq_jio_Heap_free(&e.work.env.heap, buffer), 0);
    EXPECT_EQ(e.fs.take(), (Log{"alloc"}));  // no file touched
    EXPECT_EQ(out.bufferSize, 16384);
    EXPECT_EQ(out.wholeInMemory, 0);
}

TEST(JioOStreamFile, RefusedOpenLeavesAClosedStreamThatStoresNothing) {
    StreamEnv e;
    e.fs.refuseOpen = true;
    hlq_jio_OStreamFile out(&e.work.env);
    // After a refused open, writes store nothing and return 0, and destruction leaves the heap
    // check at 1, as after the other teardowns here.
    EXPECT_EQ(hlq_jio_OStreamFile_open(&out, "x"), HALCYX_RESULT_FILE_ERROR);
    const auto data = bytes(4);
    EXPECT_EQ(out.write(data.data(), 4), 0);
    hlq_jio_destruct_OStreamFile(&out);
    EXPECT_EQ(hlq_jio_Heap_checks(&e.work.env.heap), 1);
}

TEST(JioOStreamMemory, CapacitySeekAndSync) {
    StreamEnv e;
    uint8_t mem[8];
    hlq_jio_OStreamMemory out(&e.work.env);
    // Output goes into the caller's 8 bytes; open only records the file name.
    hlq_jio_OStreamMemory_setMemory(&out, mem, mem + 8);
    ASSERT_EQ(hlq_jio_OStreamMemory_open(&out, "dummy.tmp"), 0);
    const auto data = bytes(10);
    // Only 8 of the 10 bytes fit; a seek to 8 succeeds, while 9 and negative offsets fail.
    EXPECT_EQ(out.write(data.data(), 10), 8);
    EXPECT_EQ(out.seek(9), HALCYX_RESULT_FILE_ERROR);
    EXPECT_EQ(out.seek(8), 0);
    EXPECT_EQ(out.seek(-1), HALCYX_RESULT_FILE_ERROR);
    // sync writes the stored bytes to the named file through the callbacks; a second sync without
    // a new open is refused.
    EXPECT_EQ(hlq_jio_OStreamMemory_sync(&out), 0);
    EXPECT_EQ(e.fs.files["dummy.tmp"].size(), 8u);
    EXPECT_EQ(hlq_jio_OStreamMemory_sync(&out), HALCYX_RESULT_BAD_STATE);
    // Reopening under the same name clears the flag and keeps the content length.
    ASSERT_EQ(hlq_jio_OStreamMemory_open(&out, "dummy.tmp"), 0);
    // Reopening rewinds to 0 but keeps the 8 stored bytes, which the next sync writes through a
    // fresh cell that is freed afterwards.
    EXPECT_EQ(out.tell(), 0);
    e.fs.take();
    EXPECT_EQ(hlq_jio_OStreamMemory_sync(&out), 0);
    EXPECT_EQ(e.fs.take(), (Log{"alloc", "open dummy.tmp wb 0", "write 8", "close", "free"}));
    hlq_jio_destruct_OStreamMemory(&out);
    EXPECT_EQ(hlq_jio_Heap_checks(&e.work.env.heap), 1);
}

TEST(JioIStreamMemory, ReadsAndSeeksClampToTheData) {
    jpegfix::Work work(1u << 16);
    const auto data = bytes(10);
    hlq_jio_IStreamMemory in(&work.env);
    hlq_jio_IStreamMemory_setMemory(&in, data.data(), data.data() + 10);
    uint8_t buf[16];
    // Reads return fewer bytes at the end and 0 once none are left.
    EXPECT_EQ(in.read(buf, 4), 4);
    EXPECT_EQ(in.tell(), 4);
    EXPECT_EQ(in.read(buf, 16), 6);
    EXPECT_EQ(in.read(buf, 1), 0);
    in.seek(3);
    EXPECT_EQ(in.tell(), 3);
    // Seeks past the end stop at the data's length, 10.
    in.seek(11);
    EXPECT_EQ(in.tell(), 10);
    in.seek(-1);  // compares as a large unsigned value
    EXPECT_EQ(in.tell(), 10);
    // A negative count reads nothing.
    EXPECT_EQ(in.read(buf, -5), 0);
}

TEST(JioEndian, ReadersAndWriters) {
    jpegfix::Work work(1u << 16);
    const std::vector<uint8_t> data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    hlq_jio_IStreamMemory in(&work.env);
    hlq_jio_IStreamMemory_setMemory(&in, data.data(), data.data() + data.size());
    uint32_t v32;
    uint16_t v16;
    uint64_t v64;
    hlq_jio_IStream_read32BE(&in, &v32);
    EXPECT_EQ(v32, 0x12345678u);
    in.seek(0);
    hlq_jio_IStream_read32LE(&in, &v32);
    EXPECT_EQ(v32, 0x78563412u);
    in.seek(0);
    hlq_jio_IStream_read64BE(&in, &v64);
    EXPECT_EQ(v64, 0x123456789ABCDEF0ull);
    in.seek(0);
    hlq_jio_IStream_read64LE(&in, &v64);
    EXPECT_EQ(v64, 0xF0DEBC9A78563412ull);
    in.seek(0);
    hlq_jio_IStream_read16BE(&in, &v16);
    EXPECT_EQ(v16, 0x1234);
    // The 16-bit BE read advanced by two, so this LE read takes bytes 0x56 and 0x78.
    hlq_jio_IStream_read16LE(&in, &v16);
    EXPECT_EQ(v16, 0x7856);
    in.seek(7);  // a short read leaves the missing bytes at 0
    hlq_jio_IStream_read32BE(&in, &v32);
    EXPECT_EQ(v32, 0xF0000000u);

    uint8_t mem[16] = {};
    hlq_jio_OStreamMemory out(&work.env);
    // The writable area is 15 bytes: 2 + 4 + 8 = 14 fit, and the last 16-bit write finds only one.
    hlq_jio_OStreamMemory_setMemory(&out, mem, mem + 15);
    const uint16_t soi = 0xFFD8;
    EXPECT_EQ(hlq_jio_OStream_write16BE(&out, &soi), 0);
    EXPECT_EQ(mem[0], 0xFF);
    EXPECT_EQ(mem[1], 0xD8);
    const uint32_t w = 0x01020304;
    EXPECT_EQ(hlq_jio_OStream_write32LE(&out, &w), 0);
    // LE writes the low byte first; the 64-bit BE value starts at offset 6.
    EXPECT_EQ(mem[2], 4);
    const uint64_t w64 = 0x1122334455667788ull;
    EXPECT_EQ(hlq_jio_OStream_write64BE(&out, &w64), 0);
    EXPECT_EQ(mem[6], 0x11);
    EXPECT_EQ(hlq_jio_OStream_write16LE(&out, &soi), HALCYX_RESULT_FILE_ERROR);  // one byte of room
    hlq_jio_destruct_OStreamMemory(&out);
}

struct InputFixture : StreamEnv {
    // in.jpg holds size bytes of the seed-1 pattern.
    explicit InputFixture(int size) { fs.files["in.jpg"] = bytes(size, 1); }
};

TEST(JioIStreamFile, NormalModeReadsThroughItsWindow) {
    InputFixture e(30000);
    hlq_jio_IStreamFile in(&e.work.env);
    ASSERT_EQ(hlq_jio_IStreamFile_open(&in, "in.jpg"), 0);
    EXPECT_EQ(e.fs.take(), (Log{"alloc", "open in.jpg rb 0"}));
    std::vector<uint8_t> buf(20000);
    // The first read fills the whole 16384-byte window from the file; the next 100 bytes come from
    // it with no call.
    EXPECT_EQ(in.read(buf.data(), 10), 10);
    EXPECT_EQ(e.fs.take(), (Log{"read 16384"}));
    EXPECT_EQ(in.read(buf.data(), 100), 100);
    EXPECT_EQ(e.fs.take(), Log{});
    // Straddling the window's end: refilled as a whole at the position.
    in.seek(16380);
    EXPECT_EQ(in.read(buf.data(), 10), 10);
    // The window is reloaded from 16380, so it starts at the requested byte.
    EXPECT_EQ(e.fs.take(), (Log{"seek 16380", "read 16384"}));
    EXPECT_EQ(buf[0], e.fs.files["in.jpg"][16380]);
    // Larger than the window: straight into the caller's buffer.
    in.seek(0);
    EXPECT_EQ(in.read(buf.data(), 20000), 20000);
    EXPECT_EQ(e.fs.take(), (Log{"seek 0", "read 20000"}));
    // Beyond the end: the seek succeeds, the read gives nothing.
    EXPECT_EQ(in.seek(50000), 0);
    EXPECT_EQ(in.read(buf.data(), 10), 0);
    // Reopening the same path only rewinds.
    e.fs.take();
    EXPECT_EQ(hlq_jio_IStreamFile_open(&in, "in.jpg"), 0);
    EXPECT_EQ(in.tell(), 0);
    EXPECT_EQ(e.fs.take(), Log{});
    hlq_jio_destruct_IStreamFile(&in);
    // Destruction closes the file and frees its cell, leaving the heap check at 1.
    EXPECT_EQ(e.fs.take(), (Log{"close", "free"}));
    EXPECT_EQ(hlq_jio_Heap_checks(&e.work.env.heap), 1);
}

TEST(JioIStreamFile, CompoundModeKeepsTheBeginningInTheExtendBuffer) {
    InputFixture e(30000);
    std::vector<uint8_t> extend(100000);
    hlq_jio_IStreamFile in(&e.work.env);
    // Compound mode needs an extend buffer before open.
    ASSERT_EQ(hlq_jio_IStreamFile_setMode(&in, 1), 0);
    EXPECT_EQ(hlq_jio_IStreamFile_open(&in, "in.jpg"), HALCYX_RESULT_BAD_STATE);  // no extend buffer yet
    ASSERT_EQ(hlq_jio_IStreamFile_setBuffer(&in, extend.data(), 100000), 0);
    // openExt fails for a name missing from the fake file map; in3.jpg is still missing after
    // in2.jpg is added.
    ASSERT_EQ(hlq_jio_IStreamFile_openExt(&in, "in2.jpg", 7), HALCYX_RESULT_FILE_ERROR);
    e.fs.files["in2.jpg"] = e.fs.files["in.jpg"];
    ASSERT_EQ(hlq_jio_IStreamFile_openExt(&in, "in3.jpg", 7), HALCYX_RESULT_FILE_ERROR);
    ASSERT_EQ(hlq_jio_IStreamFile_openExt(&in, "in.jpg", 7), 0);
    e.fs.take();
    uint8_t buf[64];
    EXPECT_EQ(in.read(buf, 10), 10);
    // Reads land in the extend buffer in 16384-byte chunks from offset 0.
    EXPECT_EQ(e.fs.take(), (Log{"seek 0", "read 16384"}));
    in.seek(20000);
    EXPECT_EQ(in.read(buf, 10), 10);
    // Reaching 20000 reads the next chunk from 16384; only 13616 bytes remain, so extendLimit ends
    // at the file length, 30000.
    EXPECT_EQ(e.fs.take(), (Log{"seek 16384", "read 16384"}));  // short: the file ends at 30000
    EXPECT_EQ(in.extendLimit, 30000);
    EXPECT_EQ(buf[0], e.fs.files["in.jpg"][20000]);
    // The beginning again: from memory.
    in.seek(5);
    // Offsets below extendLimit come from the extend buffer with no file calls, and offset 30000
    // gives nothing.
    EXPECT_EQ(in.read(buf, 64), 64);
    EXPECT_EQ(e.fs.take(), Log{});
    in.seek(30000);
    EXPECT_EQ(in.read(buf, 10), 0);
    // The mode cannot be changed while a file is open in it.
    EXPECT_EQ(hlq_jio_IStreamFile_setMode(&in, 0), HALCYX_RESULT_BAD_STATE);
    hlq_jio_destruct_IStreamFile(&in);
    EXPECT_EQ(hlq_jio_Heap_checks(&e.work.env.heap), 1);
}

TEST(JioIStreamFile, AStreamWithoutItsWindowReadsNothing) {
    InputFixture e(1000);
    hlq_jio_IStreamFile in(&e.work.env);
    // A window too large for the heap: the file opens, the window does not.
    hlq_jio_IStreamFile_setBufferSize(&in, 2 << 20);
    EXPECT_EQ(hlq_jio_IStreamFile_open(&in, "in.jpg"), HALCYX_RESULT_NO_MEMORY);
    uint8_t buf[16];
    EXPECT_EQ(in.read(buf, 16), 0);
    // Forcing compound mode succeeds but reads still give 0; after close, reads give 0 and a seek
    // fails.
    EXPECT_EQ(hlq_jio_IStreamFile_changeModeForce(&in, 1), 0);
    EXPECT_EQ(hlq_jio_IStreamFile_read(&in, buf, 16), 0);
    EXPECT_EQ(hlq_jio_IStreamFile_close(&in), 0);
    EXPECT_EQ(in.read(buf, 16), 0);
    EXPECT_EQ(in.seek(0), HALCYX_RESULT_FILE_ERROR);
    hlq_jio_destruct_IStreamFile(&in);
    EXPECT_EQ(hlq_jio_Heap_checks(&e.work.env.heap), 1);

    // Without a file cell nothing opens.
    e.fs.noCells = true;
    hlq_jio_IStreamFile none(&e.work.env);
    // allocFileCell returns null, and open reports a bad state.
    EXPECT_EQ(hlq_jio_IStreamFile_open(&none, "in.jpg"), HALCYX_RESULT_BAD_STATE);
    hlq_jio_destruct_IStreamFile(&none);
}

}  // namespace
