package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Ten thousand mixed calls, after two thousand to warm up, must not grow the resident memory of
 * the process by more than {@link #BOUND_KB}. The soak runs in a child JVM of the same ABI, with
 * a fixed heap touched in advance and a serial collector, so the Java heap cannot move resident
 * memory; the bound covers the JIT and malloc's own slack. With the sizes the soak uses, a leak
 * of 16 KB on any one operation's path adds more than the bound.
 */
class ResidentMemorySoakTest {
    private static final int WARM_UP = 2_000;
    private static final int CALLS = 10_000;
    private static final long BOUND_KB = 16 * 1024;

    @Test
    void tenThousandMixedCallsDoNotGrowResidentMemory(@TempDir Path dir) throws Exception {
        Path log = dir.resolve("soak.log");
        List<String> command = List.of(
                Paths.get(System.getProperty("java.home"), "bin", "java").toString(),
                "-Xcheck:jni", "-Xms96m", "-Xmx96m", "-XX:+AlwaysPreTouch", "-XX:+UseSerialGC",
                "-XX:TieredStopAtLevel=1", "-Djava.awt.headless=true",
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-Dka.testdata=" + System.getProperty("ka.testdata"),
                "-cp", classPathOf(ResidentMemorySoak.class, CKaImageDecoder.class, Bitmap.class),
                ResidentMemorySoak.class.getName(), String.valueOf(WARM_UP), String.valueOf(CALLS), dir.toString());
        Process child = new ProcessBuilder(command).redirectErrorStream(true).redirectOutput(log.toFile()).start();
        boolean finished = child.waitFor(10, TimeUnit.MINUTES);
        if (!finished) {
            child.destroyForcibly();
        }
        List<String> lines = Files.readAllLines(log);
        String output = String.join("\n", lines);
        assertTrue(finished, "the soak did not finish in 10 minutes:\n" + output);
        assertEquals(0, child.exitValue(), "the soak failed:\n" + output);
        assertFalse(output.contains("WARNING in native method") || output.contains("FATAL ERROR"),
                "-Xcheck:jni complained:\n" + output);
        assertTrue(output.contains("soak: done"), output);

        List<long[]> samples = new ArrayList<>();
        for (String line : lines) {
            if (line.startsWith("rss ")) {
                String[] f = line.split(" ");
                samples.add(new long[] {Long.parseLong(f[1]), Long.parseLong(f[2])});
            }
        }
        assertEquals(CALLS / 2000 + 1, samples.size(), output);
        long growth = samples.get(samples.size() - 1)[1] - samples.get(0)[1];
        // Printed for the record: the README quotes these.
        System.out.println("resident memory over " + CALLS + " calls (" + System.getProperty("os.arch") + "): "
                + output.lines().filter(l -> l.startsWith("rss ")).reduce((a, b) -> a + ", " + b).orElse("")
                + "; growth " + growth + " kB");
        assertTrue(growth <= BOUND_KB, "resident memory grew by " + growth + " kB:\n" + output);
    }

    private static String classPathOf(Class<?>... classes) throws Exception {
        List<String> parts = new ArrayList<>();
        for (Class<?> c : classes) {
            parts.add(Paths.get(c.getProtectionDomain().getCodeSource().getLocation().toURI()).toString());
        }
        return String.join(File.pathSeparator, parts);
    }
}
