# Build helpers shared by every folder.

# Fails the build of `target` when one of its sources or headers includes Qt.
function(velmora_forbid_qt target)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  set(stamp ${CMAKE_BINARY_DIR}/${target}.noqt.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSTAMP=${stamp}
            "-DFILES=$<JOIN:$<TARGET_PROPERTY:${target},SOURCES>,|>"
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckNoQt.cmake
    DEPENDS $<TARGET_PROPERTY:${target},SOURCES> ${CMAKE_SOURCE_DIR}/cmake/CheckNoQt.cmake
    COMMENT "Checking that ${target} includes no Qt header"
    VERBATIM)
  add_custom_target(${target}_noqt DEPENDS ${stamp})
  add_dependencies(${target} ${target}_noqt)
endfunction()

# The time limit of a LONG test (whole exports, films encoded at 1080p), in seconds: ctest's default limit
# (--timeout, 300 s for `make test`) holds for every other test. The sanitized build runs slower: three times as
# long (a 1080p export that takes ten minutes on a loaded machine takes over twenty sanitized).
set(VELMORA_LONG_TEST_TIMEOUT 1200)
if(VELMORA_SANITIZE)
  set(VELMORA_LONG_TEST_TIMEOUT 3600)
endif()

# velmora_add_test(<name> SOURCES ... [PURE] [LONG] [PLATFORM <qpa>]): one GoogleTest program, registered with
# CTest. PURE tests link only the Qt-free layer; the others run under a QApplication (offscreen, or the platform
# PLATFORM names). LONG gives each of its tests the longer time limit above. Listing the tests is given as long:
# a loaded machine starts a sanitized program slowly.
function(velmora_add_test name)
  cmake_parse_arguments(ARG "PURE;LONG" "PLATFORM" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_PLATFORM)
    set(ARG_PLATFORM offscreen)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_PURE)
    target_link_libraries(${name} PRIVATE velmora_pure velmora_test_support velmora_test_main_pure GTest::gtest GTest::gmock ${ARG_LIBS})
  else()
    target_link_libraries(${name} PRIVATE velmora_core velmora_test_support velmora_test_support_qt GTest::gtest GTest::gmock Qt6::Test ${ARG_LIBS})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set(timeout)
  if(ARG_LONG)
    set(timeout TIMEOUT ${VELMORA_LONG_TEST_TIMEOUT})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=${ARG_PLATFORM}" ${timeout}
    DISCOVERY_TIMEOUT 300)
endfunction()
