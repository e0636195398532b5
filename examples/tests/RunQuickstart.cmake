# Runs one check of the README's program (cmake -P, from the tests of examples/tests):
#   MODE=readme     the README shows examples/quickstart.cpp, examples/CMakeLists.txt and the
#                   program's output examples/quickstart.out verbatim;
#   MODE=tree       examples/ configured with QX_SOURCE_DIR (add_subdirectory of the tree) and
#                   built without the sanitizers, then run with the tree's output folder as FOLDER;
#   MODE=installed  this build installed under a prefix, examples/ configured against it with
#                   find_package, built and installed there, then run from there without FOLDER.
# Either run goes against a fresh empty database, without LD_LIBRARY_PATH and with registry files
# of its own, and its output must be examples/quickstart.out.
cmake_minimum_required(VERSION 3.25)

set(example ${SOURCE_DIR}/examples)

if(MODE STREQUAL "readme")
  file(READ ${SOURCE_DIR}/README.md readme)
  foreach(shown "cpp quickstart.cpp" "cmake CMakeLists.txt" "text quickstart.out")
    separate_arguments(shown)
    list(GET shown 0 language)
    list(GET shown 1 name)
    file(READ ${example}/${name} text)
    string(FIND "${readme}" "```${language}\n${text}```\n" at)
    if(at LESS 0)
      message(FATAL_ERROR "README.md does not show examples/${name} verbatim in a ```${language} block")
    endif()
  endforeach()
  return()
endif()

# Runs a command; a failure ends the check with its output.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

set(work ${WORK_DIR}/${MODE})
file(REMOVE_RECURSE ${work}/data ${work}/prefix)
file(MAKE_DIRECTORY ${work}/data)
set(compilers -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
              -DCMAKE_BUILD_TYPE=Debug)
include(ProcessorCount)
ProcessorCount(cores)
math(EXPR jobs "(${cores} + 1) / 2")

if(MODE STREQUAL "tree")
  run(${CMAKE_COMMAND} -S ${example} -B ${work}/build ${compilers} -DQX_SOURCE_DIR=${SOURCE_DIR})
  run(${CMAKE_COMMAND} --build ${work}/build --target quickstart -j ${jobs})
  set(program ${work}/build/quickstart)
  set(tool ${QXDBTOOL})
  set(folder ${work}/build/qx/out)
elseif(MODE STREQUAL "installed")
  set(prefix ${work}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  run(${CMAKE_COMMAND} -S ${example} -B ${work}/build ${compilers} -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_INSTALL_PREFIX=${prefix})
  run(${CMAKE_COMMAND} --build ${work}/build -j ${jobs})
  run(${CMAKE_COMMAND} --install ${work}/build)
  set(program ${prefix}/bin/quickstart)
  set(tool ${prefix}/bin/qxdbtool)
  set(folder "")
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()

# A sanitized program that loads libraries at run time needs the leak checker's tracking of their
# thread-local storage off, as the tests' own programs have it (tests/SanitizerOptions.cpp).
set(environment --unset=LD_LIBRARY_PATH QX_SAMPLE_PASSWORD=quickstart-pw
    QX_REGISTRY_USER=${work}/data/user.ini QX_REGISTRY_MACHINE=${work}/data/machine.ini)
if(SANITIZE)
  set(asan "$ENV{ASAN_OPTIONS}")
  if(asan)
    string(APPEND asan ":")
  endif()
  list(APPEND environment "ASAN_OPTIONS=${asan}intercept_tls_get_addr=0")
endif()

run(${CMAKE_COMMAND} -E env ${environment} ${tool} create ${work}/data/notes.db --empty)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${program} ${work}/data/notes.db
                        ${folder}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${example}/quickstart.out expected)
if(NOT result EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "quickstart (${result}) printed:\n${out}\n${err}\nexpected:\n${expected}")
endif()

# The installed tool installs an engine from the installation's own libraries: each generation's
# client library with its bridge.
if(MODE STREQUAL "installed")
  run(${CMAKE_COMMAND} -E env ${environment} ${tool} install ${work}/data/engine --generations=7,10)
  foreach(file sqlengine70/lib/dblib7.so sqlengine70/lib/qxlink70.so sqlengine100/lib/dblib10.so
               sqlengine100/lib/qxlink100.so)
    if(NOT EXISTS ${work}/data/engine/${file})
      message(FATAL_ERROR "qxdbtool install from the installation made no ${file}")
    endif()
  endforeach()
endif()
