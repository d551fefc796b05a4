package videmo;

import com.tamsu.vi.VMsg;
import java.io.File;
import java.util.Arrays;

/**
 * libvivos, the map engine's base layer: a message posted from a native
 * thread travels through the Java class com.tamsu.vi.VMsg and comes back to
 * the native observers on the thread that pumps the Java queue (the
 * application's main thread on the phone); a timer's firing comes back the
 * same way as message 17; a file is written and read through the base
 * layer's file class.
 */
public final class VivosDemo {
    private static final int MESSAGE_ID = 1000;
    private static final int TIMER_ID = 42;
    private static final int TIMER_MS = 150;
    private static final long WAIT_MS = 5000;

    private VivosDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("vivos");
        System.loadLibrary("videmo_vivos");
        System.out.println("libvivos loaded; the base layer holds this VM");
        if (VivosHost.start() != 1) {
            throw new IllegalStateException("the base layer did not start");
        }
        try {
            int posted = VivosHost.postFromNativeThread(MESSAGE_ID, 7, -3);
            System.out.println("posted message " + MESSAGE_ID + " (wParam 7, lParam -3) from a native thread: "
                    + (posted == 1 ? "queued in Java" : "refused (" + posted + ")"));
            expectDelivered("message " + MESSAGE_ID, MESSAGE_ID + " 7 -3");

            if (VivosHost.setTimer(TIMER_ID, TIMER_MS) != 0) {
                throw new IllegalStateException("the timer was not set");
            }
            System.out.println("timer " + TIMER_ID + " set to fire once after " + TIMER_MS + " ms");
            expectDelivered("the timer's firing", "17 " + TIMER_ID + " 0");

            File file = new File(outDir, "vivos-file.txt");
            String text = "written and read by CVFile";
            String back = VivosHost.writeAndRead(file.getPath(), text);
            if (!text.equals(back)) {
                throw new IllegalStateException("the file gave back " + back);
            }
            System.out.println("file " + file + ": wrote and read back \"" + back + "\"");
        } finally {
            VivosHost.stop();
        }
    }

    // Pumps one message on this thread and checks what the observers got.
    private static void expectDelivered(String what, String expected) throws InterruptedException {
        if (!VMsg.pumpOne(WAIT_MS)) {
            throw new IllegalStateException(what + " never reached the Java queue");
        }
        String[] delivered = VivosHost.takeDelivered();
        if (!Arrays.asList(delivered).equals(Arrays.asList(expected))) {
            throw new IllegalStateException(what + ": observers got " + Arrays.toString(delivered));
        }
        System.out.println(what + " came back through Java to the native observer on the pumping thread: "
                + "id, wParam, lParam = " + expected);
    }
}
