package videmo.app;

import android.os.Bundle;
import com.tamsu.platform.comjni.base.userdatacollect.JNIUserdataCollect;
import com.tamsu.platform.comjni.map.cloudcontrol.JNICloudControl;

/**
 * Bad input through the natives of the usage log and cloud control: handles
 * of 0 and released ones, null folders and a head the log refuses. Each probe
 * answers what its native answered, as text, for a test to hold against the
 * failure value.
 */
public final class ServicesFrontDoor {
    private ServicesFrontDoor() {}

    /** {name, answer} for each probe, in order; dir is a folder the log may use. */
    public static String[][] probe(String dir) {
        java.util.List<String[]> out = new java.util.ArrayList<>();
        Bundle head = new Bundle();
        head.putString("pd", "map");
        head.putString("os", "android");
        head.putString("im", "x");
        head.putString("ver", "1");
        out.add(new String[] {"CreateUDC(0)", String.valueOf(JNIUserdataCollect.CreateUDC(0, dir, head))});
        out.add(new String[] {"SetTimeVal(0)", String.valueOf(JNIUserdataCollect.SetTimeVal(0, 60))});
        int log = JNIUserdataCollect.Create();
        out.add(new String[] {"CreateUDC(null head)", String.valueOf(JNIUserdataCollect.CreateUDC(log, dir, null))});
        out.add(new String[] {"CreateUDC(no channel)", String.valueOf(JNIUserdataCollect.CreateUDC(log, dir, head))});
        JNIUserdataCollect.Release(log);
        out.add(new String[] {"SetTimeVal(released)", String.valueOf(JNIUserdataCollect.SetTimeVal(log, 60))});
        JNIUserdataCollect.AppendRecord(0, "act", "{}");
        JNIUserdataCollect.AppendTimelyRecord(log, "act", "{}");
        JNIUserdataCollect.Save(0);

        out.add(new String[] {"startup(0)", String.valueOf(JNICloudControl.startup(0))});
        out.add(new String[] {"getCloudControlData(0)", String.valueOf(JNICloudControl.getCloudControlData(0))});
        JNICloudControl.unInit(0);
        int observer = JNICloudControl.init();
        JNICloudControl.unInit(observer);
        out.add(new String[] {"startup(released)", String.valueOf(JNICloudControl.startup(observer))});
        out.add(new String[] {"getCloudControlData(released)",
                String.valueOf(JNICloudControl.getCloudControlData(observer))});
        return out.toArray(new String[0][]);
    }
}
