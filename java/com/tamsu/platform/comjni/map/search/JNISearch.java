package com.tamsu.platform.comjni.map.search;

import android.os.Bundle;

/**
 * The map application's search natives: place search, routes by bus, car and
 * foot, details, suggestions, reverse geocoding and share links through the
 * search front of libmapapp. Each request answers whether it was started; the
 * result comes later as message 2000, after which GetSearchResult gives it as
 * JSON text. The handle is the one Create answered.
 */
public class JNISearch {
    public static native int Create();
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native String GetSearchResult(int handle, int type);
    public static native int CancelRequest(int handle);
    public static native boolean OneSearch(int handle, Bundle request);
    public static native boolean ForceSearch(int handle, Bundle request);
    public static native boolean AreaSearch(int handle, Bundle request);
    public static native boolean MapBoundSearch(int handle, Bundle request);
    public static native boolean GeneralPOISearch(int handle, Bundle request);
    public static native boolean RoutePlanByBus(int handle, Bundle request);
    public static native boolean RoutePlanByCar(int handle, Bundle request);
    public static native boolean RoutePlanByFoot(int handle, Bundle request);
    public static native boolean POIDetailSearch(int handle, String uid, Bundle extra);
    public static native boolean BusLineDetailSearch(int handle, String uid, String cityId, Bundle extra);
    public static native boolean SuggestionSearch(int handle, Bundle request);
    public static native boolean ReverseGeocodeSearch(int handle, int x, int y);
    public static native boolean MapShareUrlSearch(int handle, int x, int y, int level);
    public static native boolean PoiRGCShareUrlSearch(int handle, int x, int y, String name, String content);
    public static native boolean PoiDetailShareUrlSearch(int handle, String uid);
    public static native boolean BusRouteShareUrlSearch(int handle, Bundle request);
    public static native boolean CarRouteShareUrlSearch(int handle, Bundle request);
    public static native boolean LongUrlSearch(int handle, String shortUrl);
    public static native boolean PoiRGCByShortUrlSearch(int handle, String shareId);
    public static native int RecommandLinkSearch(int handle);
    public static native boolean CurrentCitySearch(int handle, Bundle request);
}
