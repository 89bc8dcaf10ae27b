package com.qumbra.dtw.KaImageJI.tool;

import java.awt.Color;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.lang.management.ManagementFactory;
import java.util.List;

/** One picture of many: each scaled into a tile of a grid, its name and caption beneath. */
final class ContactSheet {
    /** Side of the square each picture is fitted into. */
    static final int TILE = 220;
    private static final int COLUMNS = 4;
    private static final int GAP = 16;
    private static final int LABEL = 40;
    private static final int TITLE = 36;
    private static final Color BACKGROUND = new Color(0x26, 0x28, 0x2B);
    private static final Color FRAME = new Color(0x3A, 0x3D, 0x42);
    private static final Color TEXT = new Color(0xEE, 0xEE, 0xEE);
    private static final Color DIM = new Color(0xA8, 0xAD, 0xB3);

    /** A picture and the two lines under it. */
    static final class Tile {
        final BufferedImage image;
        final String name;
        final String caption;

        Tile(BufferedImage image, String name, String caption) {
            this.image = image;
            this.name = name;
            this.caption = caption;
        }
    }

    final BufferedImage image;
    /** Why the sheet has no text, or null when it is labelled: the pictures are there anyway. */
    final String unlabelled;

    private ContactSheet(BufferedImage image, String unlabelled) {
        this.image = image;
        this.unlabelled = unlabelled;
    }

    /**
     * Whether this JVM runs with -Xcheck:jni, which the JDK's FreeType font scaler trips (it
     * calls back into Java without checking for exceptions) on the first text drawn at a size.
     */
    static boolean jniChecked() {
        try {
            return ManagementFactory.getRuntimeMXBean().getInputArguments().stream()
                    .anyMatch(a -> a.startsWith("-Xcheck:jni"));
        } catch (RuntimeException | LinkageError e) {
            return false; // no java.management: nothing says the check is on
        }
    }

    static ContactSheet draw(String title, List<Tile> tiles) {
        int columns = Math.min(COLUMNS, tiles.size());
        int rows = (tiles.size() + columns - 1) / columns;
        int cellW = TILE + GAP;
        int cellH = TILE + LABEL + GAP;
        BufferedImage sheet = new BufferedImage(GAP + columns * cellW,
                TITLE + GAP + rows * cellH, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = sheet.createGraphics();
        try {
            g.setColor(BACKGROUND);
            g.fillRect(0, 0, sheet.getWidth(), sheet.getHeight());
            for (int i = 0; i < tiles.size(); i++) {
                int x = GAP + (i % columns) * cellW;
                int y = TITLE + GAP + (i / columns) * cellH;
                g.setColor(FRAME);
                g.fillRect(x, y, TILE, TILE);
                BufferedImage picture = Pixels.fit(tiles.get(i).image, TILE);
                g.drawImage(picture, x + (TILE - picture.getWidth()) / 2,
                        y + (TILE - picture.getHeight()) / 2, null);
            }
            if (jniChecked()) {
                return new ContactSheet(sheet, "labels left off: -Xcheck:jni is on, and the "
                        + "JDK's font code trips it");
            }
            return new ContactSheet(sheet, label(g, title, tiles, columns, cellW, cellH)
                    ? null : "no font for the labels");
        } finally {
            g.dispose();
        }
    }

    /**
     * Draws the title and the labels; false when text cannot be drawn (a JVM without fonts
     * throws from its font manager), so the sheet is still written.
     */
    private static boolean label(Graphics2D g, String title, List<Tile> tiles, int columns,
            int cellW, int cellH) {
        try {
            g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING,
                    RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
            g.setFont(new Font(Font.SANS_SERIF, Font.BOLD, 16));
            g.setColor(TEXT);
            g.drawString(title, GAP, TITLE - 8);
            Font name = new Font(Font.SANS_SERIF, Font.BOLD, 13);
            Font caption = new Font(Font.SANS_SERIF, Font.PLAIN, 12);
            for (int i = 0; i < tiles.size(); i++) {
                int x = GAP + (i % columns) * cellW;
                int y = TITLE + GAP + (i / columns) * cellH + TILE;
                g.setFont(name);
                g.setColor(TEXT);
                g.drawString(clip(g.getFontMetrics(), tiles.get(i).name), x, y + 16);
                g.setFont(caption);
                g.setColor(DIM);
                g.drawString(clip(g.getFontMetrics(), tiles.get(i).caption), x, y + 33);
            }
            return true;
        } catch (RuntimeException | LinkageError | InternalError e) {
            return false;
        }
    }

    /** The text, cut with an ellipsis to fit a tile's width. */
    private static String clip(FontMetrics metrics, String text) {
        if (metrics.stringWidth(text) <= TILE) {
            return text;
        }
        String s = text;
        while (!s.isEmpty() && metrics.stringWidth(s + "...") > TILE) {
            s = s.substring(0, s.length() - 1);
        }
        return s + "...";
    }
}
