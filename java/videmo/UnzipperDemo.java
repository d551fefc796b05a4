package videmo;

import com.lumacor.zip.UnzipProcessor;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.Arrays;

/**
 * libunzipper as a zip reader uses it: writes two text files, packs them
 * with the zip program (one entry encrypted with the password "secret"),
 * reads the archive's directory here in Java, deciphers the encrypted entry
 * and inflates both entries chunk by chunk through the natives.
 */
public final class UnzipperDemo {
    private static final String PASSWORD = "secret";

    private UnzipperDemo() {}

    public static void run(File outDir) throws Exception {
        System.loadLibrary("unzipper");
        File input = new File(outDir, "input");
        File extracted = new File(outDir, "extracted");
        input.mkdirs();
        extracted.mkdirs();

        byte[] notes = text("Notes kept in the clear. ", 2000);
        byte[] secret = text("Only readers with the password see this line. ", 1500);
        Files.write(new File(input, "notes.txt").toPath(), notes);
        Files.write(new File(input, "secret.txt").toPath(), secret);
        File zip = new File(input, "demo.zip");
        zip.delete();
        exec(input, "zip", "-q", "-X", "demo.zip", "notes.txt");
        exec(input, "zip", "-q", "-X", "-e", "-P", PASSWORD, "demo.zip", "secret.txt");
        System.out.println("Wrote " + zip + " (" + zip.length() + " bytes) with notes.txt and "
                + "secret.txt, the latter encrypted with the password \"" + PASSWORD + "\"");

        byte[] archive = Files.readAllBytes(zip.toPath());
        UnzipProcessor processor = new UnzipProcessor();
        int eocd = archive.length - 22;
        while (eocd >= 0 && le32(archive, eocd) != 0x06054b50) eocd--;
        if (eocd < 0) throw new IOException("no end of central directory in " + zip);
        int count = le16(archive, eocd + 10);
        int at = le32(archive, eocd + 16);
        for (int i = 0; i < count; i++) {
            int flags = le16(archive, at + 8);
            int method = le16(archive, at + 10);
            int crc = le32(archive, at + 16);
            int modTime = le16(archive, at + 12);
            int size = le32(archive, at + 20);
            int nameLength = le16(archive, at + 28);
            String name = new String(archive, at + 46, nameLength, StandardCharsets.UTF_8);
            int local = le32(archive, at + 42);
            int start = local + 30 + le16(archive, local + 26) + le16(archive, local + 28);
            at += 46 + nameLength + le16(archive, at + 30) + le16(archive, at + 32);

            byte[] data = Arrays.copyOfRange(archive, start, start + size);
            int offset = 0;
            if ((flags & 1) != 0) {
                int[] keys = new int[3];
                processor.initKeys(keys, Arrays.copyOf(data, 12), PASSWORD.getBytes(StandardCharsets.UTF_8));
                // The writer's check byte is the last header byte once deciphered.
                byte[] head = Arrays.copyOf(data, 12);
                int[] probe = {0x12345678, 0x23456789, 0x34567890};
                for (byte b : PASSWORD.getBytes(StandardCharsets.UTF_8)) processor.updateKeys(probe, b);
                processor.decrypt(probe, head, 0, 12);
                int expected = (flags & 8) != 0 ? (modTime >> 8) & 0xFF : (crc >>> 24);
                System.out.println(name + ": encrypted; password check byte "
                        + ((head[11] & 0xFF) == expected ? "matches" : "does NOT match"));
                processor.decrypt(keys, data, 12, data.length - 12);
                offset = 12;
            }
            byte[] plain = method == 8 ? inflate(processor, data, offset)
                                       : Arrays.copyOfRange(data, offset, data.length);
            File out = new File(extracted, name);
            Files.write(out.toPath(), plain);
            byte[] original = Files.readAllBytes(new File(input, name).toPath());
            System.out.println(name + ": " + (data.length - offset) + " stored bytes -> "
                    + plain.length + " bytes, " + (Arrays.equals(plain, original)
                            ? "identical to the original" : "DIFFERENT from the original")
                    + "; written to " + out);
            if (!Arrays.equals(plain, original)) throw new IOException(name + " did not round-trip");
        }
    }

    /** The reader's inner loop: small source chunks into a small destination. */
    private static byte[] inflate(UnzipProcessor processor, byte[] data, int offset)
            throws IOException {
        if (!processor.startunzip()) throw new IOException("no free inflate stream");
        try {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] destination = new byte[8192];
            int calls = 0;
            while (true) {
                int length = Math.min(4096, data.length - offset);
                long result = processor.unzip(data, offset, length, destination);
                calls++;
                if (result < 0) throw new IOException("unzip answered " + result);
                int consumed = (int) ((result >> 16) & 0xFFFF);
                int produced = (int) (result & 0xFFFF);
                out.write(destination, 0, produced);
                offset += consumed;
                if ((result & (1L << 32)) != 0) break;
                if (consumed == 0 && produced == 0) throw new IOException("entry is truncated");
            }
            System.out.println("  inflated in " + calls + " unzip calls");
            return out.toByteArray();
        } finally {
            processor.endunzip();
        }
    }

    private static byte[] text(String line, int repeat) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < repeat; i++) sb.append(line).append(i % 7 == 0 ? "\n" : "");
        return sb.toString().getBytes(StandardCharsets.UTF_8);
    }

    private static void exec(File dir, String... command) throws Exception {
        Process p = new ProcessBuilder(command).directory(dir).inheritIO().start();
        if (p.waitFor() != 0) throw new IOException(String.join(" ", command) + " failed");
    }

    private static int le16(byte[] b, int at) {
        return (b[at] & 0xFF) | ((b[at + 1] & 0xFF) << 8);
    }

    private static int le32(byte[] b, int at) {
        return le16(b, at) | (le16(b, at + 2) << 16);
    }
}
