package videmo;

import com.halcyx.app.vistorindemotrial.VistorinJNI;

import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.File;
import java.util.Iterator;

import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.stream.ImageOutputStream;

/**
 * The object eraser's demo application through its natives (VistorinJNI in
 * libobjecteraser_jni): makes a burst of five JPEG photos of one real scene
 * (a public photograph of the system's sample-picture package), each shifted
 * by a few pixels as a hand-held burst would be, with a real cut-out (a cat
 * from another photograph) in a different place in each; erases the cut-out
 * from the first photo and writes the result as a JPEG file beside it.
 */
public final class VistorinDemo {
    private static final String FORMAT = "YVU420_SEMIPLANAR";
    private static final int WIDTH = 640;
    private static final int HEIGHT = 480;
    private static final int MARGIN = 16;
    private static final int[][] SHIFTS = {{0, 0}, {4, -2}, {-2, 4}, {6, 2}, {-4, -4}};
    private static final int WALKER_WIDTH = 96;
    private static final int WALKER_HEIGHT = 72;

    private VistorinDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("objecteraser_jni");
        System.out.println(VistorinJNI.getVersion());

        File photoFolder = SamplePhotos.folder();
        BufferedImage scene = makeScene(ImageIO.read(new File(photoFolder, SamplePhotos.SCENE)));
        walker = makeCutout(ImageIO.read(new File(photoFolder, SamplePhotos.CUTOUT)));
        int count = SHIFTS.length;
        String[] photos = new String[count];
        for (int k = 0; k < count; k++) {
            File file = new File(outDir, "photo" + k + ".jpg");
            writeJpeg(photo(scene, k, true), file);
            photos[k] = file.getAbsolutePath();
        }
        System.out.println("burst: " + count + " JPEG photos of " + WIDTH + "x" + HEIGHT + " from " + SamplePhotos.SCENE
                + ", shifted by up to 6 pixels, a " + WALKER_WIDTH + "x" + WALKER_HEIGHT + " cut-out of "
                + SamplePhotos.CUTOUT + " in a different place in each");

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
        System.out.printf("the cut-out's place in the base photo: mean difference (0 to 255 per channel) to the"
                + " scene without it: %.1f before, %.1f after%n",
                meanDifference(base, clean, walker), meanDifference(erased, clean, walker));
        System.out.println("base photo (with the cut-out): " + photos[0] + " (" + new File(photos[0]).length()
                + " bytes, JPEG quality 0.92)");
        System.out.println("result (cut-out erased):       " + result.getAbsolutePath() + " (" + result.length()
                + " bytes: the natives write at the engine's top quality 256, every quantisation step 1, so the"
                + " file is several times larger than the photo it came from)");
    }

    private static void check(String what, int code) {
        if (code != 0) {
            throw new IllegalStateException(what + " failed: 0x" + Integer.toHexString(code));
        }
    }

    private static BufferedImage walker;

    // The photograph scaled to cover the photos and the hand's shake around them.
    private static BufferedImage makeScene(BufferedImage photo) {
        int w = WIDTH + 2 * MARGIN;
        int h = HEIGHT + 2 * MARGIN;
        double scale = Math.max((double) w / photo.getWidth(), (double) h / photo.getHeight());
        BufferedImage scene = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = scene.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        int sw = (int) Math.ceil(photo.getWidth() * scale);
        int sh = (int) Math.ceil(photo.getHeight() * scale);
        g.drawImage(photo, (w - sw) / 2, (h - sh) / 2, sw, sh, null);
        g.dispose();
        return scene;
    }

    // The middle of the second photograph (the cat's head), scaled to the cut-out's size.
    private static BufferedImage makeCutout(BufferedImage photo) {
        int cw = photo.getWidth() / 2;
        int ch = cw * WALKER_HEIGHT / WALKER_WIDTH;
        int cx = (photo.getWidth() - cw) / 2;
        int cy = Math.max(0, (photo.getHeight() - ch) / 2 - photo.getHeight() / 8);
        BufferedImage cut = new BufferedImage(WALKER_WIDTH, WALKER_HEIGHT, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = cut.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        g.drawImage(photo, 0, 0, WALKER_WIDTH, WALKER_HEIGHT, cx, cy, cx + cw, cy + ch, null);
        g.dispose();
        return cut;
    }

    // The cut-out of photo k: left, top, width, height in base coordinates.
    private static int[] walkerAt(int k) {
        int step = (WIDTH - 2 * 40 - WALKER_WIDTH) / (SHIFTS.length - 1);
        return new int[] {40 + k * step, 200 + (k % 2) * 20, WALKER_WIDTH, WALKER_HEIGHT};
    }

    // Photo k: the scene seen shifted by the hand's shake, with the cut-out.
    private static BufferedImage photo(BufferedImage scene, int k, boolean withWalker) {
        int dx = SHIFTS[k][0];
        int dy = SHIFTS[k][1];
        BufferedImage photo = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = photo.createGraphics();
        g.drawImage(scene, -MARGIN + dx, -MARGIN + dy, null);
        if (withWalker) {
            int[] r = walkerAt(k);
            g.drawImage(walker, r[0] + dx, r[1] + dy, null);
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
}
