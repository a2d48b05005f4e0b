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

# The sanitized libraries, one object library for each source set.
if(TOVRIK_SANITIZERS)
  # The component's reader with the platform services under it.
  tovrik_absolute_sources(tovrik_engine ENGINE_SOURCES)
  tovrik_absolute_sources(tovrik_platform PLATFORM_SOURCES)
  tovrik_link_libraries_of(tovrik_engine ENGINE_LIBS)
  tovrik_link_libraries_of(tovrik_platform PLATFORM_LIBS)
  get_target_property(ENGINE_DIR tovrik_engine SOURCE_DIR)
  get_target_property(PLATFORM_DIR tovrik_platform SOURCE_DIR)
  # The platform finds extracted members by the extraction's own rules.
  get_property(SAFEOUT_SOURCES GLOBAL PROPERTY SAFEOUT_SOURCES)
  get_property(SAFEOUT_DIR GLOBAL PROPERTY SAFEOUT_DIR)
  list(APPEND PLATFORM_SOURCES ${SAFEOUT_SOURCES})
  tovrik_asan_objects(tovrik_engine_asan SOURCES ${ENGINE_SOURCES} ${PLATFORM_SOURCES}
    INCLUDES ${ENGINE_DIR} ${ZIPFORMAT_DIR} ${PLATFORM_DIR} ${SAFEOUT_DIR}
    LIBS ${ENGINE_LIBS} ${PLATFORM_LIBS} QT)

  # libzipeng.so and libunzeng.so with the shared code and the decoders.
  get_property(ENGLIB_COMMON_SOURCES GLOBAL PROPERTY ENGLIB_COMMON_SOURCES)
  get_property(ENGLIB_ZIP_SOURCES GLOBAL PROPERTY ENGLIB_ZIP_SOURCES)
  get_property(ENGLIB_UNZIP_SOURCES GLOBAL PROPERTY ENGLIB_UNZIP_SOURCES)
  get_property(ENGLIB_METHOD_SOURCES GLOBAL PROPERTY ENGLIB_METHOD_SOURCES)
  get_property(ENGLIB_INCLUDE_DIRS GLOBAL PROPERTY ENGLIB_INCLUDE_DIRS)
  get_property(ENGLIB_LINK_LIBRARIES GLOBAL PROPERTY ENGLIB_LINK_LIBRARIES)
  tovrik_asan_objects(englib_asan
    SOURCES ${ENGLIB_COMMON_SOURCES} ${ENGLIB_ZIP_SOURCES} ${ENGLIB_UNZIP_SOURCES}
    INCLUDES ${ENGLIB_INCLUDE_DIRS}
    LIBS ${ENGLIB_LINK_LIBRARIES})
  # The tests' driver of the engine libraries (tests/englib), used by the
  # englib, methods and zip64 tests.
  set(ENGLIB_HARNESS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/englib)
  set(ENGLIB_HARNESS_SOURCES ${ENGLIB_HARNESS_DIR}/EngineHarness.cpp ${ENGLIB_HARNESS_DIR}/ZipCraft.cpp)
  tovrik_asan_objects(englib_harness_asan SOURCES ${ENGLIB_HARNESS_SOURCES}
    INCLUDES ${ENGLIB_HARNESS_DIR} LIBS englib_asan GTest::gtest)

  # The RAR component (it loads libunrar.so at run time).
  get_target_property(RAR_DIR tovrik_rar SOURCE_DIR)
  tovrik_asan_objects(tovrik_rar_asan SOURCES ${RAR_DIR}/RarArchive.cpp
    INCLUDES ${RAR_DIR} ${RAR_DIR}/unrar ${PLATFORM_DIR}
    LIBS tovrik_platform Qt6::Core ${CMAKE_DL_LIBS} QT)

  # libunrar.so.
  if(TARGET unrar)
    get_property(UNRAR_SOURCES GLOBAL PROPERTY UNRAR_SOURCES)
    get_property(UNRAR_INCLUDE_DIRS GLOBAL PROPERTY UNRAR_INCLUDE_DIRS)
    tovrik_asan_objects(unrar_asan SOURCES ${UNRAR_SOURCES}
      INCLUDES ${UNRAR_INCLUDE_DIRS}
      LIBS PkgConfig::LIBARCHIVE OpenSSL::Crypto ZLIB::ZLIB)
  endif()
endif()
