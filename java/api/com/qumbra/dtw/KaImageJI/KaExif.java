package com.qumbra.dtw.KaImageJI;

import android.graphics.Bitmap;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Objects;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * The EXIF tags of a JPEG, read and edited by name as with androidx {@code ExifInterface}, and
 * written back into a JPEG by the image library's EXIF rewriter, which keeps every other byte of
 * the EXIF block (MakerNote data included) at its offset and every other segment and the image
 * data as they are.
 *
 * <pre>{@code
 * try {
 *     KaExif exif = KaExif.read(jpeg);             // null: the file has no EXIF
 *     if (exif == null) {
 *         exif = new KaExif();                     // saveTo gives the file one
 *     }
 *     String taken = exif.getAttribute(KaExif.TAG_DATETIME_ORIGINAL);  // "2008:05:30 15:56:01"
 *     double[] latLong = exif.getLatLong();        // null when there is no position
 *     int degrees = exif.getRotationDegrees();     // 90 for Orientation 6
 *     exif.setAttribute(KaExif.TAG_ARTIST, "Ada");
 *     exif.removeGpsTags();                        // before sharing the photo
 *     byte[] shared = exif.saveTo(jpeg);
 * } catch (KaImageException e) {
 *     Log.w(TAG, e.getMessage());                  // not a JPEG, a value that does not fit, ...
 * }
 * }</pre>
 *
 * <p>Values are text as {@code ExifInterface} gives them: rationals as stored, {@code "n/d"}
 * ({@code "41/1,24/1,5040/100"}), several values joined by commas; FNumber, ExposureTime,
 * DigitalZoomRatio and SubjectDistance as decimals ({@code "0.00625"}); GPSTimeStamp as
 * {@code "hh:mm:ss"}; integers as decimal text; UserComment without its character-code prefix.
 * Text is ASCII: other characters read and write as {@code '?'}.
 *
 * <p>An object holds a copy of the EXIF block and the edits made to it; it holds no native
 * resource, so it needs no closing. Its methods may be called from several threads. The EXIF
 * segment holds at most 65,535 bytes: {@link #saveTo} refuses a block that has grown past it.
 */
public final class KaExif {
    static {
        KaNativeLoader.ensureLoaded();
    }

    /** IFD0 ImageWidth. */
    public static final String TAG_IMAGE_WIDTH = "ImageWidth";
    /** IFD0 ImageLength. */
    public static final String TAG_IMAGE_LENGTH = "ImageLength";
    /** IFD0 Make. */
    public static final String TAG_MAKE = "Make";
    /** IFD0 Model. */
    public static final String TAG_MODEL = "Model";
    /** IFD0 Orientation, 1 to 8. */
    public static final String TAG_ORIENTATION = "Orientation";
    /** IFD0 Software. */
    public static final String TAG_SOFTWARE = "Software";
    /** IFD0 DateTime, when the file was last changed ("YYYY:MM:DD HH:MM:SS"). */
    public static final String TAG_DATETIME = "DateTime";
    /** IFD0 Artist. */
    public static final String TAG_ARTIST = "Artist";
    /** IFD0 Copyright. */
    public static final String TAG_COPYRIGHT = "Copyright";
    /** Exif ExposureTime, seconds, read as a decimal. */
    public static final String TAG_EXPOSURE_TIME = "ExposureTime";
    /** Exif FNumber, read as a decimal. */
    public static final String TAG_F_NUMBER = "FNumber";
    /** Exif ISOSpeedRatings (PhotographicSensitivity). */
    public static final String TAG_ISO_SPEED_RATINGS = "ISOSpeedRatings";
    /** Exif PhotographicSensitivity, the same tag as {@link #TAG_ISO_SPEED_RATINGS}. */
    public static final String TAG_PHOTOGRAPHIC_SENSITIVITY = "PhotographicSensitivity";
    /** Exif DateTimeOriginal, when the photo was taken. */
    public static final String TAG_DATETIME_ORIGINAL = "DateTimeOriginal";
    /** Exif DateTimeDigitized. */
    public static final String TAG_DATETIME_DIGITIZED = "DateTimeDigitized";
    /** Exif SubSecTimeOriginal. */
    public static final String TAG_SUBSEC_TIME_ORIGINAL = "SubSecTimeOriginal";
    /** Exif OffsetTimeOriginal ("+01:00"). */
    public static final String TAG_OFFSET_TIME_ORIGINAL = "OffsetTimeOriginal";
    /** Exif FocalLength, millimetres. */
    public static final String TAG_FOCAL_LENGTH = "FocalLength";
    /** Exif Flash. */
    public static final String TAG_FLASH = "Flash";
    /** Exif WhiteBalance. */
    public static final String TAG_WHITE_BALANCE = "WhiteBalance";
    /** Exif PixelXDimension. */
    public static final String TAG_PIXEL_X_DIMENSION = "PixelXDimension";
    /** Exif PixelYDimension. */
    public static final String TAG_PIXEL_Y_DIMENSION = "PixelYDimension";
    /** Exif UserComment. */
    public static final String TAG_USER_COMMENT = "UserComment";
    /** GPS GPSLatitude: degrees, minutes, seconds. */
    public static final String TAG_GPS_LATITUDE = "GPSLatitude";
    /** GPS GPSLatitudeRef: "N" or "S". */
    public static final String TAG_GPS_LATITUDE_REF = "GPSLatitudeRef";
    /** GPS GPSLongitude: degrees, minutes, seconds. */
    public static final String TAG_GPS_LONGITUDE = "GPSLongitude";
    /** GPS GPSLongitudeRef: "E" or "W". */
    public static final String TAG_GPS_LONGITUDE_REF = "GPSLongitudeRef";
    /** GPS GPSAltitude, metres. */
    public static final String TAG_GPS_ALTITUDE = "GPSAltitude";
    /** GPS GPSAltitudeRef: 0 above sea level, 1 below. */
    public static final String TAG_GPS_ALTITUDE_REF = "GPSAltitudeRef";
    /** GPS GPSTimeStamp, UTC, read as "hh:mm:ss". */
    public static final String TAG_GPS_TIMESTAMP = "GPSTimeStamp";
    /** GPS GPSDateStamp, UTC ("YYYY:MM:DD"). */
    public static final String TAG_GPS_DATESTAMP = "GPSDateStamp";

    // Further tags the library reads and writes, under ExifInterface's names.
    /** IFD0 ImageDescription. */
    public static final String TAG_IMAGE_DESCRIPTION = "ImageDescription";
    /** IFD0 XResolution. */
    public static final String TAG_X_RESOLUTION = "XResolution";
    /** IFD0 YResolution. */
    public static final String TAG_Y_RESOLUTION = "YResolution";
    /** IFD0 ResolutionUnit: 2 inches, 3 centimetres. */
    public static final String TAG_RESOLUTION_UNIT = "ResolutionUnit";
    /** Exif ExposureProgram. */
    public static final String TAG_EXPOSURE_PROGRAM = "ExposureProgram";
    /** Exif ExifVersion, four characters ("0230"). */
    public static final String TAG_EXIF_VERSION = "ExifVersion";
    /** Exif OffsetTime, of DateTime ("+01:00"). */
    public static final String TAG_OFFSET_TIME = "OffsetTime";
    /** Exif OffsetTimeDigitized, of DateTimeDigitized. */
    public static final String TAG_OFFSET_TIME_DIGITIZED = "OffsetTimeDigitized";
    /** Exif ShutterSpeedValue, APEX. */
    public static final String TAG_SHUTTER_SPEED_VALUE = "ShutterSpeedValue";
    /** Exif ApertureValue, APEX. */
    public static final String TAG_APERTURE_VALUE = "ApertureValue";
    /** Exif BrightnessValue, APEX. */
    public static final String TAG_BRIGHTNESS_VALUE = "BrightnessValue";
    /** Exif ExposureBiasValue, APEX. */
    public static final String TAG_EXPOSURE_BIAS_VALUE = "ExposureBiasValue";
    /** Exif MaxApertureValue, APEX. */
    public static final String TAG_MAX_APERTURE_VALUE = "MaxApertureValue";
    /** Exif SubjectDistance, metres, read as a decimal. */
    public static final String TAG_SUBJECT_DISTANCE = "SubjectDistance";
    /** Exif MeteringMode. */
    public static final String TAG_METERING_MODE = "MeteringMode";
    /** Exif SubSecTime, of DateTime. */
    public static final String TAG_SUBSEC_TIME = "SubSecTime";
    /** Exif SubSecTimeDigitized, of DateTimeDigitized. */
    public static final String TAG_SUBSEC_TIME_DIGITIZED = "SubSecTimeDigitized";
    /** Exif ColorSpace: 1 sRGB, 65535 uncalibrated. */
    public static final String TAG_COLOR_SPACE = "ColorSpace";
    /** Exif ExposureMode. */
    public static final String TAG_EXPOSURE_MODE = "ExposureMode";
    /** Exif DigitalZoomRatio, read as a decimal. */
    public static final String TAG_DIGITAL_ZOOM_RATIO = "DigitalZoomRatio";
    /** Exif FocalLengthIn35mmFilm, millimetres. */
    public static final String TAG_FOCAL_LENGTH_IN_35MM_FILM = "FocalLengthIn35mmFilm";
    /** Exif SceneCaptureType. */
    public static final String TAG_SCENE_CAPTURE_TYPE = "SceneCaptureType";
    /** Exif LensMake. */
    public static final String TAG_LENS_MAKE = "LensMake";
    /** Exif LensModel. */
    public static final String TAG_LENS_MODEL = "LensModel";
    /** GPS GPSVersionID, four bytes ("2,3,0,0"). */
    public static final String TAG_GPS_VERSION_ID = "GPSVersionID";
    /** GPS GPSSpeedRef: "K", "M" or "N". */
    public static final String TAG_GPS_SPEED_REF = "GPSSpeedRef";
    /** GPS GPSSpeed. */
    public static final String TAG_GPS_SPEED = "GPSSpeed";
    /** GPS GPSImgDirectionRef: "T" true or "M" magnetic north. */
    public static final String TAG_GPS_IMG_DIRECTION_REF = "GPSImgDirectionRef";
    /** GPS GPSImgDirection, degrees. */
    public static final String TAG_GPS_IMG_DIRECTION = "GPSImgDirection";
    /** GPS GPSMapDatum. */
    public static final String TAG_GPS_MAP_DATUM = "GPSMapDatum";

    // Every other tag of ExifInterface's list that a JPEG's EXIF block holds (docs/exif.md).
    /** IFD0 NewSubfileType (0x00FE): an integer. */
    public static final String TAG_NEW_SUBFILE_TYPE = "NewSubfileType";
    /** IFD0 SubfileType (0x00FF): an integer. */
    public static final String TAG_SUBFILE_TYPE = "SubfileType";
    /** IFD0 BitsPerSample (0x0102): integers. */
    public static final String TAG_BITS_PER_SAMPLE = "BitsPerSample";
    /** IFD0 PhotometricInterpretation (0x0106): integers. */
    public static final String TAG_PHOTOMETRIC_INTERPRETATION = "PhotometricInterpretation";
    /** IFD0 StripOffsets (0x0111): an integer; read only. */
    public static final String TAG_STRIP_OFFSETS = "StripOffsets";
    /** IFD0 SamplesPerPixel (0x0115): integers. */
    public static final String TAG_SAMPLES_PER_PIXEL = "SamplesPerPixel";
    /** IFD0 RowsPerStrip (0x0116): an integer. */
    public static final String TAG_ROWS_PER_STRIP = "RowsPerStrip";
    /** IFD0 StripByteCounts (0x0117): an integer; read only. */
    public static final String TAG_STRIP_BYTE_COUNTS = "StripByteCounts";
    /** IFD0 PlanarConfiguration (0x011C): integers. */
    public static final String TAG_PLANAR_CONFIGURATION = "PlanarConfiguration";
    /** IFD0 TransferFunction (0x012D): integers. */
    public static final String TAG_TRANSFER_FUNCTION = "TransferFunction";
    /** IFD0 WhitePoint (0x013E): rationals, "n/d". */
    public static final String TAG_WHITE_POINT = "WhitePoint";
    /** IFD0 PrimaryChromaticities (0x013F): rationals, "n/d". */
    public static final String TAG_PRIMARY_CHROMATICITIES = "PrimaryChromaticities";
    /** IFD0 YCbCrCoefficients (0x0211): rationals, "n/d". */
    public static final String TAG_Y_CB_CR_COEFFICIENTS = "YCbCrCoefficients";
    /** IFD0 YCbCrSubSampling (0x0212): integers. */
    public static final String TAG_Y_CB_CR_SUB_SAMPLING = "YCbCrSubSampling";
    /** IFD0 YCbCrPositioning (0x0213): integers. */
    public static final String TAG_Y_CB_CR_POSITIONING = "YCbCrPositioning";
    /** IFD0 ReferenceBlackWhite (0x0214): rationals, "n/d". */
    public static final String TAG_REFERENCE_BLACK_WHITE = "ReferenceBlackWhite";
    /** Exif SpectralSensitivity (0x8824): text. */
    public static final String TAG_SPECTRAL_SENSITIVITY = "SpectralSensitivity";
    /** Exif OECF (0x8828): byte values, comma-separated. */
    public static final String TAG_OECF = "OECF";
    /** Exif SensitivityType (0x8830): integers. */
    public static final String TAG_SENSITIVITY_TYPE = "SensitivityType";
    /** Exif StandardOutputSensitivity (0x8831): an integer. */
    public static final String TAG_STANDARD_OUTPUT_SENSITIVITY = "StandardOutputSensitivity";
    /** Exif RecommendedExposureIndex (0x8832): an integer. */
    public static final String TAG_RECOMMENDED_EXPOSURE_INDEX = "RecommendedExposureIndex";
    /** Exif ISOSpeed (0x8833): an integer. */
    public static final String TAG_ISO_SPEED = "ISOSpeed";
    /** Exif ISOSpeedLatitudeyyy (0x8834): an integer. */
    public static final String TAG_ISO_SPEED_LATITUDE_YYY = "ISOSpeedLatitudeyyy";
    /** Exif ISOSpeedLatitudezzz (0x8835): an integer. */
    public static final String TAG_ISO_SPEED_LATITUDE_ZZZ = "ISOSpeedLatitudezzz";
    /** Exif ComponentsConfiguration (0x9101): byte values, comma-separated. */
    public static final String TAG_COMPONENTS_CONFIGURATION = "ComponentsConfiguration";
    /** Exif CompressedBitsPerPixel (0x9102): rationals, "n/d". */
    public static final String TAG_COMPRESSED_BITS_PER_PIXEL = "CompressedBitsPerPixel";
    /** Exif LightSource (0x9208): integers. */
    public static final String TAG_LIGHT_SOURCE = "LightSource";
    /** Exif SubjectArea (0x9214): integers. */
    public static final String TAG_SUBJECT_AREA = "SubjectArea";
    /** Exif MakerNote (0x927C): text; read only. */
    public static final String TAG_MAKER_NOTE = "MakerNote";
    /** Exif FlashpixVersion (0xA000): text. */
    public static final String TAG_FLASHPIX_VERSION = "FlashpixVersion";
    /** Exif RelatedSoundFile (0xA004): text. */
    public static final String TAG_RELATED_SOUND_FILE = "RelatedSoundFile";
    /** Exif FlashEnergy (0xA20B): rationals, "n/d". */
    public static final String TAG_FLASH_ENERGY = "FlashEnergy";
    /** Exif SpatialFrequencyResponse (0xA20C): byte values, comma-separated. */
    public static final String TAG_SPATIAL_FREQUENCY_RESPONSE = "SpatialFrequencyResponse";
    /** Exif FocalPlaneXResolution (0xA20E): rationals, "n/d". */
    public static final String TAG_FOCAL_PLANE_XRESOLUTION = "FocalPlaneXResolution";
    /** Exif FocalPlaneYResolution (0xA20F): rationals, "n/d". */
    public static final String TAG_FOCAL_PLANE_YRESOLUTION = "FocalPlaneYResolution";
    /** Exif FocalPlaneResolutionUnit (0xA210): integers. */
    public static final String TAG_FOCAL_PLANE_RESOLUTION_UNIT = "FocalPlaneResolutionUnit";
    /** Exif SubjectLocation (0xA214): integers. */
    public static final String TAG_SUBJECT_LOCATION = "SubjectLocation";
    /** Exif ExposureIndex (0xA215): rationals, "n/d". */
    public static final String TAG_EXPOSURE_INDEX = "ExposureIndex";
    /** Exif SensingMethod (0xA217): integers. */
    public static final String TAG_SENSING_METHOD = "SensingMethod";
    /** Exif FileSource (0xA300): byte values, comma-separated. */
    public static final String TAG_FILE_SOURCE = "FileSource";
    /** Exif SceneType (0xA301): byte values, comma-separated. */
    public static final String TAG_SCENE_TYPE = "SceneType";
    /** Exif CFAPattern (0xA302): byte values, comma-separated. */
    public static final String TAG_CFA_PATTERN = "CFAPattern";
    /** Exif CustomRendered (0xA401): integers. */
    public static final String TAG_CUSTOM_RENDERED = "CustomRendered";
    /** Exif GainControl (0xA407): integers. */
    public static final String TAG_GAIN_CONTROL = "GainControl";
    /** Exif Contrast (0xA408): integers. */
    public static final String TAG_CONTRAST = "Contrast";
    /** Exif Saturation (0xA409): integers. */
    public static final String TAG_SATURATION = "Saturation";
    /** Exif Sharpness (0xA40A): integers. */
    public static final String TAG_SHARPNESS = "Sharpness";
    /** Exif DeviceSettingDescription (0xA40B): byte values, comma-separated. */
    public static final String TAG_DEVICE_SETTING_DESCRIPTION = "DeviceSettingDescription";
    /** Exif SubjectDistanceRange (0xA40C): integers. */
    public static final String TAG_SUBJECT_DISTANCE_RANGE = "SubjectDistanceRange";
    /** Exif ImageUniqueID (0xA420): text. */
    public static final String TAG_IMAGE_UNIQUE_ID = "ImageUniqueID";
    /** Exif CameraOwnerName (0xA430): text. */
    public static final String TAG_CAMERA_OWNER_NAME = "CameraOwnerName";
    /** Exif BodySerialNumber (0xA431): text. */
    public static final String TAG_BODY_SERIAL_NUMBER = "BodySerialNumber";
    /** Exif LensSpecification (0xA432): rationals, "n/d". */
    public static final String TAG_LENS_SPECIFICATION = "LensSpecification";
    /** Exif LensSerialNumber (0xA435): text. */
    public static final String TAG_LENS_SERIAL_NUMBER = "LensSerialNumber";
    /** Exif Gamma (0xA500): rationals, "n/d". */
    public static final String TAG_GAMMA = "Gamma";
    /** GPS GPSSatellites (0x0008): text. */
    public static final String TAG_GPS_SATELLITES = "GPSSatellites";
    /** GPS GPSStatus (0x0009): text. */
    public static final String TAG_GPS_STATUS = "GPSStatus";
    /** GPS GPSMeasureMode (0x000A): text. */
    public static final String TAG_GPS_MEASURE_MODE = "GPSMeasureMode";
    /** GPS GPSDOP (0x000B): rationals, "n/d". */
    public static final String TAG_GPS_DOP = "GPSDOP";
    /** GPS GPSTrackRef (0x000E): text. */
    public static final String TAG_GPS_TRACK_REF = "GPSTrackRef";
    /** GPS GPSTrack (0x000F): rationals, "n/d". */
    public static final String TAG_GPS_TRACK = "GPSTrack";
    /** GPS GPSDestLatitudeRef (0x0013): text. */
    public static final String TAG_GPS_DEST_LATITUDE_REF = "GPSDestLatitudeRef";
    /** GPS GPSDestLatitude (0x0014): rationals, "n/d". */
    public static final String TAG_GPS_DEST_LATITUDE = "GPSDestLatitude";
    /** GPS GPSDestLongitudeRef (0x0015): text. */
    public static final String TAG_GPS_DEST_LONGITUDE_REF = "GPSDestLongitudeRef";
    /** GPS GPSDestLongitude (0x0016): rationals, "n/d". */
    public static final String TAG_GPS_DEST_LONGITUDE = "GPSDestLongitude";
    /** GPS GPSDestBearingRef (0x0017): text. */
    public static final String TAG_GPS_DEST_BEARING_REF = "GPSDestBearingRef";
    /** GPS GPSDestBearing (0x0018): rationals, "n/d". */
    public static final String TAG_GPS_DEST_BEARING = "GPSDestBearing";
    /** GPS GPSDestDistanceRef (0x0019): text. */
    public static final String TAG_GPS_DEST_DISTANCE_REF = "GPSDestDistanceRef";
    /** GPS GPSDestDistance (0x001A): rationals, "n/d". */
    public static final String TAG_GPS_DEST_DISTANCE = "GPSDestDistance";
    /** GPS GPSProcessingMethod (0x001B): text without its character-code prefix. */
    public static final String TAG_GPS_PROCESSING_METHOD = "GPSProcessingMethod";
    /** GPS GPSAreaInformation (0x001C): text without its character-code prefix. */
    public static final String TAG_GPS_AREA_INFORMATION = "GPSAreaInformation";
    /** GPS GPSDifferential (0x001E): integers. */
    public static final String TAG_GPS_DIFFERENTIAL = "GPSDifferential";
    /** GPS GPSHPositioningError (0x001F): rationals, "n/d". */
    public static final String TAG_GPS_H_POSITIONING_ERROR = "GPSHPositioningError";
    /** Interoperability InteroperabilityIndex (0x0001): text. */
    public static final String TAG_INTEROPERABILITY_INDEX = "InteroperabilityIndex";
    /** IFD1 (the thumbnail's) ThumbnailImageWidth (0x0100): an integer; read only. */
    public static final String TAG_THUMBNAIL_IMAGE_WIDTH = "ThumbnailImageWidth";
    /** IFD1 (the thumbnail's) ThumbnailImageLength (0x0101): an integer; read only. */
    public static final String TAG_THUMBNAIL_IMAGE_LENGTH = "ThumbnailImageLength";
    /** IFD1 (the thumbnail's) Compression (0x0103): integers; read only. */
    public static final String TAG_COMPRESSION = "Compression";
    /** IFD1 (the thumbnail's) JPEGInterchangeFormat (0x0201): an integer; read only. */
    public static final String TAG_JPEG_INTERCHANGE_FORMAT = "JPEGInterchangeFormat";
    /** IFD1 (the thumbnail's) JPEGInterchangeFormatLength (0x0202): an integer; read only. */
    public static final String TAG_JPEG_INTERCHANGE_FORMAT_LENGTH = "JPEGInterchangeFormatLength";

    /** Orientation: no tag, or a value outside 1 to 8. */
    public static final int ORIENTATION_UNDEFINED = 0;
    /** Orientation 1: the pixels are upright. */
    public static final int ORIENTATION_NORMAL = 1;
    /** Orientation 2: mirror left to right to view. */
    public static final int ORIENTATION_FLIP_HORIZONTAL = 2;
    /** Orientation 3: turn 180 degrees to view. */
    public static final int ORIENTATION_ROTATE_180 = 3;
    /** Orientation 4: mirror top to bottom to view. */
    public static final int ORIENTATION_FLIP_VERTICAL = 4;
    /** Orientation 5: mirror along the top-left to bottom-right diagonal to view. */
    public static final int ORIENTATION_TRANSPOSE = 5;
    /** Orientation 6: turn 90 degrees clockwise to view. */
    public static final int ORIENTATION_ROTATE_90 = 6;
    /** Orientation 7: mirror along the top-right to bottom-left diagonal to view. */
    public static final int ORIENTATION_TRANSVERSE = 7;
    /** Orientation 8: turn 90 degrees counter-clockwise (270 clockwise) to view. */
    public static final int ORIENTATION_ROTATE_270 = 8;

    // KaExifTagResult of the image library.
    private static final int OK = 0;
    private static final int UNKNOWN_TAG = 1;
    private static final int BAD_VALUE = 2;
    private static final int TOO_LARGE = 3;
    private static final int NO_MEMORY = 4;
    private static final int NOT_JPEG = 6;
    // The edit that removes the GPS IFD with every tag in it.
    private static final String GPS_IFD = "GPSInfo";
    private static final int MAX_APP1_TIFF_BYTES = 65535 - 2 - 6;

    // The block as read (null for a new one), the edits in the order made, and the result of
    // applying them to it; the edited block is rebuilt from the source each time, so repeated
    // edits never leave dead copies behind.
    private final byte[] mSource;
    private Map<String, String> mEdits = new LinkedHashMap<>();
    private byte[] mTiff;
    // A thumbnail set (or, with mThumbnailEdited and null, removed) after the tag edits.
    private boolean mThumbnailEdited;
    private byte[] mThumbnail;

    private KaExif(byte[] source) {
        mSource = source;
        mTiff = source;
    }

    /**
     * A new, empty set of tags, for a JPEG that has no EXIF: {@link #saveTo} gives it an EXIF
     * block with the tags set here.
     */
    public KaExif() {
        this(null);
    }

    /**
     * Reads the EXIF block of a JPEG. The headers are enough: a file cut off after them reads too.
     *
     * @param jpeg the JPEG's bytes
     * @return the tags, or null when the JPEG has no EXIF block or one whose structure cannot be
     *     read
     * @throws KaImageException {@link KaImageException#UNSUPPORTED} for PNG, GIF, WebP or HEIF
     *     data (the message names the format), {@link KaImageException#INVALID_FILE} when the
     *     bytes are no JPEG otherwise
     * @throws NullPointerException for a null array
     */
    @Nullable
    public static KaExif read(@NotNull byte[] jpeg) throws KaImageException {
        Objects.requireNonNull(jpeg, "jpeg");
        byte[] tiff = ReadExifC(jpeg);
        if (tiff == null) {
            throw KaDecodeFailure.notJpeg(jpeg,
                    "not a JPEG: no SOI marker, or damaged segments before the image data");
        }
        return tiff.length == 0 ? null : new KaExif(tiff);
    }

    /**
     * The value of a tag as text, or null when the block does not hold it, holds it in a form
     * that cannot be read, or the name is not one this class knows.
     *
     * @param tag the tag's name, one of the {@code TAG_} constants
     * @return the value, or null
     * @throws NullPointerException for a null name, as {@code ExifInterface} throws
     */
    @Nullable
    public synchronized String getAttribute(@NotNull String tag) {
        Objects.requireNonNull(tag, "tag");
        if (mTiff == null) {
            return null;
        }
        byte[] text = GetAttributeC(mTiff, tag);
        return text == null ? null : new String(text, StandardCharsets.US_ASCII);
    }

    /**
     * Whether the block holds a readable value for {@code tag}.
     *
     * @param tag the tag's name
     * @return whether {@link #getAttribute} gives a value
     */
    public boolean hasAttribute(@NotNull String tag) {
        return getAttribute(tag) != null;
    }

    /**
     * The value of a tag as an int, or {@code defaultValue} when it is absent or not one integer
     * (a rational, a list, a text that is no number).
     *
     * @param tag the tag's name
     * @param defaultValue what to return when there is no integer
     * @return the value, or {@code defaultValue}
     */
    public int getAttributeInt(@NotNull String tag, int defaultValue) {
        String value = getAttribute(tag);
        if (value == null) {
            return defaultValue;
        }
        try {
            return Integer.parseInt(value);
        } catch (NumberFormatException e) {
            return defaultValue;
        }
    }

    /**
     * The value of a tag as a double (a rational divided out), or {@code defaultValue} when it is
     * absent or not one number.
     *
     * @param tag the tag's name
     * @param defaultValue what to return when there is no number
     * @return the value, or {@code defaultValue}
     */
    public double getAttributeDouble(@NotNull String tag, double defaultValue) {
        String value = getAttribute(tag);
        if (value == null) {
            return defaultValue;
        }
        try {
            return parseNumber(value);
        } catch (NumberFormatException e) {
            return defaultValue;
        }
    }

    /**
     * Latitude and longitude in degrees (south and west negative), or null when a GPS tag of the
     * four is missing or out of range.
     *
     * @return {latitude, longitude}, or null
     */
    @Nullable
    public double[] getLatLong() {
        String lat = getAttribute(TAG_GPS_LATITUDE);
        String latRef = getAttribute(TAG_GPS_LATITUDE_REF);
        String lon = getAttribute(TAG_GPS_LONGITUDE);
        String lonRef = getAttribute(TAG_GPS_LONGITUDE_REF);
        if (lat == null || latRef == null || lon == null || lonRef == null) {
            return null;
        }
        try {
            double latitude = degrees(lat, latRef, "N", "S");
            double longitude = degrees(lon, lonRef, "E", "W");
            if (Math.abs(latitude) > 90 || Math.abs(longitude) > 180) {
                return null;
            }
            return new double[] {latitude, longitude};
        } catch (IllegalArgumentException e) {
            return null;
        }
    }

    /**
     * Sets the four GPS position tags from degrees (south and west negative), as
     * {@code ExifInterface.setLatLong} does; seconds are kept to the thousandth.
     *
     * @param latitude degrees, -90 to 90
     * @param longitude degrees, -180 to 180
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} for a latitude outside
     *     -90..90 or a longitude outside -180..180; nothing changes then
     */
    public synchronized void setLatLong(double latitude, double longitude) throws KaImageException {
        if (!(Math.abs(latitude) <= 90) || !(Math.abs(longitude) <= 180)) {
            throw new KaImageException(KaImageException.INVALID_PARAM, "latitude " + latitude
                    + " or longitude " + longitude + " out of range");
        }
        Map<String, String> next = new LinkedHashMap<>(mEdits);
        put(next, TAG_GPS_LATITUDE, dms(latitude));
        put(next, TAG_GPS_LATITUDE_REF, latitude >= 0 ? "N" : "S");
        put(next, TAG_GPS_LONGITUDE, dms(longitude));
        put(next, TAG_GPS_LONGITUDE_REF, longitude >= 0 ? "E" : "W");
        commit(next);
    }

    /**
     * The Orientation tag, 1 to 8 ({@link #ORIENTATION_NORMAL} to {@link #ORIENTATION_ROTATE_270}),
     * or {@link #ORIENTATION_UNDEFINED} when it is missing or holds another value.
     *
     * @return the Orientation value, or {@link #ORIENTATION_UNDEFINED}
     */
    public int getOrientation() {
        int orientation = getAttributeInt(TAG_ORIENTATION, ORIENTATION_UNDEFINED);
        return orientation >= ORIENTATION_NORMAL && orientation <= ORIENTATION_ROTATE_270
                ? orientation : ORIENTATION_UNDEFINED;
    }

    /**
     * Clockwise turn in degrees that the Orientation tag asks for: 0, 90, 180 or 270.
     *
     * @return 0, 90, 180 or 270
     */
    public int getRotationDegrees() {
        switch (getOrientation()) {
            case 6: case 7: return 90;
            case 3: case 4: return 180;
            case 8: case 5: return 270;
            default: return 0;
        }
    }

    /**
     * Whether the Orientation tag asks for a mirror image (2, 4, 5 or 7).
     *
     * @return whether showing the image upright takes a mirror
     */
    public boolean isFlipped() {
        int orientation = getOrientation();
        return orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
    }

    /**
     * Sets a tag, adding it when the block does not hold it (the Exif or GPS IFD is made when
     * needed), or removes it when {@code value} is null. Values take the forms the getters give:
     * {@code "n/d"} or a decimal for rationals, {@code "hh:mm:ss"} for GPSTimeStamp,
     * comma-separated lists where a tag holds several values. Text is written as ASCII: any
     * other character becomes {@code '?'}.
     *
     * @param tag the tag's name
     * @param value the new value, or null to remove the tag
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} for a null name, a name
     *     this class does not know, or a value that does not fit the tag (the wrong number of
     *     values, out of range, not a number), or a block that would pass the edit limit (1 MB,
     *     or a quarter of the memory budget when that is smaller); nothing changes then
     */
    public synchronized void setAttribute(@NotNull String tag, @Nullable String value)
            throws KaImageException {
        Objects.requireNonNull(tag, "tag");
        Map<String, String> next = new LinkedHashMap<>(mEdits);
        put(next, tag, value == null ? null : ascii(value));
        commit(next);
    }

    /**
     * Removes every GPS tag: the whole GPS IFD goes, and the bytes it held are cleared, so the
     * saved file keeps no trace of the position. Tags set afterwards start a new GPS IFD.
     *
     * @throws KaImageException {@link KaImageException#OUT_OF_MEMORY} when memory runs out
     */
    public synchronized void removeGpsTags() throws KaImageException {
        Map<String, String> next = new LinkedHashMap<>();
        for (Map.Entry<String, String> e : mEdits.entrySet()) {
            if (!e.getKey().startsWith("GPS")) {
                next.put(e.getKey(), e.getValue());
            }
        }
        next.put(GPS_IFD, null);
        commit(next);
    }

    /**
     * A copy of {@code jpeg} that carries these tags: its EXIF block is replaced (or added, after
     * SOI or a JFIF APP0), every other segment and the image data are kept byte for byte.
     *
     * @param jpeg the JPEG to carry the tags
     * @return the new JPEG
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} when the block no longer
     *     fits the 65,535-byte EXIF segment (or {@code jpeg} is null),
     *     {@link KaImageException#INVALID_FILE} when {@code jpeg} is not a whole JPEG,
     *     {@link KaImageException#OUT_OF_MEMORY} when the file passes the memory budget
     *     ({@link KaImageLimits}) or memory runs out
     */
    @NotNull
    public byte[] saveTo(@NotNull byte[] jpeg) throws KaImageException {
        Objects.requireNonNull(jpeg, "jpeg");
        byte[] tiff;
        synchronized (this) {
            tiff = mTiff != null ? mTiff : apply(mEdits);
        }
        return saveTiff(jpeg, tiff);
    }

    private static byte[] saveTiff(byte[] jpeg, byte[] tiff) throws KaImageException {
        if (tiff.length > MAX_APP1_TIFF_BYTES) {
            throw new KaImageException(KaImageException.INVALID_PARAM, "EXIF block of " + tiff.length
                    + " bytes does not fit an APP1 segment (at most " + MAX_APP1_TIFF_BYTES + ")");
        }
        int[] status = new int[2];
        byte[] out = SaveToC(jpeg, tiff, status);
        if (out != null) {
            return out;
        }
        switch (status[0]) {
            case NOT_JPEG:
                throw KaDecodeFailure.notJpeg(jpeg,
                        "not a whole JPEG: it needs SOI, intact segments, a frame header and a scan");
            case TOO_LARGE:
                throw new KaImageException(KaImageException.INVALID_PARAM,
                        "the JPEG with this EXIF block would pass 2 GB");
            default:
                throw new KaImageException(KaImageException.OUT_OF_MEMORY,
                        "the JPEG passes the memory budget, or memory ran out writing it");
        }
    }

    private static void put(Map<String, String> edits, String tag, String value) {
        edits.remove(tag); // the latest edit of a tag goes last, after any GPS removal
        edits.put(tag, value);
    }

    private void commit(Map<String, String> edits) throws KaImageException {
        mTiff = withThumbnail(apply(edits), mThumbnailEdited, mThumbnail);
        mEdits = edits;
    }

    /**
     * Whether the block holds a thumbnail (IFD1's JPEG, inside the block).
     *
     * @return true when {@link #getThumbnailBytes} gives one
     */
    public synchronized boolean hasThumbnail() {
        return mTiff != null && GetThumbnailC(mTiff) != null;
    }

    /**
     * The thumbnail's JPEG bytes, as {@code ExifInterface.getThumbnail} gives them.
     *
     * @return a new array, or null when there is no thumbnail
     */
    @Nullable
    public synchronized byte[] getThumbnail() {
        return mTiff == null ? null : GetThumbnailC(mTiff);
    }

    /**
     * The thumbnail's bytes as stored; for the JPEG thumbnails of a JPEG's EXIF block the same
     * as {@link #getThumbnail}.
     *
     * @return a new array, or null when there is no thumbnail
     */
    @Nullable
    public byte[] getThumbnailBytes() {
        return getThumbnail();
    }

    /**
     * The thumbnail decoded into a new ARGB_8888 bitmap (as stored: the EXIF Orientation is not
     * applied).
     *
     * @return the bitmap, or null when there is no thumbnail
     * @throws KaImageException when the thumbnail cannot be decoded (the codes of
     *     {@link CKaImageDecoder#decodeBitmap(byte[])})
     */
    @Nullable
    public Bitmap getThumbnailBitmap() throws KaImageException {
        byte[] thumbnail = getThumbnail();
        if (thumbnail == null) {
            return null;
        }
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            return decoder.decodeBitmap(thumbnail);
        }
    }

    /**
     * Sets the thumbnail: IFD1 is made when the block has none, and its JPEGInterchangeFormat
     * and Length point at the new bytes. The array is copied.
     *
     * @param jpeg the thumbnail, a JPEG (small: the whole EXIF block must fit 65,527 bytes)
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} when the block with it
     *     would not fit an APP1 segment; {@link KaImageException#UNSUPPORTED} or
     *     {@link KaImageException#INVALID_FILE} when {@code jpeg} is not a JPEG; nothing changes
     *     then
     * @throws NullPointerException for a null array
     */
    public synchronized void setThumbnail(@NotNull byte[] jpeg) throws KaImageException {
        Objects.requireNonNull(jpeg, "jpeg");
        if (!CKaImageDecoder.isJpeg(jpeg)) {
            throw KaDecodeFailure.notJpeg(jpeg, "the thumbnail is not a JPEG");
        }
        byte[] copy = jpeg.clone();
        mTiff = withThumbnail(apply(mEdits), true, copy);
        mThumbnailEdited = true;
        mThumbnail = copy;
    }

    /**
     * Removes the thumbnail and IFD1's pointers to it; its bytes go from the saved block.
     *
     * @throws KaImageException {@link KaImageException#OUT_OF_MEMORY} when memory runs out
     */
    public synchronized void removeThumbnail() throws KaImageException {
        mTiff = withThumbnail(apply(mEdits), true, null);
        mThumbnailEdited = true;
        mThumbnail = null;
    }

    private static byte[] withThumbnail(byte[] tiff, boolean edited, byte[] thumbnail)
            throws KaImageException {
        if (!edited) {
            return tiff;
        }
        int[] status = {NO_MEMORY, -1};
        byte[] out = SetThumbnailC(tiff, thumbnail, status);
        if (out != null) {
            return out;
        }
        if (status[0] == TOO_LARGE) {
            throw new KaImageException(KaImageException.INVALID_PARAM, "the EXIF block with a"
                    + " thumbnail of " + (thumbnail == null ? 0 : thumbnail.length) + " bytes does"
                    + " not fit an APP1 segment (at most " + MAX_APP1_TIFF_BYTES + " bytes)");
        }
        throw new KaImageException(KaImageException.OUT_OF_MEMORY,
                "out of memory setting the EXIF thumbnail");
    }

    /**
     * {@code jpeg} with this block written into it for an encode of width x height pixels:
     * PixelX/YDimension set to them, Orientation 1 when the pixels are upright (and the
     * thumbnail, which shows the old orientation, removed when it was another).
     */
    byte[] saveFitted(byte[] jpeg, boolean pixelsUpright, int width, int height)
            throws KaImageException {
        byte[] tiff;
        int orientation;
        synchronized (this) {
            tiff = mTiff != null ? mTiff : apply(mEdits);
            orientation = getOrientation();
        }
        String[] tags = pixelsUpright
                ? new String[] {TAG_PIXEL_X_DIMENSION, TAG_PIXEL_Y_DIMENSION, TAG_ORIENTATION}
                : new String[] {TAG_PIXEL_X_DIMENSION, TAG_PIXEL_Y_DIMENSION};
        String[] values = {Integer.toString(width), Integer.toString(height), "1"};
        int[] status = {NO_MEMORY, -1};
        byte[] fitted = EditC(tiff, tags, java.util.Arrays.copyOf(values, tags.length), status);
        if (fitted == null) {
            throw new KaImageException(status[0] == NO_MEMORY ? KaImageException.OUT_OF_MEMORY
                    : KaImageException.INVALID_PARAM, "fitting the EXIF block to the " + width
                    + "x" + height + " pixels failed (" + status[0] + ")");
        }
        if (pixelsUpright && orientation > ORIENTATION_NORMAL && GetThumbnailC(fitted) != null) {
            fitted = withThumbnail(fitted, true, null);
        }
        return saveTiff(jpeg, fitted);
    }

    private byte[] apply(Map<String, String> edits) throws KaImageException {
        List<String> tags = new ArrayList<>(edits.keySet());
        List<String> values = new ArrayList<>(edits.values());
        int[] status = new int[] {NO_MEMORY, -1};
        byte[] out = EditC(mSource, tags.toArray(new String[0]), values.toArray(new String[0]),
                status);
        if (out != null) {
            return out;
        }
        String tag = status[1] >= 0 && status[1] < tags.size() ? tags.get(status[1]) : "?";
        switch (status[0]) {
            case UNKNOWN_TAG:
                throw new KaImageException(KaImageException.INVALID_PARAM,
                        "unknown EXIF tag \"" + tag + "\"");
            case BAD_VALUE:
                throw new KaImageException(KaImageException.INVALID_PARAM, "value \""
                        + values.get(status[1]) + "\" does not fit EXIF tag " + tag);
            case TOO_LARGE:
                throw new KaImageException(KaImageException.INVALID_PARAM, "EXIF block would pass"
                        + " the edit limit (1 MB, or a quarter of the memory budget) with tag " + tag);
            case NO_MEMORY:
                throw new KaImageException(KaImageException.OUT_OF_MEMORY,
                        "out of memory editing EXIF tag " + tag);
            default:
                // The block was read by the same parser, so this means a library fault.
                throw new KaImageException(KaImageException.INVALID_FILE,
                        "EXIF block cannot be edited (" + status[0] + ")");
        }
    }

    // What ExifInterface writes for a text: each character outside ASCII becomes '?'; so does
    // NUL, which would end the text early.
    private static String ascii(String value) {
        return new String(value.getBytes(StandardCharsets.US_ASCII), StandardCharsets.US_ASCII)
                .replace('\0', '?');
    }

    private static double parseNumber(String value) {
        int slash = value.indexOf('/');
        if (slash < 0) {
            return Double.parseDouble(value);
        }
        return Double.parseDouble(value.substring(0, slash))
                / Double.parseDouble(value.substring(slash + 1));
    }

    private static double degrees(String dms, String ref, String positive, String negative) {
        String[] parts = dms.split(",", -1);
        if (parts.length != 3) {
            throw new IllegalArgumentException("not degrees, minutes, seconds: " + dms);
        }
        double value = parseNumber(parts[0]) + parseNumber(parts[1]) / 60 + parseNumber(parts[2]) / 3600;
        if (Double.isNaN(value) || Double.isInfinite(value)) {
            throw new IllegalArgumentException("not a position: " + dms);
        }
        if (ref.equals(negative)) {
            return -value;
        }
        if (ref.equals(positive)) {
            return value;
        }
        throw new IllegalArgumentException("reference " + ref);
    }

    // Degrees as "d/1,m/1,s/1000", rounded once, so no part reaches 60.
    private static String dms(double degrees) {
        long thousandths = Math.round(Math.abs(degrees) * 3_600_000);
        return String.format(Locale.ROOT, "%d/1,%d/1,%d/1000", thousandths / 3_600_000,
                thousandths / 60_000 % 60, thousandths % 60_000);
    }

    // Stateless natives (KaExif_jni.cpp); the tag code is the image library's.
    // The TIFF bytes of the first EXIF APP1; empty when there is none; null for no JPEG.
    private static native byte[] ReadExifC(byte[] arrayJpeg);

    // A tag's text as ASCII bytes; null when absent.
    private static native byte[] GetAttributeC(byte[] arrayTiff, String tag);

    // arrayTiff (null: a new block) with the edits applied in order (null value: remove);
    // null on failure, with status[0] the result and status[1] the edit refused.
    private static native byte[] EditC(byte[] arrayTiff, String[] tags, String[] values,
            int[] status);

    // arrayJpeg with arrayTiff as its EXIF block; null on failure, with status[0] the result.
    private static native byte[] SaveToC(byte[] arrayJpeg, byte[] arrayTiff, int[] status);

    // The thumbnail's JPEG bytes in arrayTiff; null when there is none.
    private static native byte[] GetThumbnailC(byte[] arrayTiff);

    // arrayTiff with its thumbnail replaced by arrayThumb (null: removed); null on failure,
    // with status[0] the result.
    private static native byte[] SetThumbnailC(byte[] arrayTiff, byte[] arrayThumb, int[] status);
}
