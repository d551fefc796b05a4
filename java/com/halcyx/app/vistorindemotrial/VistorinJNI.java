package com.halcyx.app.vistorindemotrial;

/**
 * The object eraser's demo application class (libobjecteraser_jni). A run:
 * createNativeObject, getBufferSize, initialize, startBy..., addImageBy...
 * for each further photo, detect, getObjectRects and the exclusions as
 * wanted, renderWithBy... with the photos after the base in the order they
 * were added, the output natives, finalize, deleteNativeObject. Every int
 * answer but the handle, the buffer size and the version is a result code:
 * 0 for success, or the error bits 0x80000001 (parameter), 0x80000002
 * (state), 0x80000004 (memory), 0x80000008 (file), 0x80000010
 * (unsupported), OR-ed over the steps of one call.
 *
 * Raw frames are files of width * height * 3 / 2 bytes: the Y plane, then
 * the interleaved chroma with V before U ("YVU420_SEMIPLANAR"). Rectangles
 * are int[4] rows {left, top, right, bottom}, right and bottom inclusive.
 */
public final class VistorinJNI {
    private VistorinJNI() {}

    /** A handle for the calls below; 0 when it cannot be made. */
    public static native int createNativeObject();

    /** Releases the handle and whatever its run still holds. */
    public static native void deleteNativeObject(int handle);

    public static native String getVersion();

    /** Bytes of work buffer a run of these photos needs; 0 for an unsupported format. */
    public static native int getBufferSize(int width, int height, String format, int imageCount);

    public static native int initialize(int handle, int bufferSize, int width, int height, String format,
                                        int imageCount);

    /** Refused: a run starts with a photo. */
    public static native int start(int handle);

    public static native int startByJpegFile(int handle, String format, String path);

    public static native int startByRawFile(int handle, int width, int height, String path);

    public static native int addImageByJpegFile(int handle, String path, String format);

    public static native int addImageByRawFile(int handle, String path, int width, int height);

    public static native int detect(int handle);

    /** Fills up to rects.length rows; count[0] receives the number of objects found. */
    public static native int getObjectRects(int handle, int[][] rects, int[] count);

    /** Areas (at most 20) that keep the base photo's content. */
    public static native int setExclusionRects(int handle, int[][] rects, int count);

    /**
     * A coarse mask over the picture, each cell covering width / maskWidth by
     * height / maskHeight pixels: zero cells keep the base photo's content,
     * non-zero cells may be erased.
     */
    public static native int setExclusionImage(int handle, int[] mask, int maskWidth, int maskHeight, int width,
                                               int height);

    /** Refused: rendering takes the photos again. */
    public static native int render(int handle);

    public static native int renderWithByJpegFile(int handle, String format, String[] paths);

    public static native int renderWithByRawFile(int handle, int width, int height, String[] paths);

    /** The erased picture as 0xAARRGGBB pixels, row by row. */
    public static native int getOutputImageByArgbData(int handle, int width, int height, int[] argb);

    public static native int writeOutputImageToJpegFile(int handle, int width, int height, String format,
                                                        String path);

    /** A raw frame file as 0xAARRGGBB pixels, row by row. */
    public static native int decodeFileToArgb(int width, int height, String path, int[] argb);

    public static native int setDetectThreshold(int handle, int threshold);

    public static native int getDetectThreshold(int handle, int[] threshold);

    public static native int finalize(int handle);

    /** Does nothing; kept for the application's older call sequence. */
    public static native int setBaseFrame();
}
