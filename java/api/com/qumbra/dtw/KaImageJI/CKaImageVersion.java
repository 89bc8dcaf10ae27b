package com.qumbra.dtw.KaImageJI;

/** Version numbers of the native bridge, filled in on construction. */
public class CKaImageVersion {
    public int frameworkVersion;
    public int trunk_LvAPI;
    public int branch_LvAPI;
    public int trunk_iterator;
    public int branch_iterator;

    static {
        KaNativeLoader.ensureLoaded();
    }

    public CKaImageVersion() {
        InitC();
    }

    /** Fills the five fields again; the bridge's numbers never change. */
    public void refresh() {
        InitC();
    }

    @Override
    public String toString() {
        return frameworkVersion + "." + trunk_LvAPI + "." + branch_LvAPI + "." + trunk_iterator
                + "." + branch_iterator;
    }

    private native int InitC();
}
