# zorv_add_library(NAME SOURCES... [LINKS ...] [PUBLIC_INCLUDE dir])
# Builds the sources once into an object library, then into the shared
# deliverable lib<NAME>.so and a static twin <NAME>_static. Tests link the
# static twin so they can reach the library's private functions as well as
# its exports.
function(zorv_add_library name)
  cmake_parse_arguments(ARG "" "INCLUDE" "SOURCES;LINKS" ${ARGN})
  add_library(${name}_obj OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_obj PUBLIC ${ARG_INCLUDE} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name}_obj PUBLIC ${ARG_LINKS})
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  add_library(${name}_static STATIC $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name}_static PUBLIC ${ARG_INCLUDE} ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name}_static PUBLIC ${ARG_LINKS})
endfunction()

# zorv_add_tests(DIR LINKS...): one GoogleTest executable per test_*.cpp in DIR.
function(zorv_add_tests prefix)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(f ${files})
    get_filename_component(stem ${f} NAME_WE)
    set(exe ${prefix}_${stem})
    add_executable(${exe} ${f})
    target_link_libraries(${exe} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main)
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
  endforeach()
endfunction()

# zorv_add_subfolders(): adds every direct subfolder that has a CMakeLists.txt.
function(zorv_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# zorv_add_simd_level_tests(EXE...): runs each test program twice more, at the
# scalar and at the SSE2 vector level (ZORV_SIMD_LEVEL), as tests EXE_scalar
# and EXE_sse2 with the label "simd", so the plain and SSE2 bodies are run on a
# machine with AVX2 with the same expectations. The default run leaves them
# out (ctest -LE simd) and CI runs them after it (ctest -L simd).
function(zorv_add_simd_level_tests)
  foreach(exe ${ARGN})
    foreach(level scalar sse2)
      add_test(NAME ${exe}_${level} COMMAND ${exe})
      get_test_property(${exe} WORKING_DIRECTORY dir)
      set_tests_properties(${exe}_${level} PROPERTIES LABELS simd WORKING_DIRECTORY ${dir}
        ENVIRONMENT "ZORV_SIMD_LEVEL=${level};ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
    endforeach()
  endforeach()
endfunction()
