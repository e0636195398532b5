# qx_add_tests(<dir> <libraries...> [DEPENDS <targets...>] [QT]): every <dir>/*_test.cpp becomes
# one GoogleTest program linked with the given libraries and built after the DEPENDS targets (the
# libraries it loads at run time), and each of its tests a ctest test. Tests with the same needs
# share a folder, so that a new test gets them by where it is put. With QT the tests run on Qt's
# offscreen platform and take their main from qxplatform_qt_testmain, which makes the application
# object first.
if(QX_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(QX_SANITIZE)
    add_library(qx_sanitizer_options OBJECT ${PROJECT_SOURCE_DIR}/tests/SanitizerOptions.cpp)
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
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT" "" "DEPENDS")
  if(arg_QT)
    set(main $<TARGET_OBJECTS:qxplatform_qt_testmain>)
    set(main_library "")
    set(environment "QX_OUTPUT_DIR=${QX_OUTPUT_DIR};QT_QPA_PLATFORM=offscreen")
  else()
    set(main "")
    set(main_library GTest::gtest_main)
    set(environment "QX_OUTPUT_DIR=${QX_OUTPUT_DIR}")
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(source ${test_sources})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source} ${main})
    target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest ${main_library}
                                          GTest::gmock)
    if(arg_DEPENDS)
      add_dependencies(${name} ${arg_DEPENDS})
    endif()
    qx_test_program(${name})
    gtest_discover_tests(${name} WORKING_DIRECTORY ${QX_OUTPUT_DIR}
                         PROPERTIES ENVIRONMENT "${environment}"
                         DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
