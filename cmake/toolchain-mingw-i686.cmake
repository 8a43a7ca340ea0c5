# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (the posix thread flavour, so that
# the C++ thread library is complete). Programs link statically: the .exe needs no mingw DLLs.
# ORDANO_WIN_PREFIX names the folder that holds the cross-built toolkit and image libraries.
# toolchain-mingw-x86_64.cmake sets ORDANO_MINGW_TRIPLET first and reuses the rest.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT ORDANO_MINGW_TRIPLET)
  set(ORDANO_MINGW_TRIPLET i686-w64-mingw32)
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()

set(CMAKE_C_COMPILER ${ORDANO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORDANO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORDANO_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ORDANO_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORDANO_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Carry the prefix into try_compile projects, which see only the toolchain file.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORDANO_WIN_PREFIX)
if(NOT ORDANO_WIN_PREFIX AND DEFINED ENV{ORDANO_WIN_PREFIX})
  set(ORDANO_WIN_PREFIX "$ENV{ORDANO_WIN_PREFIX}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${ORDANO_MINGW_TRIPLET})
if(ORDANO_WIN_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${ORDANO_WIN_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# A static program wants archives, never a DLL's import library (libz.dll.a beside libz.a).
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Lets ctest and gtest_discover_tests run the Windows executables; ORDANO_WINE names the Wine
# loader that can run this build's programs.
if(NOT ORDANO_WINE AND DEFINED ENV{ORDANO_WINE})
  set(ORDANO_WINE "$ENV{ORDANO_WINE}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORDANO_WINE)
if(ORDANO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ORDANO_WINE}")
endif()
