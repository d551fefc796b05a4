package videmo.app;

/**
 * A drive's pace whose steps the host process supplies as natives (it
 * registers them before the drive): it sets the navigation clock to each
 * input's time and, after each second, waits until the engine has handled
 * what it was handed, so a drive runs faster than real time.
 */
public final class DriveHostPace implements Drive.Pace {
    @Override
    public native void clock(long tick);

    @Override
    public native void second(int second, boolean fixed);
}
