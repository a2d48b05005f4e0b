# Sanitizer copies of the test binaries, and bounded libFuzzer runs.
#
# Each library under test is compiled once under AddressSanitizer and
# UndefinedBehaviorSanitizer into an object library (<library>_asan, below);
# tovrik_asan_test() builds a test binary from its test sources and the
# objects it names in LIBS, so every folder that tests a library shares one
# sanitized build of it. Every report ends the run (-fno-sanitize-recover):
# a report that is only printed would pass unseen.

set(TOVRIK_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# tovrik_asan_objects(<name> SOURCES ... [INCLUDES ...] [LIBS ...] [QT])
# What links <name> gets its objects, its include folders, the sanitizer
# flags and the libraries the sources need. QT: the sources need moc.
function(tovrik_asan_objects name)
  cmake_parse_arguments(O "QT" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${O_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ${O_QT})
  target_include_directories(${name} PUBLIC ${O_INCLUDES})
  target_compile_options(${name} PUBLIC ${TOVRIK_SANITIZE_FLAGS} -O1 -g)
  target_link_options(${name} INTERFACE ${TOVRIK_SANITIZE_FLAGS})
  target_link_libraries(${name} PUBLIC ${O_LIBS})
endfunction()

# tovrik_asan_test(<name> SOURCES ... LIBS ... [INCLUDES ...] [DEFINITIONS ...]
#                  [DEPENDS ...] [ENV VAR=value ...] [TEST_FILTER <gtest filter>]
#                  [WIDGETS])
# The test sources are compiled with the sanitizers too; LIBS names the
# <library>_asan objects under test and anything else the tests link. The
# tests are listed as asan.<Suite>.<Test> and run offscreen with ENV
# (ASAN_OPTIONS, UBSAN_OPTIONS) set.
function(tovrik_asan_test name)
  cmake_parse_arguments(T "WIDGETS" "TEST_FILTER"
    "SOURCES;LIBS;INCLUDES;DEFINITIONS;DEPENDS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${T_INCLUDES})
  target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  target_compile_options(${name} PRIVATE ${TOVRIK_SANITIZE_FLAGS} -O1 -g)
  target_link_options(${name} PRIVATE ${TOVRIK_SANITIZE_FLAGS})
  if(T_WIDGETS)
    target_link_libraries(${name} PRIVATE ${T_LIBS} tovrik_qtmain GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} tovrik_testsupport GTest::gtest GTest::gtest_main)
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set(discover_args TEST_PREFIX "asan.")
  if(T_TEST_FILTER)
    list(APPEND discover_args TEST_FILTER "${T_TEST_FILTER}")
  endif()
  # ENV reaches the tests through `cmake -E env` in front of the binary:
  # a test property of several variables would arrive as the first alone.
  if(T_ENV)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${T_ENV}")
  endif()
  gtest_discover_tests(${name} ${discover_args}
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
    DISCOVERY_TIMEOUT 60)
endfunction()

# libFuzzer needs clang; the rest of the project is built with the default
# compiler, so each fuzz target is a small CMake project of its own
# (support/fuzz) built from the main project's sources.
find_program(TOVRIK_CLANGXX NAMES clang++ clang++-14)
find_program(TOVRIK_CLANG NAMES clang clang-14)
if(NOT TOVRIK_CLANGXX OR NOT TOVRIK_CLANG)
  message(STATUS "clang++ or clang not found: the fuzz targets are not built")
endif()
include(ExternalProject)

# tovrik_fuzz_test(<test> TARGET <binary> SOURCES ... [INCLUDES ...]
#                  [LIBS <system library names> ...] [QT <Qt modules> ...]
#                  SECONDS <n> [SEEDS <folders> ...] [SCRIPT <run script>])
# Builds <binary> with -fsanitize=fuzzer,address,undefined and adds the test
# <test>, a run of at most SECONDS: the fuzzer on a corpus that grows in the
# build folder and SEEDS, or SCRIPT given the binary and the seconds.
function(tovrik_fuzz_test test)
  if(NOT TOVRIK_CLANGXX OR NOT TOVRIK_CLANG)
    return()
  endif()
  cmake_parse_arguments(F "" "TARGET;SECONDS;SCRIPT" "SOURCES;INCLUDES;LIBS;QT;SEEDS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${F_TARGET})
  foreach(arg SOURCES INCLUDES LIBS QT)
    string(REPLACE ";" "|" F_${arg} "${F_${arg}}")
  endforeach()
  ExternalProject_Add(${F_TARGET}_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/support/fuzz
    BINARY_DIR ${dir}
    LIST_SEPARATOR |
    CMAKE_ARGS
      -DCMAKE_CXX_COMPILER=${TOVRIK_CLANGXX}
      -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
      -DCMAKE_C_COMPILER=${TOVRIK_CLANG}
      -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DCMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH}
      -DFUZZ_TARGET=${F_TARGET}
      -DFUZZ_SOURCES=${F_SOURCES}
      -DFUZZ_INCLUDES=${F_INCLUDES}
      -DFUZZ_LIBS=${F_LIBS}
      -DFUZZ_QT=${F_QT}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j2
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
  set(fuzzer ${dir}/${F_TARGET})
  # An allocation refused for a size read from the input is a result the
  # code under test must cope with (libraries get NULL and report it), not
  # the end of the run.
  set(fuzz_env ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1)
  if(F_SCRIPT)
    add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -E env ${fuzz_env} sh ${F_SCRIPT} ${fuzzer} ${F_SECONDS})
  else()
    add_test(NAME ${test}
      COMMAND ${CMAKE_COMMAND} -E env ${fuzz_env}
        ${fuzzer} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=1024 -print_final_stats=1
        -artifact_prefix=${dir}/ ${dir}/corpus ${F_SEEDS})
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT 120)
endfunction()

# The sources of a library target, as absolute paths.
function(tovrik_absolute_sources target out)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  list(TRANSFORM srcs PREPEND ${dir}/ REGEX "^[^/]")
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# What a library target links besides the project's own libraries.
function(tovrik_link_libraries_of target out)
  get_target_property(libs ${target} LINK_LIBRARIES)
  list(FILTER libs EXCLUDE REGEX "^tovrik_")
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# The sources and include folders of project libraries, as absolute paths:
# what their sanitizer and fuzz copies compile.
function(tovrik_sources_of out)
  set(all)
  foreach(t ${ARGN})
    tovrik_absolute_sources(${t} own)
    list(APPEND all ${own})
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(${out} ${all} PARENT_SCOPE)
endfunction()
function(tovrik_includes_of out)
  set(all)
  foreach(t ${ARGN})
    get_target_property(own ${t} INCLUDE_DIRECTORIES)
    if(own)
      list(APPEND all ${own})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# tovrik_asan_copy(<name> TARGETS <library>... [QT])
# The sanitized copy of project libraries, made the one way every copy is
# made: from each library's own sources, include folders and definitions,
# linked to what the libraries link (a project library that is itself among
# TARGETS is not linked: its sources are in the copy).
function(tovrik_asan_copy name)
  cmake_parse_arguments(C "QT" "" "TARGETS" ${ARGN})
  tovrik_sources_of(sources ${C_TARGETS})
  tovrik_includes_of(includes ${C_TARGETS})
  set(definitions)
  set(libs)
  foreach(t ${C_TARGETS})
    get_target_property(defs ${t} COMPILE_DEFINITIONS)
    if(defs)
      list(APPEND definitions ${defs})
    endif()
    get_target_property(linked ${t} LINK_LIBRARIES)
    if(NOT linked)
      set(linked)
    endif()
    foreach(l ${linked})
      if(NOT l IN_LIST C_TARGETS)
        list(APPEND libs ${l})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES libs)
  set(qt)
  if(C_QT)
    set(qt QT)
  endif()
  tovrik_asan_objects(${name} SOURCES ${sources} INCLUDES ${includes} LIBS ${libs} ${qt})
  if(definitions)
    target_compile_definitions(${name} PRIVATE ${definitions})
  endif()
endfunction()

# The sanitized libraries.
if(TOVRIK_SANITIZERS)
  # The component's reader with the platform services under it.
  tovrik_asan_copy(tovrik_engine_asan TARGETS tovrik_engine tovrik_platform tovrik_safeout QT)
  # libzipeng.so and libunzeng.so with the shared code and the decoders.
  tovrik_asan_copy(englib_asan TARGETS englib_common zipeng unzeng tovrik_safeout)
  # The tests' driver of the engine libraries (tests/englib), used by the
  # englib, methods and zip64 tests.
  set(ENGLIB_HARNESS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/englib)
  set(ENGLIB_HARNESS_SOURCES ${ENGLIB_HARNESS_DIR}/EngineHarness.cpp ${ENGLIB_HARNESS_DIR}/ZipCraft.cpp)
  tovrik_asan_objects(englib_harness_asan SOURCES ${ENGLIB_HARNESS_SOURCES}
    INCLUDES ${ENGLIB_HARNESS_DIR} LIBS englib_asan GTest::gtest)
  # The RAR component (it loads libunrar.so at run time).
  tovrik_asan_copy(tovrik_rar_asan TARGETS tovrik_rar QT)
  # libunrar.so.
  tovrik_asan_copy(unrar_asan TARGETS unrar tovrik_rarcrypto tovrik_safeout)
endif()
