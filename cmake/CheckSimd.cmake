# cmake -DNM=<nm> -DLIB=<libjpeg.a> -DREQUIRED=<ON|OFF> -P CheckSimd.cmake
# Says whether a libjpeg-turbo archive holds SIMD routines; fails without
# them when they are required.
if(NOT NM OR NOT EXISTS "${LIB}")
  message(FATAL_ERROR "libjpeg-turbo SIMD: cannot tell: no nm (CMAKE_NM) or no ${LIB}")
endif()
execute_process(COMMAND ${NM} ${LIB} OUTPUT_VARIABLE symbols ERROR_QUIET)
string(REGEX MATCHALL "[ \t]T[ \t]+jsimd_[a-z0-9_]+_(mmx|sse|sse2|avx2|neon|dspr2|mmi|altivec)"
       simd "${symbols}")
list(LENGTH simd count)
if(count GREATER 0)
  message(STATUS "libjpeg-turbo SIMD: on (${count} SIMD routines in ${LIB})")
elseif(REQUIRED)
  message(FATAL_ERROR "libjpeg-turbo SIMD: off (no SIMD routine in ${LIB}); "
    "build with NASM or Yasm, or configure with -DKA_REQUIRE_SIMD=OFF")
else()
  message(STATUS "libjpeg-turbo SIMD: off (no SIMD routine in ${LIB}; KA_REQUIRE_SIMD=OFF)")
endif()
