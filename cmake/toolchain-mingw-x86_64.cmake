# Cross-compiling for 64-bit Windows. The shipped program is the 32-bit one; this build runs the
# same sources under a 64-bit-only Wine, on machines that cannot execute 32-bit code.
set(ORDANO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-i686.cmake")
