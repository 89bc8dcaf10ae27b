package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.util.List;
import org.junit.jupiter.api.Test;

class CKaImageVersionTest {
    private static final String TAG = "KaImageJI/jni/KaImageVersion_jni";

    @Test
    void fillsTheFiveNumbersAndLogsTwoLines() {
        LogCapture.start();
        CKaImageVersion version = new CKaImageVersion();
        List<String> lines = LogCapture.drain();

        assertEquals(1, version.frameworkVersion);
        assertEquals(1, version.trunk_LvAPI);
        assertEquals(0, version.branch_LvAPI);
        assertEquals(2, version.trunk_iterator);
        assertEquals(0, version.branch_iterator);
        assertEquals(List.of(LogCapture.line(LogCapture.INFO, TAG, "KaImage InitC in"),
                LogCapture.line(LogCapture.INFO, TAG, "InitC out")), lines);
    }

    @Test
    void refreshOverwritesWhateverTheFieldsHeld() {
        CKaImageVersion version = new CKaImageVersion();
        version.frameworkVersion = -7;
        version.trunk_LvAPI = 99;
        version.branch_LvAPI = 5;
        version.trunk_iterator = 0;
        version.branch_iterator = 12;
        version.refresh();
        assertEquals("1.1.0.2.0", version.toString());
    }
}
