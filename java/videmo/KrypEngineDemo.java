package videmo;

import android.content.Context;
import com.lumacor.util.KrypEngine;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.Arrays;

/**
 * libKrypEngine as an application uses it: enciphers a message in place
 * under the application's package name and a key string, deciphers it
 * again, and shows that another package name reads nothing useful.
 */
public final class KrypEngineDemo {
    private KrypEngineDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("KrypEngine");
        Context app = new Context("com.lumacor.demo");
        String key = "demo-key";
        byte[] message = "Meet at the north gate at nine.".getBytes(StandardCharsets.UTF_8);
        byte[] data = message.clone();

        byte[] returned = KrypEngine.encrypt(app, data, key);
        System.out.println("getCpuArch() = " + KrypEngine.getCpuArch()
                + " (a fixed code the library reports whatever the processor; the cipher does not depend on it)");
        System.out.println("plain:      " + new String(message, StandardCharsets.UTF_8));
        System.out.println("enciphered: " + hex(data) + (returned == data ? " (in place)" : ""));
        File cipher = new File(outDir, "message.bin");
        Files.write(cipher.toPath(), data);

        byte[] other = data.clone();
        KrypEngine.decrypt(new Context("com.other.app"), other, key);
        System.out.println("deciphered by com.other.app: " + hex(other));

        KrypEngine.decrypt(app, data, key);
        System.out.println("deciphered: " + new String(data, StandardCharsets.UTF_8));
        if (!Arrays.equals(data, message)) throw new IOException("message did not round-trip");
        if (Arrays.equals(other, message)) throw new IOException("another package read the message");
        System.out.println("Enciphered message written to " + cipher);
    }

    private static String hex(byte[] b) {
        StringBuilder sb = new StringBuilder();
        for (byte x : b) sb.append(String.format("%02x", x & 0xFF));
        return sb.toString();
    }
}
