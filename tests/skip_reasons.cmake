# Prints the reason each test skipped in the running ctest gave. ctest lists
# skipped tests without their output, which holds the reason (GTEST_SKIP()'s
# message); its log keeps it. ctest runs this after the tests
# (CTEST_CUSTOM_POST_TEST, written by tests/CMakeLists.txt). By then the log of
# the run is complete under a temporary name, LastTest.log.tmp (CMake 3.25 and
# 3.31) or LastTest.log.tmp<suffix> (CMake 4), and LastTest.log still holds
# the run before. It never fails.
#
# Usage: cmake -DDIR=BUILD/Testing/Temporary -P tests/skip_reasons.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB logs "${DIR}/LastTest.log.tmp*")
set(newest 0)
foreach(candidate IN LISTS logs)
  file(TIMESTAMP "${candidate}" time "%s")
  if(time GREATER_EQUAL newest)
    set(newest ${time})
    set(log_file "${candidate}")
  endif()
endforeach()
if(NOT log_file)
  return()
endif()
file(READ "${log_file}" log)
set(skip_marker "\nSkip regular expression found in output.")
string(LENGTH "${skip_marker}" skip_marker_length)
set(reasons "")
while(TRUE)
  string(FIND "${log}" "${skip_marker}" at)
  if(at EQUAL -1)
    break()
  endif()
  # The skipped test's part of the log ends at the marker and starts at its
  # last "N/M Test: NAME" line.
  string(SUBSTRING "${log}" 0 ${at} block)
  math(EXPR rest "${at} + ${skip_marker_length}")
  string(SUBSTRING "${log}" ${rest} -1 log)
  string(FIND "${block}" " Test: " start REVERSE)
  math(EXPR start "${start} + 7")
  string(SUBSTRING "${block}" ${start} -1 block)
  string(FIND "${block}" "\n" end)
  string(SUBSTRING "${block}" 0 ${end} name)
  # A parameterised test's name ends in "  # GetParam() = VALUE".
  string(REGEX REPLACE "  # GetParam\\(\\) = .*" "" name "${name}")
  # GoogleTest writes "FILE:LINE: Skipped", the message, then "[  SKIPPED ]".
  set(reason "")
  string(FIND "${block}" ": Skipped\n" skipped)
  if(NOT skipped EQUAL -1)
    math(EXPR skipped "${skipped} + 10")
    string(SUBSTRING "${block}" ${skipped} -1 reason)
    string(FIND "${reason}" "[  SKIPPED ]" end)
    string(SUBSTRING "${reason}" 0 ${end} reason)
    string(STRIP "${reason}" reason)
    string(REPLACE "\n" " " reason "${reason}")
  endif()
  if(reason STREQUAL "")
    set(reason "(no reason given)")
  endif()
  string(APPEND reasons "\t${name}: ${reason}\n")
endwhile()
if(NOT reasons STREQUAL "")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "\nWhy they were skipped:\n${reasons}")
endif()
