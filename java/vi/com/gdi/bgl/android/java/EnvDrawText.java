package vi.com.gdi.bgl.android.java;

/**
 * The map engine's text renderer: draws a string into an int array of
 * pixels for a GL texture and measures its characters. This build's
 * renderer is deterministic so that the natives' textures can be checked
 * pixel for pixel: every UTF-16 unit is a cell of fontSize / 2 (at least 1)
 * pixels across and fontSize (at least 1) rows high; the cell of a unit
 * other than a space is filled with the first colour, taken as the pixel
 * word itself (on a little-endian device its bytes in memory are red,
 * green, blue, alpha), everything else is 0. The texture is the text's
 * box rounded up to powers of two, rows from the top.
 *
 * Tests steer the answers through the static fields below and read back
 * what was asked.
 */
public final class EnvDrawText {
    /** drawText answers null (the sizes are still written). */
    public static boolean answerNull;
    /** drawText answers this many pixels fewer than the texture holds. */
    public static int pixelsShortBy;
    /** getTextSize answers this many widths fewer than the text's units. */
    public static int widthsShortBy;
    /** The next call throws instead of answering. */
    public static boolean throwNext;

    public static int drawCalls;
    public static int sizeCalls;
    public static String lastText;
    public static int lastFontSize;
    public static int lastStyle;
    public static int lastColour1;
    public static int lastColour2;
    public static int lastColour3;
    public static int lastFlags;
    public static int lastInWidth;
    public static int lastInHeight;

    private EnvDrawText() {}

    private static int cellWidth(int fontSize) {
        return Math.max(1, fontSize / 2);
    }

    private static int powerOfTwo(int n) {
        int p = 1;
        while (p < n) p <<= 1;
        return p;
    }

    /** Resets the controls and the record of calls. */
    public static void reset() {
        answerNull = false;
        pixelsShortBy = 0;
        widthsShortBy = 0;
        throwNext = false;
        drawCalls = 0;
        sizeCalls = 0;
        lastText = null;
    }

    public static int[] drawText(String text, int fontSize, int style, int[] sizes, int colour1, int colour2,
                                 int colour3, int flags) {
        drawCalls++;
        lastText = text;
        lastFontSize = fontSize;
        lastStyle = style;
        lastColour1 = colour1;
        lastColour2 = colour2;
        lastColour3 = colour3;
        lastFlags = flags;
        lastInWidth = sizes[0];
        lastInHeight = sizes[1];
        if (throwNext) {
            throwNext = false;
            throw new IllegalStateException("text renderer failed");
        }
        int cell = cellWidth(fontSize);
        int textWidth = cell * text.length();
        int textHeight = Math.max(1, fontSize);
        int textureWidth = powerOfTwo(textWidth);
        int textureHeight = powerOfTwo(textHeight);
        sizes[0] = textWidth;
        sizes[1] = textHeight;
        sizes[2] = textureWidth;
        sizes[3] = textureHeight;
        if (answerNull) return null;

        int[] pixels = new int[Math.max(0, textureWidth * textureHeight - pixelsShortBy)];
        for (int y = 0; y < textHeight; y++) {
            for (int x = 0; x < textWidth; x++) {
                int at = y * textureWidth + x;
                if (text.charAt(x / cell) != ' ' && at < pixels.length) pixels[at] = colour1;
            }
        }
        return pixels;
    }

    /** The right edge of each unit's cell. */
    public static short[] getTextSize(String text, int fontSize) {
        sizeCalls++;
        lastText = text;
        lastFontSize = fontSize;
        if (throwNext) {
            throwNext = false;
            throw new IllegalStateException("text renderer failed");
        }
        int cell = cellWidth(fontSize);
        short[] widths = new short[Math.max(0, text.length() - widthsShortBy)];
        for (int i = 0; i < widths.length; i++) widths[i] = (short) ((i + 1) * cell);
        return widths;
    }
}
