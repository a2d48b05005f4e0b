# The reader's tests once more, with the engine and platform sources compiled
# in under AddressSanitizer and UndefinedBehaviorSanitizer; and a libFuzzer
# target for List, built with clang in a small project of its own.

function(tovrik_absolute_sources target out)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(result "")
  foreach(s ${srcs})
    if(IS_ABSOLUTE ${s})
      list(APPEND result ${s})
    else()
      list(APPEND result ${dir}/${s})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(tovrik_link_libraries_of target out)
  get_target_property(libs ${target} LINK_LIBRARIES)
  list(FILTER libs EXCLUDE REGEX "^tovrik_")
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

tovrik_absolute_sources(tovrik_engine ENGINE_SOURCES)
tovrik_absolute_sources(tovrik_platform PLATFORM_SOURCES)
tovrik_link_libraries_of(tovrik_engine ENGINE_LIBS)
tovrik_link_libraries_of(tovrik_platform PLATFORM_LIBS)
get_target_property(ENGINE_DIR tovrik_engine SOURCE_DIR)
get_target_property(PLATFORM_DIR tovrik_platform SOURCE_DIR)

set(SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

add_executable(engine_reader_tests_asan ${ENGINE_TEST_SOURCES} ${ENGINE_SOURCES} ${PLATFORM_SOURCES})
target_include_directories(engine_reader_tests_asan PRIVATE ${ENGINE_DIR} ${ZIPFORMAT_DIR} ${PLATFORM_DIR})
target_compile_options(engine_reader_tests_asan PRIVATE ${SANITIZE_FLAGS} -O1 -g)
target_link_options(engine_reader_tests_asan PRIVATE ${SANITIZE_FLAGS})
target_link_libraries(engine_reader_tests_asan PRIVATE ${ENGINE_LIBS} ${PLATFORM_LIBS}
  tovrik_testsupport GTest::gtest GTest::gtest_main)
gtest_discover_tests(engine_reader_tests_asan
  TEST_PREFIX "asan."
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
  DISCOVERY_TIMEOUT 60)

# libFuzzer needs clang; the rest of the project is built with the default
# compiler, so the fuzz target is its own small CMake project.
find_program(TOVRIK_CLANGXX NAMES clang++ clang++-14)
if(TOVRIK_CLANGXX)
  include(ExternalProject)
  string(REPLACE ";" "|" engine_list "${ENGINE_SOURCES}")
  string(REPLACE ";" "|" platform_list "${PLATFORM_SOURCES}")
  ExternalProject_Add(list_fuzzer_build
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz
    BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/fuzz
    LIST_SEPARATOR |
    CMAKE_ARGS
      -DCMAKE_CXX_COMPILER=${TOVRIK_CLANGXX}
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DCMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH}
      -DENGINE_SOURCES=${engine_list}
      -DPLATFORM_SOURCES=${platform_list}
      -DENGINE_DIR=${ENGINE_DIR}
      -DZIPFORMAT_DIR=${ZIPFORMAT_DIR}
      -DPLATFORM_DIR=${PLATFORM_DIR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j2
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
  set(FUZZER ${CMAKE_CURRENT_BINARY_DIR}/fuzz/list_fuzzer)
  set(CORPUS ${CMAKE_CURRENT_BINARY_DIR}/fuzz/corpus)
  add_test(NAME fuzz.List
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      ${FUZZER} -max_total_time=25 -timeout=10 -rss_limit_mb=1024 -print_final_stats=1
      -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/fuzz/ ${CORPUS} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds)
  set_tests_properties(fuzz.List PROPERTIES TIMEOUT 120)
else()
  message(STATUS "clang++ not found: the List fuzz target is not built")
endif()
