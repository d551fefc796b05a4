package videmo;

import com.halcyx.app.vistorindemotrial.VistorinJNI;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.File;
import java.util.Iterator;
import java.util.Random;

import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.stream.ImageOutputStream;

/**
 * The object eraser's demo application through its natives (VistorinJNI in
 * libobjecteraser_jni): makes a burst of five JPEG photos of one scene, taken
 * from a slightly shaking hand while someone walks through it, erases the
 * walker from the first photo and writes the result as a JPEG file beside it.
 */
public final class VistorinDemo {
    private static final String FORMAT = "YVU420_SEMIPLANAR";
    private static final int WIDTH = 640;
    private static final int HEIGHT = 480;
    private static final int MARGIN = 16;
    private static final int[][] SHIFTS = {{0, 0}, {4, -2}, {-2, 4}, {6, 2}, {-4, -4}};
    private static final int WALKER_WIDTH = 56;
    private static final int WALKER_HEIGHT = 120;

    private VistorinDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("objecteraser_jni");
        System.out.println(VistorinJNI.getVersion());

        BufferedImage scene = makeScene(new Random(20121220L));
        int count = SHIFTS.length;
        String[] photos = new String[count];
        for (int k = 0; k < count; k++) {
            File file = new File(outDir, "photo" + k + ".jpg");
            writeJpeg(photo(scene, k, true), file);
            photos[k] = file.getAbsolutePath();
        }
        System.out.println("burst: " + count + " JPEG photos of " + WIDTH + "x" + HEIGHT
                + ", shifted by up to 6 pixels, a walker in a different place in each");

        long started = System.nanoTime();
        int handle = VistorinJNI.createNativeObject();
        if (handle == 0) {
            throw new IllegalStateException("createNativeObject failed");
        }
        File result = new File(outDir, "photo0_erased.jpg");
        try {
            int size = VistorinJNI.getBufferSize(WIDTH, HEIGHT, FORMAT, count);
            check("initialize", VistorinJNI.initialize(handle, size, WIDTH, HEIGHT, FORMAT, count));
            System.out.println("work buffer: " + size + " bytes");
            check("startByJpegFile", VistorinJNI.startByJpegFile(handle, FORMAT, photos[0]));
            for (int k = 1; k < count; k++) {
                check("addImageByJpegFile", VistorinJNI.addImageByJpegFile(handle, photos[k], FORMAT));
            }
            check("detect", VistorinJNI.detect(handle));

            int[][] rects = new int[20][4];
            int[] found = new int[1];
            check("getObjectRects", VistorinJNI.getObjectRects(handle, rects, found));
            System.out.println("objects found: " + found[0]);
            for (int i = 0; i < Math.min(found[0], rects.length); i++) {
                System.out.println("  (" + rects[i][0] + ", " + rects[i][1] + ") to (" + rects[i][2] + ", "
                        + rects[i][3] + ")");
            }

            String[] rest = new String[count - 1];
            System.arraycopy(photos, 1, rest, 0, rest.length);
            check("renderWithByJpegFile", VistorinJNI.renderWithByJpegFile(handle, FORMAT, rest));
            check("writeOutputImageToJpegFile",
                    VistorinJNI.writeOutputImageToJpegFile(handle, WIDTH, HEIGHT, FORMAT, result.getAbsolutePath()));

            int[] argb = new int[WIDTH * HEIGHT];
            check("getOutputImageByArgbData", VistorinJNI.getOutputImageByArgbData(handle, WIDTH, HEIGHT, argb));
            check("finalize", VistorinJNI.finalize(handle));
        } finally {
            VistorinJNI.deleteNativeObject(handle);
        }
        System.out.printf("erased in %.2f s%n", (System.nanoTime() - started) / 1e9);

        // Where the walker stood in the base photo, the result shows the scene again.
        BufferedImage clean = photo(scene, 0, false);
        BufferedImage base = ImageIO.read(new File(photos[0]));
        BufferedImage erased = ImageIO.read(result);
        int[] walker = walkerAt(0);
        System.out.printf("walker's place in the base photo: mean difference to the empty scene %.1f before, %.1f after%n",
                meanDifference(base, clean, walker), meanDifference(erased, clean, walker));
        System.out.println("base photo (with the walker): " + photos[0]);
        System.out.println("result (walker erased):       " + result.getAbsolutePath());
    }

    private static void check(String what, int code) {
        if (code != 0) {
            throw new IllegalStateException(what + " failed: 0x" + Integer.toHexString(code));
        }
    }

    // A scene with texture everywhere, so that the photos can be aligned.
    private static BufferedImage makeScene(Random random) {
        int w = WIDTH + 2 * MARGIN;
        int h = HEIGHT + 2 * MARGIN;
        BufferedImage scene = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = scene.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int grain = random.nextInt(17) - 8;
                int r = clamp(90 + 80 * x / w + grain);
                int gr = clamp(150 - 60 * y / h + grain);
                int b = clamp(110 + 40 * (x + y) / (w + h) + grain);
                scene.setRGB(x, y, (r << 16) | (gr << 8) | b);
            }
        }
        for (int i = 0; i < 700; i++) {
            g.setColor(new Color(random.nextInt(200) + 30, random.nextInt(200) + 30, random.nextInt(200) + 30));
            int x = random.nextInt(w);
            int y = random.nextInt(h);
            int sw = 6 + random.nextInt(40);
            int sh = 6 + random.nextInt(40);
            switch (i % 3) {
                case 0:
                    g.fillRect(x, y, sw, sh);
                    break;
                case 1:
                    g.fillOval(x, y, sw, sh);
                    break;
                default:
                    g.setStroke(new BasicStroke(1 + random.nextInt(3)));
                    g.drawLine(x, y, x + sw, y + sh);
                    break;
            }
        }
        g.dispose();
        return scene;
    }

    // The walker of photo k: left, top, width, height in base coordinates.
    private static int[] walkerAt(int k) {
        int step = (WIDTH - 2 * 40 - WALKER_WIDTH) / (SHIFTS.length - 1);
        return new int[] {40 + k * step, 200 + (k % 2) * 20, WALKER_WIDTH, WALKER_HEIGHT};
    }

    // Photo k: the scene seen shifted by the hand's shake, with the walker.
    private static BufferedImage photo(BufferedImage scene, int k, boolean withWalker) {
        int dx = SHIFTS[k][0];
        int dy = SHIFTS[k][1];
        BufferedImage photo = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = photo.createGraphics();
        g.drawImage(scene, -MARGIN + dx, -MARGIN + dy, null);
        if (withWalker) {
            int[] r = walkerAt(k);
            g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
            g.setColor(new Color(150, 30, 40));
            g.fillRoundRect(r[0] + dx, r[1] + dy + 24, r[2], r[3] - 24, 18, 18);
            g.setColor(new Color(230, 190, 160));
            g.fillOval(r[0] + dx + r[2] / 2 - 12, r[1] + dy, 24, 24);
        }
        g.dispose();
        return photo;
    }

    private static void writeJpeg(BufferedImage image, File file) throws Exception {
        Iterator<ImageWriter> writers = ImageIO.getImageWritersByFormatName("jpeg");
        ImageWriter writer = writers.next();
        ImageWriteParam param = writer.getDefaultWriteParam();
        param.setCompressionMode(ImageWriteParam.MODE_EXPLICIT);
        param.setCompressionQuality(0.92f);
        file.delete();
        try (ImageOutputStream out = ImageIO.createImageOutputStream(file)) {
            writer.setOutput(out);
            writer.write(null, new IIOImage(image, null, null), param);
        } finally {
            writer.dispose();
        }
    }

    private static double meanDifference(BufferedImage a, BufferedImage b, int[] r) {
        long sum = 0;
        for (int y = r[1]; y < r[1] + r[3]; y++) {
            for (int x = r[0]; x < r[0] + r[2]; x++) {
                int p = a.getRGB(x, y);
                int q = b.getRGB(x, y);
                for (int shift = 0; shift <= 16; shift += 8) {
                    sum += Math.abs(((p >> shift) & 0xFF) - ((q >> shift) & 0xFF));
                }
            }
        }
        return sum / (3.0 * r[2] * r[3]);
    }

    private static int clamp(int v) {
        return v < 0 ? 0 : Math.min(v, 255);
    }
}
