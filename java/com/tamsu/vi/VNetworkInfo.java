package com.tamsu.vi;

/** One network's description as VDeviceAPI.getNetworkInfo answers it. */
public class VNetworkInfo {
    public String typename;
    public int type;
    public int state;

    public VNetworkInfo(String typename, int type, int state) {
        this.typename = typename;
        this.type = type;
        this.state = state;
    }
}
