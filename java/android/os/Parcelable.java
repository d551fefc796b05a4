package android.os;

/** What may travel in a Parcelable array of a Bundle; the bridge needs nothing of it. */
public interface Parcelable {}
