package com.qumbra.dtw.KaImageJI.bench;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Random;

/**
 * Side-by-side timing: every side warms up, then the sides run interleaved, one sample each per
 * round. Two sides alternate A B, B A, so each follows the other and itself equally often; more
 * sides run in a fresh (seeded) random order each round. No side then always inherits another's
 * cache misses or garbage, which matters when one side allocates 36 MB a call and the collector
 * works on it during the next. Short operations are timed in batches so one sample lasts a few
 * milliseconds.
 */
final class Measure {
    /** One side of a comparison; the result is kept so the work cannot be optimised away. */
    interface Op {
        Object run() throws Exception;
    }

    static final class Side {
        final String name;
        final Op op;
        // Run before each timed batch, untimed (null: nothing).
        Op prepare;
        int batch = 1;
        double[] samples;
        double median; // nanoseconds per call

        Side(String name, Op op) {
            this.name = name;
            this.op = op;
        }
    }

    static volatile Object sink;

    private static final double SAMPLE_NS = 5e6;
    private static final double WARMUP_NS = 3e8;
    private static final int MIN_ROUNDS = 7;
    private static final int MAX_ROUNDS = 101;

    private Measure() {}

    static Side side(String name, Op op) {
        return new Side(name, op);
    }

    /** Measures the sides within about {@code budgetSeconds} of timed rounds (never under 7). */
    static void run(double budgetSeconds, Side... sides) throws Exception {
        double perRound = 0;
        for (Side s : sides) {
            double perCall = warmUp(s);
            s.batch = (int) Math.max(1, Math.min(1_000_000, Math.round(SAMPLE_NS / perCall)));
            perRound += perCall * s.batch;
        }
        int rounds = (int) Math.max(MIN_ROUNDS, Math.min(MAX_ROUNDS, budgetSeconds * 1e9 / perRound));
        for (Side s : sides) {
            s.samples = new double[rounds];
        }
        Random random = new Random(42);
        List<Side> order = new ArrayList<>(Arrays.asList(sides));
        System.gc();
        for (int r = 0; r < rounds; r++) {
            if (sides.length == 2) {
                Collections.reverse(order);
            } else {
                Collections.shuffle(order, random);
            }
            for (Side s : order) {
                s.samples[r] = time(s, s.batch);
            }
        }
        for (Side s : sides) {
            double[] sorted = s.samples.clone();
            Arrays.sort(sorted);
            int n = sorted.length;
            s.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        }
    }

    /** Runs the side until it has had a few calls and some time; returns ns per call. */
    private static double warmUp(Side s) throws Exception {
        long start = System.nanoTime();
        int calls = 0;
        double last = 0;
        int batch = 1;
        while (calls < 5 || System.nanoTime() - start < WARMUP_NS) {
            last = time(s, batch);
            calls += batch;
            if (last * batch < 1e6 && batch < 1_000_000) {
                batch *= 4;
            }
        }
        return Math.max(last, 1.0);
    }

    private static double time(Side s, int batch) throws Exception {
        Object result = null;
        if (s.prepare != null) {
            s.prepare.run();
        }
        long t0 = System.nanoTime();
        for (int i = 0; i < batch; i++) {
            result = s.op.run();
        }
        long t1 = System.nanoTime();
        sink = result;
        return (double) (t1 - t0) / batch;
    }

    /**
     * The other side's time over this side's, as the median of the rounds' own ratios: the two
     * samples of a round ran back to back, so load that comes and goes on a shared machine
     * cancels out better than in a ratio of the two medians.
     */
    static double ratio(Side self, Side other) {
        int n = Math.min(self.samples.length, other.samples.length);
        double[] r = new double[n];
        for (int i = 0; i < n; i++) {
            r[i] = other.samples[i] / self.samples[i];
        }
        Arrays.sort(r);
        return n % 2 == 1 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    }

    /** The first and third quartiles of the rounds' ratios, as {@link #ratio} takes them. */
    static double[] ratioQuartiles(Side self, Side other) {
        int n = Math.min(self.samples.length, other.samples.length);
        double[] r = new double[n];
        for (int i = 0; i < n; i++) {
            r[i] = other.samples[i] / self.samples[i];
        }
        Arrays.sort(r);
        return new double[] {r[(n - 1) / 4], r[(3 * (n - 1)) / 4]};
    }

    /** A duration for a table: ns, µs or ms with three significant digits. */
    static String format(double ns) {
        if (ns < 0) {
            return "-" + format(-ns);
        }
        if (ns < 1e3) {
            return String.format("%.0f ns", ns);
        }
        if (ns < 1e6) {
            return String.format(ns < 1e4 ? "%.2f µs" : ns < 1e5 ? "%.1f µs" : "%.0f µs", ns / 1e3);
        }
        return String.format(ns < 1e7 ? "%.2f ms" : ns < 1e8 ? "%.1f ms" : "%.0f ms", ns / 1e6);
    }
}
