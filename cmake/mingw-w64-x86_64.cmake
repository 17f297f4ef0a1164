# Cross-builds for Windows x86-64 with Debian's MinGW-w64 and links
# everything statically, so a built .exe runs on a bare Windows (or under
# wine) with no DLL beside it.
#
# Libraries are looked up only in the prefix that scripts/build-windows-deps
# fills and in MinGW's own sysroot, never among the host's. The prefix is
# -DBLANDIFY_WINDOWS_PREFIX=..., else $BLANDIFY_WINDOWS_PREFIX, else
# ~/.cache/blandify/windows-deps, the script's default.
#
# The posix thread model: std::thread, std::mutex and std::call_once work,
# backed by winpthreads, which -static links in like libstdc++ and libgcc.

# Read a second time as the rules override (below), once the platform module
# has set the library suffixes: only the static archive is wanted from a
# folder that also holds an import library (MinGW's libz.dll.a beside
# libz.a). MinGW names the import libraries of the system's own DLLs lib*.a,
# so those are still found.
if(DEFINED CMAKE_FIND_LIBRARY_SUFFIXES)
  set(CMAKE_FIND_LIBRARY_SUFFIXES ".a")
  return()
endif()
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_FILE}")

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER /usr/bin/${_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${_mingw_triple}-windres)
set(CMAKE_AR /usr/bin/${_mingw_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${_mingw_triple}-ranlib CACHE FILEPATH "")

if(NOT BLANDIFY_WINDOWS_PREFIX)
  if(DEFINED ENV{BLANDIFY_WINDOWS_PREFIX} AND NOT "$ENV{BLANDIFY_WINDOWS_PREFIX}" STREQUAL "")
    set(BLANDIFY_WINDOWS_PREFIX "$ENV{BLANDIFY_WINDOWS_PREFIX}")
  else()
    set(BLANDIFY_WINDOWS_PREFIX "$ENV{HOME}/.cache/blandify/windows-deps")
  endif()
endif()
# try_compile projects read this file afresh; they must see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BLANDIFY_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${BLANDIFY_WINDOWS_PREFIX}" /usr/${_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host's pkg-config, pointed at the Windows .pc files only; --static adds
# each library's own dependencies (QPDF's zlib and libjpeg), which a static
# link needs.
set(ENV{PKG_CONFIG_LIBDIR}
  "${BLANDIFY_WINDOWS_PREFIX}/lib/pkgconfig:${BLANDIFY_WINDOWS_PREFIX}/share/pkgconfig:/usr/${_mingw_triple}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
