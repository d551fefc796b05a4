package com.tamsu.platform.comapi.map;

// Forwards the user's touch, key and gesture messages to the map.
public class MapController {
    public static native int MapProc(int mapHandle, int id, int wParam, int lParam);
}
