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
 * what was asked. The demo sets realGlyphs: then the text is drawn with a
 * system font through headless java.awt (a CJK font when one is installed),
 * each pixel the first colour with the glyphs' coverage as its alpha.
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
    /** Real glyphs of a system font instead of the cells (the demo's look). */
    public static boolean realGlyphs;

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

    /** The text's box and its texture, rounded up to powers of two. */
    private static void writeSizes(int[] sizes, int textWidth, int textHeight) {
        sizes[0] = textWidth;
        sizes[1] = textHeight;
        sizes[2] = powerOfTwo(textWidth);
        sizes[3] = powerOfTwo(textHeight);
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
        if (realGlyphs) return Glyphs.draw(text, fontSize, sizes, colour1, pixelsShortBy, answerNull);
        int cell = cellWidth(fontSize);
        int textWidth = cell * text.length();
        int textHeight = Math.max(1, fontSize);
        int textureWidth = powerOfTwo(textWidth);
        int textureHeight = powerOfTwo(textHeight);
        writeSizes(sizes, textWidth, textHeight);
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
        if (realGlyphs) return Glyphs.widths(text, fontSize, widthsShortBy);
        int cell = cellWidth(fontSize);
        short[] widths = new short[Math.max(0, text.length() - widthsShortBy)];
        for (int i = 0; i < widths.length; i++) widths[i] = (short) ((i + 1) * cell);
        return widths;
    }

    /** The real-glyph renderer, loaded only when the demo asks for it. */
    private static final class Glyphs {
        private static final String[] FAMILIES = {"WenQuanYi Zen Hei", "Noto Sans CJK SC", "SansSerif"};
        private static java.awt.Font font;
        private static int fontPixels;

        private static java.awt.Font font(int fontSize) {
            if (font == null || fontPixels != fontSize) {
                java.util.Set<String> installed = new java.util.HashSet<>(java.util.Arrays.asList(
                        java.awt.GraphicsEnvironment.getLocalGraphicsEnvironment().getAvailableFontFamilyNames()));
                String family = "SansSerif";
                for (String f : FAMILIES) {
                    if (installed.contains(f)) {
                        family = f;
                        break;
                    }
                }
                font = new java.awt.Font(family, java.awt.Font.PLAIN, Math.max(1, fontSize));
                fontPixels = fontSize;
            }
            return font;
        }

        private static java.awt.FontMetrics metrics(int fontSize) {
            java.awt.image.BufferedImage one =
                    new java.awt.image.BufferedImage(1, 1, java.awt.image.BufferedImage.TYPE_INT_ARGB);
            java.awt.Graphics2D g = one.createGraphics();
            java.awt.FontMetrics m = g.getFontMetrics(font(fontSize));
            g.dispose();
            return m;
        }

        static int[] draw(String text, int fontSize, int[] sizes, int colour1, int shortBy, boolean answerNull) {
            java.awt.FontMetrics m = metrics(fontSize);
            int textWidth = Math.max(1, m.stringWidth(text));
            int textHeight = Math.max(1, m.getAscent() + m.getDescent());
            int textureWidth = powerOfTwo(textWidth);
            int textureHeight = powerOfTwo(textHeight);
            writeSizes(sizes, textWidth, textHeight);
            if (answerNull) return null;
            java.awt.image.BufferedImage image = new java.awt.image.BufferedImage(
                    textureWidth, textureHeight, java.awt.image.BufferedImage.TYPE_INT_ARGB);
            java.awt.Graphics2D g = image.createGraphics();
            g.setRenderingHint(java.awt.RenderingHints.KEY_TEXT_ANTIALIASING,
                    java.awt.RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
            g.setFont(font(fontSize));
            g.setColor(java.awt.Color.WHITE);
            g.drawString(text, 0, m.getAscent());
            g.dispose();
            int alpha = (colour1 >>> 24) == 0 ? 255 : colour1 >>> 24;
            int[] pixels = new int[Math.max(0, textureWidth * textureHeight - shortBy)];
            for (int i = 0; i < pixels.length; i++) {
                int coverage = image.getRGB(i % textureWidth, i / textureWidth) >>> 24;
                if (coverage != 0) pixels[i] = (colour1 & 0x00FFFFFF) | ((coverage * alpha / 255) << 24);
            }
            return pixels;
        }

        static short[] widths(String text, int fontSize, int shortBy) {
            java.awt.FontMetrics m = metrics(fontSize);
            short[] widths = new short[Math.max(0, text.length() - shortBy)];
            for (int i = 0; i < widths.length; i++) widths[i] = (short) m.stringWidth(text.substring(0, i + 1));
            return widths;
        }
    }
}
