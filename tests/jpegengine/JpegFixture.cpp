/*
 * Builds JPEG test fixtures with libjpeg and reads them back through libjpeg for comparison.
 * makePixels produces a deterministic picture from a Spec, makeJpegFromPixels encodes a pixel
 * buffer under the Spec's sampling, quality, scan layout and restart settings, and makeJpeg chains
 * the two. decodeRaw and readBlock decode a finished JPEG into cropped component planes, or into
 * one block's quantised coefficients with its quantiser. Each function that calls libjpeg installs
 * onError through an ErrorJump, so a libjpeg failure longjmps back to its setjmp point, destroys
 * the codec object and throws std::runtime_error.
 */
#include "JpegFixture.h"

#include <cstdio>
#include <cmath>
#include <csetjmp>
#include <stdexcept>

#include <jpeglib.h>

namespace jpegfix {

namespace {

// mgr must stay the first member: libjpeg only holds a pointer to mgr, and onError casts that
// pointer back to the whole ErrorJump.
struct ErrorJump {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Replaces libjpeg's error_exit so a fatal error jumps back to the caller's setjmp instead of
// ending the process; it must not return.
void onError(j_common_ptr cinfo) {
    ErrorJump* e = reinterpret_cast<ErrorJump*>(cinfo->err);
    longjmp(e->jump, 1);
}

}  // namespace

// Pixels are interleaved, n bytes per pixel, rows of width*n bytes, which is the layout
// makeJpegFromPixels reads. Any components value other than 1 yields three channels.
std::vector<uint8_t> makePixels(const Spec& s) {
    const int n = s.components == 1 ? 1 : 3;
    std::vector<uint8_t> px(static_cast<size_t>(s.width) * s.height * n);
    // The seed is folded into the generator's start, so each seed gives a different but repeatable
    // noise pattern.
    unsigned r = s.seed * 2654435761u + 7;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            // A linear congruential step; (r >> 16) % 13 - 6 keeps the noise in -6..6.
            r = r * 1103515245u + 12345u;
            const int noise = static_cast<int>((r >> 16) % 13) - 6;
            // Dividing by width-1 makes the last column reach fx = 1; a width of 1 divides by 1
            // instead of by zero.
            const double fx = static_cast<double>(x) / (s.width > 1 ? s.width - 1 : 1);
            const double fy = static_cast<double>(y) / (s.height > 1 ? s.height - 1 : 1);
            // A tiling of 11x7 cells where every fifth diagonal band is an edge; x=0, y=0 is an
            // edge, so its red is 40 + 0 + 0 + 40 = 80 before noise.
            const bool edge = ((x / 11) + (y / 7)) % 5 == 0;
            int c[3];
            c[0] = static_cast<int>(40 + 170 * fx + 30 * std::sin(y * 0.3)) + noise + (edge ? 40 : 0);
            c[1] = static_cast<int>(200 - 120 * fy + 25 * std::cos(x * 0.21)) + noise;
            c[2] = static_cast<int>(90 + 90 * fx * fy) + noise - (edge ? 50 : 0);
            // Greyscale keeps only c[0]; each value is clamped to 0..255 before storing.
            for (int k = 0; k < n; ++k) {
                const int v = c[k] < 0 ? 0 : (c[k] > 255 ? 255 : c[k]);
                px[(static_cast<size_t>(y) * s.width + x) * n + k] = static_cast<uint8_t>(v);
            }
        }
    }
    return px;
}

std::vector<uint8_t> makeJpegFromPixels(const Spec& s, const std::vector<uint8_t>& px) {
    jpeg_compress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onError;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // setjmp must be armed before jpeg_create_compress so errors from any later libjpeg call land
    // here.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(out);
        throw std::runtime_error("libjpeg could not encode the fixture");
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates the output buffer and grows it as needed; it is released with free after
    // copying into the vector.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(s.width);
    cinfo.image_height = static_cast<JDIMENSION>(s.height);
    cinfo.input_components = s.components == 1 ? 1 : 3;
    cinfo.in_color_space = s.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline quantiser values, so each table entry stays within 1..255.
    jpeg_set_quality(&cinfo, s.quality, TRUE);
    // Sampling factors are set after jpeg_set_defaults, which would otherwise overwrite them.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = s.h[c];
        cinfo.comp_info[c].v_samp_factor = s.v[c];
    }
    // scans lives for the whole function because libjpeg keeps the scan_info pointer until
    // compression finishes.
    jpeg_scan_info scans[3];
    if (s.progressive) {
        jpeg_simple_progression(&cinfo);
    } else if (s.separateScans) {
        // One full-spectrum scan per component (Ss 0..Se 63, no successive approximation), giving
        // a non-interleaved sequential file.
        for (int c = 0; c < cinfo.num_components; ++c) {
            scans[c].comps_in_scan = 1;
            scans[c].component_index[0] = c;
            scans[c].Ss = 0;
            scans[c].Se = 63;
            scans[c].Ah = 0;
            scans[c].Al = 0;
        }
        cinfo.scan_info = scans;
        cinfo.num_scans = cinfo.num_components;
    }
    cinfo.restart_interval = static_cast<unsigned>(s.restartInterval);
    jpeg_start_compress(&cinfo, TRUE);
    const int stride = s.width * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes non-const rows but only reads them; each row starts next_scanline * stride
        // bytes into px.
        JSAMPROW row = const_cast<JSAMPROW>(px.data() + static_cast<size_t>(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The encoded bytes are copied into a vector before the libjpeg buffer is freed.
    std::vector<uint8_t> result(out, out + outSize);
    free(out);
    return result;
}

std::vector<uint8_t> makeJpeg(const Spec& s) { return makeJpegFromPixels(s, makePixels(s)); }

Planes decodeRaw(const std::vector<uint8_t>& jpeg) {
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onError;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw std::runtime_error("libjpeg could not decode the fixture");
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Raw output returns each component at its own downsampled size, so planes come straight from
    // the IDCT without colour conversion; JDCT_ISLOW selects libjpeg's accurate integer IDCT.
    cinfo.raw_data_out = TRUE;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    Planes p;
    p.components = cinfo.num_components;
    p.hmax = cinfo.max_h_samp_factor;
    p.vmax = cinfo.max_v_samp_factor;
    std::vector<std::vector<uint8_t>> padded(p.components);
    int paddedWidth[3] = {0, 0, 0};
    for (int c = 0; c < p.components; ++c) {
        jpeg_component_info& ci = cinfo.comp_info[c];
        p.h[c] = ci.h_samp_factor;
        p.v[c] = ci.v_samp_factor;
        p.width[c] = static_cast<int>(ci.downsampled_width);
        p.height[c] = static_cast<int>(ci.downsampled_height);
        // Buffers span whole blocks; 64 extra rows absorb a last pass that overruns them. For
        // height 33 with v 2,1,1, luma has 5 block rows (40 lines) but three passes of 16 write 48
        // lines.
        paddedWidth[c] = static_cast<int>(ci.width_in_blocks) * 8;
        padded[c].resize(static_cast<size_t>(paddedWidth[c]) * (ci.height_in_blocks * 8 + 64));
    }
    // jpeg_read_raw_data must be offered one iMCU row per call: vmax*8 lines, as v[c]*8 rows for
    // each component.
    const int rowsPerPass = p.vmax * 8;
    int done = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        std::vector<JSAMPROW> rows[3];
        JSAMPARRAY planes[3];
        for (int c = 0; c < p.components; ++c) {
            const int n = p.v[c] * 8;
            for (int r = 0; r < n; ++r) {
                // done counts completed passes, so pass k writes component rows k*v*8 onward.
                const int yy = done * p.v[c] * 8 + r;
                rows[c].push_back(padded[c].data() + static_cast<size_t>(yy) * paddedWidth[c]);
            }
            planes[c] = rows[c].data();
        }
        jpeg_read_raw_data(&cinfo, planes, static_cast<JDIMENSION>(rowsPerPass));
        ++done;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Crops the block-padded buffers to downsampled_width by downsampled_height for each
    // component.
    for (int c = 0; c < p.components; ++c) {
        p.plane[c].resize(static_cast<size_t>(p.width[c]) * p.height[c]);
        for (int y = 0; y < p.height[c]; ++y) {
            for (int x = 0; x < p.width[c]; ++x) {
                p.plane[c][static_cast<size_t>(y) * p.width[c] + x] =
                    padded[c][static_cast<size_t>(y) * paddedWidth[c] + x];
            }
        }
    }
    return p;
}

Block readBlock(const std::vector<uint8_t>& jpeg, int component, int bx, int by) {
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onError;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw std::runtime_error("libjpeg could not read coefficients");
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Reads every scan into coefficient arrays without running the IDCT; the component's
    // quant_table is read only afterwards.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    jpeg_component_info& ci = cinfo.comp_info[component];
    // Fetches only block row by, read-only; component, bx and by are not range-checked, so callers
    // must keep them inside the image.
    JBLOCKARRAY rows = (cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[component],
                                                       static_cast<JDIMENSION>(by), 1, FALSE);
    Block b;
    for (int k = 0; k < 64; ++k) {
        // Both arrays are copied in libjpeg's natural (row-major) order, not zigzag.
        b.coef[k] = rows[0][bx][k];
        b.quant[k] = ci.quant_table->quantval[k];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return b;
}

}  // namespace jpegfix
