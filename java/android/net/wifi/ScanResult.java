package android.net.wifi;

/** One access point of a Wi-Fi scan: the fields the native side reads. */
public class ScanResult {
    public String BSSID;
    public String SSID;
    public String capabilities;
    public int frequency;
    public int level;

    public ScanResult(String bssid, String ssid, String capabilities, int frequency, int level) {
        this.BSSID = bssid;
        this.SSID = ssid;
        this.capabilities = capabilities;
        this.frequency = frequency;
        this.level = level;
    }
}
