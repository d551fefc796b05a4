package com.tamsu.platform.comjni.map.friendshare;

import android.os.Bundle;

/**
 * Answers the location-sharing component's request for the device position
 * with values a test sets, and counts the requests and the threads they came
 * from.
 */
public class FriendShareCallback {
    public static double x;
    public static double y;
    public static double direction;
    public static double speed;
    public static double radius;
    public static int signalState;
    public static volatile int calls;
    public static volatile String lastThread;

    public static synchronized void set(double px, double py, double dir, double spd, double rad, int state) {
        x = px;
        y = py;
        direction = dir;
        speed = spd;
        radius = rad;
        signalState = state;
        calls = 0;
        lastThread = null;
    }

    public static synchronized int FSReqLocData(Bundle out) {
        out.putDouble("x", x);
        out.putDouble("y", y);
        out.putDouble("ddirection", direction);
        out.putDouble("dspeed", speed);
        out.putDouble("dradius", radius);
        out.putInt("Signalstate", signalState);
        calls++;
        lastThread = Thread.currentThread().getName();
        return 1;
    }
}
