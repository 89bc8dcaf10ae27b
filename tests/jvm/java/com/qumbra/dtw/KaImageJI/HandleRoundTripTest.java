package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.lang.reflect.Field;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * In a 32-bit JVM a native address above 0x80000000 travels to Java as a negative handle; it
 * must still name its object on the way back.
 */
class HandleRoundTripTest {
    private static long handleOf(Object owner) throws ReflectiveOperationException {
        Field field = owner.getClass().getDeclaredField("mGuard");
        field.setAccessible(true);
        KaNativeHandle guard = (KaNativeHandle) field.get(owner);
        long handle = guard.acquire();
        guard.release(handle);
        return handle;
    }

    @Test
    void negativeHandlesOfThe32BitJvmNameTheirObjects() throws Exception {
        assumeTrue("32".equals(System.getProperty("sun.arch.data.model")), "32-bit JVM only");
        List<CKaImageDataTransformer> made = new ArrayList<>();
        CKaImageDataTransformer negative = null;
        try {
            for (int i = 0; i < 64 && negative == null; i++) {
                CKaImageDataTransformer t = new CKaImageDataTransformer();
                made.add(t);
                if (handleOf(t) < 0) {
                    negative = t;
                }
            }
            assumeTrue(negative != null, "no native object above 0x80000000 in this process");
            byte[] frame = {1, 2, 3, 4, 5, 6}; // 2 x 2 Y, one V/U pair
            byte[] mirrored = negative.mirror(frame, 2, 2, CKaImageDataTransformer.MIRROR_LEFT_RIGHT);
            assertNotNull(mirrored);
            assertArrayEquals(new byte[] {2, 1, 4, 3, 5, 6}, mirrored);
        } finally {
            made.forEach(CKaImageDataTransformer::close);
        }
    }
}
