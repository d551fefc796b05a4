package videmo.app;

import android.os.Bundle;
import com.tamsu.platform.comjni.base.userdatacollect.JNIUserdataCollect;
import com.tamsu.platform.comjni.map.cloudcontrol.JNICloudControl;

/**
 * The application's small services beside the map: the usage log (what the
 * user does, kept in batches under the data folder and sent to the log
 * server once a batch is full; actions that matter at once) and cloud
 * control (the remote configuration, fetched and read when message 522
 * announces it). Both reach the engine's servers, the ones the map's data
 * comes from. Calls come from the application's main thread.
 */
public final class Services {
    /** Cloud control's message: wParam 0 with lParam the observer for a new configuration, 1 or 2 for a failure. */
    public static final int MSG_CLOUD_CONTROL = 522;

    private final MapApp app;
    private final MapApp.Config config;
    private int usageLog;

    Services(MapApp app, MapApp.Config config) {
        this.app = app;
        this.config = config;
    }

    // ---- usage log

    /**
     * Opens the usage log in the data folder's "udc" folder with the
     * device's head; a batch is closed and sent once it would outgrow
     * batchBytes (at least 1024). False when the log cannot be opened.
     */
    public boolean startUsageLog(long batchBytes) {
        if (usageLog != 0) return true;
        int h = JNIUserdataCollect.Create();
        if (h == 0) return false;
        String dir = config.dataDir + (config.dataDir.endsWith("/") ? "" : "/") + "udc/";
        if (!JNIUserdataCollect.CreateUDC(h, dir, head())) {
            JNIUserdataCollect.Release(h);
            return false;
        }
        JNIUserdataCollect.SetRecordsFileSize(h, batchBytes);
        usageLog = h;
        return true;
    }

    /** Records an action with its details (JSON text) in the current batch. */
    public void record(String action, String details) {
        if (usageLog != 0) JNIUserdataCollect.AppendRecord(usageLog, action, details);
    }

    /** Sends an action with its details (JSON text) at once, on its own. */
    public void recordNow(String action, String details) {
        if (usageLog != 0) JNIUserdataCollect.AppendTimelyRecord(usageLog, action, details);
    }

    /** Keeps what is not sent yet on the device and closes the log, as the application does when it stops. */
    public void stopUsageLog() {
        if (usageLog == 0) return;
        JNIUserdataCollect.Save(usageLog);
        JNIUserdataCollect.Release(usageLog);
        usageLog = 0;
    }

    // The device and application the log's batches describe.
    private Bundle head() {
        Bundle b = new Bundle();
        b.putString("pd", "map");
        b.putString("os", "android");
        b.putString("sv", "6.0.0");
        b.putString("ov", "Android16");
        b.putString("im", config.deviceId);
        b.putString("channel", "vi");
        b.putString("mb", "phone");
        b.putString("ver", "1");
        b.putInt("sw", config.width);
        b.putInt("sh", config.height);
        return b;
    }

    // ---- cloud control

    /**
     * Fetches the remote configuration as the application does at start:
     * an observer, the fetch, then the fetched configuration's JSON once
     * message 522 announced it for that observer. Null when the fetch could
     * not start, the engine reported a failure (its message stays in the
     * transcript), or nothing came within timeoutMs.
     */
    public String cloudConfiguration(long timeoutMs) throws InterruptedException {
        int observer = JNICloudControl.init();
        if (observer == 0) return null;
        try {
            // Attaching hands the observer the configuration the component
            // already holds, announced as a new one would be: that
            // announcement is not this fetch's answer.
            int replayed = JNICloudControl.getCloudControlData(observer) != null ? 1 : 0;
            if (!JNICloudControl.startup(observer)) return null;
            long until = System.currentTimeMillis() + timeoutMs;
            long left;
            while ((left = until - System.currentTimeMillis()) > 0) {
                int[] m = app.awaitMessage(MSG_CLOUD_CONTROL, -1, left);
                if (m == null || m[1] != 0) return null;
                if (m[2] != observer) continue;
                if (replayed-- > 0) continue;
                return JNICloudControl.getCloudControlData(observer);
            }
            return null;
        } finally {
            JNICloudControl.unInit(observer);
        }
    }
}
