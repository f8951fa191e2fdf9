# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix-thread variant: std::thread needs it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MA_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MA_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MA_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# The libraries built for Windows live in one prefix (MA_WIN_PREFIX, passed on or taken from the environment).
if(NOT MA_WIN_PREFIX AND DEFINED ENV{MA_WIN_PREFIX})
    set(MA_WIN_PREFIX $ENV{MA_WIN_PREFIX})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MA_WIN_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${MA_MINGW_TRIPLET} ${MA_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)


# The static zlib of Debian's libz-mingw-w64-dev (the Windows platform files would prefer its import library).
set(ZLIB_LIBRARY /usr/${MA_MINGW_TRIPLET}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${MA_MINGW_TRIPLET}/include CACHE PATH "")
