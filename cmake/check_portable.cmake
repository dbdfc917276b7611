# Refuses what one of the two compilers lacks or reads otherwise: gcc/clang built-ins and
# attributes, MSVC's __declspec, 128-bit integers, and long double (80 bits with gcc on
# x86, a plain double with MSVC). Run as a test:
#   cmake -DROOT=<dir> -DROOMS="link;calibration;..." -P check_portable.cmake
# A file that really needs one of them keeps it behind a compiler check and is named in
# ALLOWED (paths relative to ROOT).
cmake_minimum_required(VERSION 3.21)
set(ALLOWED "")
set(pattern "__builtin_[a-z0-9_]*|__attribute__|__declspec|__int128|long double|__asm|#pragma GCC|#pragma clang")

set(bad 0)
foreach(room IN LISTS ROOMS)
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${room}/*.cpp" "${ROOT}/${room}/*.h")
  foreach(f IN LISTS files)
    if(f IN_LIST ALLOWED)
      continue()
    endif()
    file(READ "${ROOT}/${f}" text)
    string(REGEX MATCHALL "${pattern}" found "${text}")
    if(found)
      list(REMOVE_DUPLICATES found)
      message("${f}: not portable: ${found}")
      math(EXPR bad "${bad} + 1")
    endif()
  endforeach()
endforeach()
if(bad GREATER 0)
  message(FATAL_ERROR "${bad} file(s) use compiler-specific constructs")
endif()
