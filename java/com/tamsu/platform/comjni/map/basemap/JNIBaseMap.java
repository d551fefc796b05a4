package com.tamsu.platform.comjni.map.basemap;

import android.os.Bundle;

/** The map control: its creation, drawing, status, layers and services. */
public class JNIBaseMap {
    public static native int Create();
    public static native int SetCallback(int unused, Object callback);
    public static native int QueryInterface(int handle);
    public static native int Release(int handle);
    public static native boolean Init(int handle, String cfgDataRoot, String vmpDataRoot, String tmpDataRoot,
            String tmpDataPast, String importRoot, String styleResPath, int cx, int cy, int dpi, int mapTmpMax,
            int domTmpMax, int itsTmpMax, int ssgTmpMax);
    public static native void Draw(int handle);
    public static native void OnPause(int handle);
    public static native void OnResume(int handle);
    public static native void ResetImageRes(int handle);
    public static native int GetMapRenderType(int handle);
    public static native void SetMapStatus(int handle, Bundle status);
    public static native Bundle GetMapStatus(int handle);
    public static native float GetZoomToBound(int handle, Bundle bound);
    public static native void ShowSatelliteMap(int handle, int show);
    public static native void ShowStreetRoadMap(int handle, int show);
    public static native int SetMapControlMode(int handle, int mode);
    public static native void ShowTrafficMap(int handle, int show);
    public static native void ShowLayers(int handle, int layer, boolean show);
    public static native boolean LayersIsShow(int handle, int layer);
    public static native void SetLayersClickable(int handle, int layer, boolean clickable);
    public static native void UpdateLayers(int handle, int layer);
    public static native int AddLayer(int handle, int updateKind, int interval, String tag);
    public static native int RemoveLayer(int handle, int layer);
    public static native void ClearLayer(int handle, int layer);
    public static native int GetLayerPos(int handle, int layer);
    public static native int InsertLayerAt(int handle, int position, int updateKind, int interval);
    public static native String GetNearlyObjID(int handle, int layer, int x, int y, int flag);
    public static native String SetFocus(int handle, int layer, int objId, boolean focus);
    public static native String ScrPtToGeoPoint(int handle, int x, int y);
    public static native String GeoPtToScrPoint(int handle, int x, int y);
    public static native void SaveScreenToLocal(int handle, String path);
    public static native void AttachDC(int handle, int dc);
    public static native boolean SetItsPreTime(int handle, int a, int b);
    public static native boolean OnRecordAdd(int handle, int city);
    public static native boolean OnRecordStart(int handle, int city, boolean flag, int value);
    public static native boolean OnRecordSuspend(int handle, int city, boolean flag, int value);
    public static native boolean OnRecordReload(int handle, int city, boolean all);
    public static native boolean OnRecordRemove(int handle, int city, boolean flag);
    public static native String OnRecordGetAll(int handle);
    public static native String OnRecordGetAt(int handle, int city);
    public static native boolean OnRecordImport(int handle, int flag);
    public static native String OnHotcityGet(int handle);
    public static native String OnSchcityGet(int handle, String keyword);
    public static native boolean OnWifiRecordAdd(int handle, int value);
    public static native void MoveToScrPoint(int handle, int x, int y);
    public static native int GetCacheSize(int handle, int type);
    public static native boolean CleanCache(int handle, int type);
    public static native int GetVMPMapCityInfo(int handle, Bundle info);
    public static native boolean CloseCache(int handle);
    public static native boolean ResumeCache(int handle);
    public static native void ShowIndoorMap(int handle, int show);
    public static native boolean SwitchFloor(int handle, int floor);
    public static native String GetIndoorDetail(int handle);
    public static native boolean IsIndoorMode(int handle);
    public static native void EnterIndoorMode(int handle);
    public static native void ExitIndoorMode(int handle);
    public static native boolean SaveCache(int handle);
    public static native boolean OnUsrcityMsgInterval(int handle, int interval);
    public static native boolean AddPopupData(int handle, Bundle popup);
    public static native boolean AddItemData(int handle, Bundle items);
}
