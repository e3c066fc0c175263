# Shared build settings and helpers for every module of the project.

# Pixel code must compute exactly what its formulas say: no contraction into fused
# multiply-add and no fast-math, whatever the compiler's default.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wno-unused-parameter)

if(TESSARON_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TESSARON_TSAN)
  if(TESSARON_SANITIZE OR TESSARON_FUZZ)
    message(FATAL_ERROR "ThreadSanitizer does not combine with AddressSanitizer or libFuzzer")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(TESSARON_FUZZ)
  # Coverage instrumentation everywhere, so that fuzzers are guided through library code too.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Folder of the shared test fixtures (files made by other programs); tests skip when it is absent.
get_filename_component(TESSARON_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/../shared/fixtures" ABSOLUTE)

# tessaron_add_test(NAME name SOURCES ... LIBS ...)
# One test executable, run by CTest offscreen (no display needed).
function(tessaron_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE TESSARON_FIXTURES_DIR="${TESSARON_FIXTURES_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSARON_FIXTURES_DIR=${TESSARON_FIXTURES_DIR};ASAN_OPTIONS=detect_leaks=0")
endfunction()

# tessaron_add_thread_tests(TARGET test-executable FILTER gtest-filter [NAME test-name])
# The tests of an executable that draw on several threads at once. With TESSARON_TSAN they are
# registered as their own CTest test (label "threads"), which the tsan preset runs; a report of
# ThreadSanitizer fails the test (tests/tsan_qt.supp leaves out what Qt's own threads do inside
# Qt).
function(tessaron_add_thread_tests)
  cmake_parse_arguments(T "" "TARGET;FILTER;NAME" "" ${ARGN})
  if(NOT T_NAME)
    set(T_NAME ${T_TARGET}_threads)
  endif()
  if(TESSARON_TSAN)
    add_test(NAME ${T_NAME} COMMAND ${T_TARGET} --gtest_filter=${T_FILTER})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600 LABELS threads
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSARON_FIXTURES_DIR=${TESSARON_FIXTURES_DIR};TSAN_OPTIONS=halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=${CMAKE_SOURCE_DIR}/tests/tsan_qt.supp")
  endif()
endfunction()

# LeakSanitizer suppressions of the fuzz targets (outside libraries only): the targets look for
# leaks, and only what an outside library keeps for the whole process is left out.
set(TESSARON_LSAN_SUPPRESSIONS "${CMAKE_SOURCE_DIR}/tests/lsan_fontconfig.supp")

# tessaron_add_fuzzer(NAME name SOURCES ... LIBS ... [SEEDS dir] [RUNS n] [SECONDS s])
# A libFuzzer target (LLVMFuzzerTestOneInput). With TESSARON_FUZZ (clang) it is a real
# libFuzzer binary and CTest runs it briefly (fixed seed, RUNS inputs, at most SECONDS); otherwise it is built with a small replay
# driver that feeds it its seed files and a bounded number of mutations of them, so that
# the same entry point is exercised on every build.
function(tessaron_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;SEEDS;SECONDS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 60)
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 30000)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_corpus")
  file(MAKE_DIRECTORY "${corpus}")
  if(TESSARON_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    # A fixed seed and run count make the CI run repeatable: a finding shows up on the developer's
    # machine first, never as a random failure of an unrelated change. The time is only a cap.
    set(cmd ${F_NAME} -seed=1 -runs=${F_RUNS} -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 ${corpus})
    if(F_SEEDS)
      list(APPEND cmd ${F_SEEDS})
    endif()
  else()
    target_sources(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz_replay_main.cpp)
    set(cmd ${F_NAME} ${F_SEEDS})
  endif()
  add_test(NAME ${F_NAME} COMMAND ${cmd})
  set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 300 LABELS fuzz
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${TESSARON_LSAN_SUPPRESSIONS}")
endfunction()

# tessaron_add_subdirs(): adds every direct subfolder that holds a CMakeLists.txt, so that
# modules and test folders can grow without editing their parent.
function(tessaron_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
