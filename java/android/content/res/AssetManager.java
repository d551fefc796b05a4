package android.content.res;

/**
 * Host stand-in for the application's asset manager: its assets are the files
 * of one folder. The native side reads the folder through the field below.
 */
public final class AssetManager {
    private final String folder;

    public AssetManager(String folder) {
        this.folder = folder;
    }

    public String getFolder() {
        return folder;
    }
}
