package videmo;

import java.io.File;

/**
 * The public sample photographs that the system's python3-skimage package
 * installs (scripts/setup installs it): real scenes for the eraser's bursts.
 */
final class SamplePhotos {
    private static final String[] FOLDERS = {
        "/usr/lib/python3/dist-packages/skimage/data", "/usr/share/python3-skimage/data",
    };

    /** The scene of the bursts. */
    static final String SCENE = "motorcycle_left.png";
    /** The photograph the moving cut-out comes from. */
    static final String CUTOUT = "chelsea.png";

    private SamplePhotos() {}

    /** The folder that holds both photographs; fails naming the package when none does. */
    static File folder() {
        for (String folder : FOLDERS) {
            File f = new File(folder);
            if (new File(f, SCENE).isFile() && new File(f, CUTOUT).isFile()) {
                return f;
            }
        }
        throw new IllegalStateException("no sample photographs (" + SCENE + ", " + CUTOUT + ") in "
                + String.join(" or ", FOLDERS) + ": install python3-skimage (scripts/setup does)");
    }
}
