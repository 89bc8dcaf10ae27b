/* Stand-in code of a libjpeg-turbo built with SIMD: the names of some of its
   SIMD routines, which the build looks for, and one libjpeg function the
   image library calls, so that the link takes this archive's member and its
   symbols must not be exported. Linked, never run. */
struct jpeg_error_mgr;

struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err) { return err; }

void jsimd_idct_islow_sse2(void) {}
void jsimd_idct_islow_avx2(void) {}
void jsimd_h2v2_fancy_upsample_avx2(void) {}
