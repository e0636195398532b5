# qx_add_tests(<dir> <libraries...> [DEPENDS <targets...>]): every <dir>/*_test.cpp becomes one
# GoogleTest program linked with the given libraries and built after the DEPENDS targets (the
# libraries it loads at run time), and each of its tests a ctest test. Tests with the same needs
# share a folder, so that a new test gets them by where it is put.
if(QX_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(QX_SANITIZE)
    add_library(qx_sanitizer_options OBJECT ${CMAKE_SOURCE_DIR}/tests/SanitizerOptions.cpp)
  endif()
endif()

# qx_test_program(<target>): what every test program of the project gets.
function(qx_test_program target)
  if(QX_SANITIZE)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:qx_sanitizer_options>)
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=__asan_default_options)
  endif()
endfunction()

function(qx_add_tests dir)
  if(NOT QX_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS")
  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(source ${test_sources})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main
                                          GTest::gmock)
    if(arg_DEPENDS)
      add_dependencies(${name} ${arg_DEPENDS})
    endif()
    qx_test_program(${name})
    gtest_discover_tests(${name} WORKING_DIRECTORY ${QX_OUTPUT_DIR}
                         PROPERTIES ENVIRONMENT "QX_OUTPUT_DIR=${QX_OUTPUT_DIR}"
                         DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
