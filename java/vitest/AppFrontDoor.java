package vitest;

import android.os.Bundle;
import com.tamsu.platform.comapi.map.MapController;
import com.tamsu.platform.comjni.map.basemap.JNIBaseMap;
import com.tamsu.platform.comjni.map.favorite.JNIFavorite;
import com.tamsu.platform.comjni.map.navi.JNINavi;
import com.tamsu.platform.comjni.map.search.JNISearch;
import com.tamsu.platform.comjni.tools.JNITools;
import java.util.ArrayList;
import java.util.List;

/**
 * Bad input through the natives a running map application calls: null
 * strings and bundles, empty bundles, not JSON, handles of 0 and handles
 * already released. Each probe answers what its native answered, as text, for a
 * test to hold against the failure value.
 */
public final class AppFrontDoor {
    private AppFrontDoor() {}

    /** {name, answer} for each probe, in order; map is the running map's handle, navi the running host. */
    public static String[][] probe(int map, JNINavi navi) {
        List<String[]> out = new ArrayList<>();
        out.add(new String[] {"GetMapStatus(0)", String.valueOf(JNIBaseMap.GetMapStatus(0))});
        out.add(new String[] {"Init(0)", String.valueOf(JNIBaseMap.Init(0, "a", "b", "c", "d", "e", "f", 480, 800,
                160, 1, 1, 1, 1))});
        out.add(new String[] {"ScrPtToGeoPoint(0)", String.valueOf(JNIBaseMap.ScrPtToGeoPoint(0, 1, 1))});
        out.add(new String[] {"MapProc(0)", String.valueOf(MapController.MapProc(0, 4, 0, 0))});
        out.add(new String[] {"AddLayer(0)", String.valueOf(JNIBaseMap.AddLayer(0, 0, 0, "x"))});

        Bundle empty = new Bundle();
        JNITools.TransGeoStr2Pt(empty);
        out.add(new String[] {"TransGeoStr2Pt(empty) keys", String.valueOf(empty.keySet().size())});
        out.add(new String[] {"TransGeoStr2ComplexPt(empty)", String.valueOf(JNITools.TransGeoStr2ComplexPt(new Bundle()))});
        out.add(new String[] {"TransGeoStr2ComplexPt(null)", String.valueOf(JNITools.TransGeoStr2ComplexPt(null))});

        int search = JNISearch.Create();
        out.add(new String[] {"OneSearch(empty)", String.valueOf(JNISearch.OneSearch(search, new Bundle()))});
        out.add(new String[] {"OneSearch(null)", String.valueOf(JNISearch.OneSearch(search, null))});
        out.add(new String[] {"OneSearch(0)", String.valueOf(JNISearch.OneSearch(0, new Bundle()))});
        JNISearch.Release(search);
        // A released handle resolves to nothing.
        out.add(new String[] {"OneSearch(released)", String.valueOf(JNISearch.OneSearch(search, new Bundle()))});
        out.add(new String[] {"GetSearchResult(released)", String.valueOf(JNISearch.GetSearchResult(search, 11))});

        int favorite = JNIFavorite.Create();
        out.add(new String[] {"Favorite Add(null, null)", String.valueOf(JNIFavorite.Add(favorite, null, null))});
        out.add(new String[] {"Favorite Add(key, not JSON)", String.valueOf(JNIFavorite.Add(favorite, "k", "{not"))});
        out.add(new String[] {"Favorite GetValue(null)", String.valueOf(JNIFavorite.GetValue(favorite, null))});
        JNIFavorite.Release(favorite);
        out.add(new String[] {"Favorite Add(released)", String.valueOf(JNIFavorite.Add(favorite, "k", "{}"))});

        out.add(new String[] {"SetNaviStartPoint(null)", String.valueOf(navi.SetNaviStartPoint(null))});
        out.add(new String[] {"SetNaviEndPoint(empty)", String.valueOf(navi.SetNaviEndPoint(new Bundle()))});
        out.add(new String[] {"getNaviBundle(unknown)", String.valueOf(navi.getNaviBundle(0x7FFFFFFF, 0, 0))});

        // The running map still answers.
        out.add(new String[] {"GetMapStatus(map) after", String.valueOf(JNIBaseMap.GetMapStatus(map) != null)});
        return out.toArray(new String[0][]);
    }
}
