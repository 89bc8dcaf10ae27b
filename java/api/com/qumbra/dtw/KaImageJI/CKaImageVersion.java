package com.qumbra.dtw.KaImageJI;

import org.jetbrains.annotations.NotNull;

/** Version numbers of the native bridge, filled in on construction. */
public class CKaImageVersion {
    /** The framework version. */
    public int frameworkVersion;
    /** The trunk API level. */
    public int trunk_LvAPI;
    /** The branch API level. */
    public int branch_LvAPI;
    /** The trunk iteration. */
    public int trunk_iterator;
    /** The branch iteration. */
    public int branch_iterator;

    static {
        KaNativeLoader.ensureLoaded();
    }

    /** The bridge's version numbers, filled in at once. */
    public CKaImageVersion() {
        InitC();
    }

    /** Fills the five fields again; the bridge's numbers never change. */
    public void refresh() {
        InitC();
    }

    @NotNull
    @Override
    public String toString() {
        return frameworkVersion + "." + trunk_LvAPI + "." + branch_LvAPI + "." + trunk_iterator
                + "." + branch_iterator;
    }

    private native int InitC();
}
