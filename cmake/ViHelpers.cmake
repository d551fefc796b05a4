# Helpers shared by every folder: subfolder lists, tests, fuzzers,
# benchmarks and Java classes.

include(CMakeParseArguments)

set(VI_JAVA_CLASSES ${CMAKE_BINARY_DIR}/java/classes)
set(VI_TEST_OUTPUT ${CMAKE_BINARY_DIR}/test-output)
file(MAKE_DIRECTORY ${VI_JAVA_CLASSES} ${VI_TEST_OUTPUT})
get_filename_component(VI_JVM_LIBDIR "${JAVA_JVM_LIBRARY}" DIRECTORY)

# The ASan runtime and the JVM share the process: the VM handles its own
# SEGVs and its allocations are not ours to report.
set(VI_JVM_ASAN_OPTIONS "ASAN_OPTIONS=handle_segv=0:detect_leaks=0:allow_user_segv_handler=1")

# Adds each named subfolder. A listed folder without a CMakeLists.txt stops
# the configure step: a deleted or renamed file must not silently drop a
# deliverable, its tests or its fuzzers. List a folder when its code arrives.
function(vi_subdirs)
  get_property(_listed DIRECTORY PROPERTY VI_SUBDIRS_LISTED)
  if(NOT _listed)
    cmake_language(DEFER CALL vi_subdirs_check_unlisted)
  endif()
  foreach(_d ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${_d} is listed but has no CMakeLists.txt")
    endif()
    add_subdirectory(${_d})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY VI_SUBDIRS_LISTED ${ARGN})
endfunction()

# Run at the end of a folder that lists subfolders: a subfolder with a
# CMakeLists.txt that no list names would be silently left out of the build
# (a merge that drops a line does exactly that), so it stops the configure step.
function(vi_subdirs_check_unlisted)
  get_property(_listed DIRECTORY PROPERTY VI_SUBDIRS_LISTED)
  file(GLOB _lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(_f ${_lists})
    get_filename_component(_d ${_f} DIRECTORY)
    if(NOT _d IN_LIST _listed)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${_d} has a CMakeLists.txt but is not listed")
    endif()
  endforeach()
endfunction()

# Java sources of every group are compiled together, by one javac run, into
# the one class folder that tests and the demo put on their class path.
set_property(GLOBAL PROPERTY VI_JAVA_SOURCES "")
function(vi_add_java group)
  foreach(_s ${ARGN})
    set_property(GLOBAL APPEND PROPERTY VI_JAVA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${_s})
  endforeach()
endfunction()

# Called once at the end of java/CMakeLists.txt: makes the target java_all.
function(vi_java_finish)
  get_property(_srcs GLOBAL PROPERTY VI_JAVA_SOURCES)
  set(_stamp ${CMAKE_BINARY_DIR}/java/classes.stamp)
  add_custom_command(
    OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VI_JAVA_CLASSES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VI_JAVA_CLASSES}
    COMMAND ${VI_JAVAC} -nowarn -encoding UTF-8 -d ${VI_JAVA_CLASSES} ${_srcs}
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${_srcs}
    COMMENT "Compiling the Java classes"
    VERBATIM)
  add_custom_target(java_all ALL DEPENDS ${_stamp})
endfunction()

# Labels of suites that a build leaves out (not built, not registered): the
# armhf build has no Java VM of its own ABI ("jvm"), no GL context under
# emulation ("gl") and no x86 build of an oracle library ("x86-oracle").
set(VI_LEAVE_OUT_LABELS "" CACHE STRING "Labels of the test suites this build leaves out")

# Sets <out> to the labels a suite earns by what it needs: the Java VM, a GL
# context (it links the EGL test support, directly or through another
# library), an oracle library that exists only as the host's x86 build.
function(vi_test_labels out jvm x86_oracle)
  set(_labels "")
  if(jvm)
    list(APPEND _labels jvm)
  endif()
  if(x86_oracle)
    list(APPEND _labels x86-oracle)
  endif()
  set(_todo ${ARGN})
  set(_seen "")
  while(_todo)
    list(POP_FRONT _todo _lib)
    if(_lib MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(_lib ${CMAKE_MATCH_1})
    endif()
    if(_lib IN_LIST _seen OR NOT TARGET ${_lib})
      continue()
    endif()
    list(APPEND _seen ${_lib})
    if(_lib STREQUAL "vi_testsupport_egl")
      list(APPEND _labels gl)
      break()
    endif()
    get_target_property(_deps ${_lib} INTERFACE_LINK_LIBRARIES)
    if(_deps)
      list(APPEND _todo ${_deps})
    endif()
  endwhile()
  set(${out} "${_labels}" PARENT_SCOPE)
endfunction()

# Sets <out> to TRUE when one of the labels is left out of this build.
function(vi_left_out out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(_l ${ARGN})
    if(_l IN_LIST VI_LEAVE_OUT_LABELS)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# One GoogleTest executable, registered with CTest as one test. JVM: it hosts
# a Java VM. X86_ORACLE: it compares against a library that only the host's
# build has. Both, and linking the EGL test support, label the suite; a
# suite with a label of VI_LEAVE_OUT_LABELS is neither built nor registered.
function(vi_add_gtest)
  cmake_parse_arguments(T "JVM;X86_ORACLE" "NAME" "SOURCES;LIBS;DEPENDS;ENV;INCLUDES" ${ARGN})
  vi_test_labels(_labels "${T_JVM}" "${T_X86_ORACLE}" ${T_LIBS})
  vi_left_out(_out ${_labels})
  if(_out)
    # The target stays, out of the default build, for folders that add to it.
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_include_directories(${T_NAME} PRIVATE ${T_INCLUDES})
  set(_env "VI_TEST_OUTPUT=${VI_TEST_OUTPUT}" ${T_ENV})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Programs that a suite starts run under the same emulator as the suite.
    list(APPEND _env "VI_TEST_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
  endif()
  if(T_JVM)
    target_link_libraries(${T_NAME} PRIVATE vi_testsupport_jvm GTest::gtest ${T_LIBS})
    set_target_properties(${T_NAME} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib;${VI_JVM_LIBDIR}")
    add_dependencies(${T_NAME} java_all)
    list(APPEND _env ${VI_JVM_ASAN_OPTIONS})
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main GTest::gtest ${T_LIBS})
    set_target_properties(${T_NAME} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  endif()
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set(_timeout 600)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(_timeout 1500)  # an emulated suite runs several times slower
  endif()
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT ${_timeout})
  if(_labels)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${_labels}")
  endif()
endfunction()

# A libFuzzer target; the parser's sources are compiled into it so that
# they carry coverage. CTest runs it for VI_FUZZ_SECONDS. A compiler without
# libFuzzer (the armhf cross g++) builds it with a driver that replays the
# seeds once instead, so the seeds still run on that ABI.
function(vi_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;LIBS;INCLUDES;DEFINES" ${ARGN})
  if(NOT VI_FUZZ)
    return()
  endif()
  vi_test_labels(_labels FALSE FALSE ${F_LIBS})
  vi_left_out(_out ${_labels})
  if(_out)
    add_executable(${F_NAME} EXCLUDE_FROM_ALL ${F_SOURCES})
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set(_corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME})
    set(_cmd ${F_NAME} -max_total_time=${VI_FUZZ_SECONDS} -seed=1 -rss_limit_mb=2048 ${_corpus})
    file(MAKE_DIRECTORY ${_corpus})
  else()
    add_executable(${F_NAME} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz/FuzzReplayMain.cpp)
    set(_cmd ${F_NAME})
  endif()
  target_include_directories(${F_NAME} PRIVATE ${F_INCLUDES})
  target_compile_definitions(${F_NAME} PRIVATE ${F_DEFINES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set_target_properties(${F_NAME} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  if(F_SEEDS)
    list(APPEND _cmd ${F_SEEDS})
  endif()
  add_test(NAME ${F_NAME} COMMAND ${_cmd})
  list(PREPEND _labels fuzz)
  set_tests_properties(${F_NAME} PROPERTIES LABELS "${_labels}" TIMEOUT 300
      ENVIRONMENT "VI_TEST_OUTPUT=${VI_TEST_OUTPUT}")
endfunction()

# A Google Benchmark executable; CTest runs it once briefly so it never rots.
function(vi_add_benchmark)
  cmake_parse_arguments(B "JVM" "NAME" "SOURCES;LIBS;DEPENDS;INCLUDES" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_include_directories(${B_NAME} PRIVATE ${B_INCLUDES})
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark ${B_LIBS})
  set(_env "VI_TEST_OUTPUT=${VI_TEST_OUTPUT}")
  if(B_JVM)
    target_link_libraries(${B_NAME} PRIVATE vi_testsupport_jvm_core)
    set_target_properties(${B_NAME} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib;${VI_JVM_LIBDIR}")
    add_dependencies(${B_NAME} java_all)
    list(APPEND _env ${VI_JVM_ASAN_OPTIONS})
  else()
    set_target_properties(${B_NAME} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  endif()
  if(B_DEPENDS)
    add_dependencies(${B_NAME} ${B_DEPENDS})
  endif()
  if(VI_BUILD_TESTS)
    add_test(NAME ${B_NAME}_smoke
             COMMAND ${B_NAME} --benchmark_min_time=0.001 --benchmark_repetitions=1
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${B_NAME}_smoke PROPERTIES ENVIRONMENT "${_env}" LABELS bench TIMEOUT 600)
  endif()
endfunction()

# Limits a deliverable's dynamic symbols to the names its callers use: a
# version script with the C names (globs) and the C++ names (globs over
# demangled names; write '?' for a space, as in vtable?for?CVFoo) made
# global and everything else local, so helpers, template instances and the
# compilers' own symbols stay inside.
function(vi_export_only target)
  cmake_parse_arguments(E "" "" "C;CXX" ${ARGN})
  set(_map ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  set(_text "{\n  global:\n")
  foreach(_n ${E_C})
    string(APPEND _text "    ${_n};\n")
  endforeach()
  if(E_CXX)
    string(APPEND _text "    extern \"C++\" {\n")
    foreach(_n ${E_CXX})
      string(APPEND _text "      ${_n};\n")
    endforeach()
    string(APPEND _text "    };\n")
  endif()
  string(APPEND _text "  local:\n    *;\n};\n")
  file(WRITE ${_map} "${_text}")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${_map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_map})
endfunction()
