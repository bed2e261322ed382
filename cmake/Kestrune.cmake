# Shared helpers of the build.

# kestrune_library(<name> [SHARED] DIR <folder> LIBS <libs...>)
# A library made of every .cpp/.c/.h below <folder>, sub-folders included;
# EXCLUDE takes regular expressions of paths to leave out.
function(kestrune_library name)
  cmake_parse_arguments(K "SHARED" "DIR" "LIBS;EXCLUDE" ${ARGN})
  if(NOT K_DIR)
    set(K_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${K_DIR}/*.cpp ${K_DIR}/*.c ${K_DIR}/*.h)
  foreach(ex IN LISTS K_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|c)$")
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${K_DIR}/*.h)
  if(NOT srcs)
    # Nothing built here yet: an interface target keeps dependents linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${K_LIBS})
    return()
  endif()
  list(APPEND srcs ${hdrs})
  if(K_SHARED)
    add_library(${name} SHARED ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${K_LIBS})
  kestrune_unity(${name})
endfunction()

# kestrune_unity(<target>)
# Compiles the target's sources in batches, one translation unit a batch:
# the Qt and standard headers, which make up most of every unit, are read
# once a batch instead of once a file.
function(kestrune_unity target)
  if(KESTRUNE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 10)
  endif()
endfunction()

# What every test finds in its environment, so that a plain `ctest` runs the
# whole suite as scripts/test.sh does: headless Qt, the build's program folder
# (the demo installation, the libraries and programs beside it) and the source
# tree. Sanitized builds add the sanitizers' options; they go in front of any
# the caller has set, so that the caller's own still win.
function(kestrune_test_environment_lists env_var modification_var)
  set(env "QT_QPA_PLATFORM=offscreen" "KESTRUNE_BIN_DIR=${KESTRUNE_BIN_DIR}" "KESTRUNE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  set(modification "")
  if(KESTRUNE_SANITIZE OR KESTRUNE_FUZZ)
    list(APPEND modification
      "ASAN_OPTIONS=string_prepend:detect_leaks=1:abort_on_error=0:"
      "UBSAN_OPTIONS=string_prepend:print_stacktrace=1:halt_on_error=1:"
      "LSAN_OPTIONS=string_prepend:suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:")
  endif()
  set(${env_var} "${env}" PARENT_SCOPE)
  set(${modification_var} "${modification}" PARENT_SCOPE)
endfunction()

# kestrune_test_environment(<test>...)
# Gives tests made with a plain add_test (in the calling folder) that
# environment; kestrune_test gives it to its suites itself.
function(kestrune_test_environment)
  kestrune_test_environment_lists(env modification)
  set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${env}" ENVIRONMENT_MODIFICATION "${modification}")
endfunction()

# kestrune_test(<name> SOURCES <files...> LIBS <libs...>)
# Link kestrune_test_main for suites that need a QApplication.
# A GoogleTest executable; every test runs headless, one process per suite.
function(kestrune_test name)
  cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  target_link_libraries(${name} PRIVATE ${K_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT "GTest::gtest_main" IN_LIST K_LIBS AND NOT "kestrune_test_main" IN_LIST K_LIBS)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  # The test code itself is not optimised (it compiles in half the time); the
  # code under test keeps the build's optimisation, and both the sanitizers.
  target_compile_options(${name} PRIVATE -O0)
  # GoogleTest, the standard library and, for suites with a QApplication, the
  # Qt widget headers are read once per suite instead of once per file.
  if(KESTRUNE_UNITY)
    set(pch <gtest/gtest.h> <string> <vector> <memory> <functional> <thread> <chrono> <atomic>)
    if("kestrune_test_main" IN_LIST K_LIBS)
      list(APPEND pch <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QPushButton>
                      <QtWidgets/QLineEdit> <QtCore/QDir> <QtCore/QFile> <QtCore/QTemporaryDir>
                      <QtCore/QTimer> <QtGui/QPainter>)
    endif()
    target_precompile_headers(${name} PRIVATE ${pch})
  endif()
  # Tests run as the program does: with the program's version block.
  kestrune_version_info(${name})
  # One CTest test per test suite, listed when CTest starts (cmake/TestSuites.cmake).
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  kestrune_test_environment_lists(env modification)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(TEST_EXECUTABLE \"$<TARGET_FILE:${name}>\")
set(TEST_WORKING_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(TEST_TIMEOUT 1800)
set(TEST_ENVIRONMENT [==[${env}]==])
set(TEST_ENVIRONMENT_MODIFICATION [==[${modification}]==])
include(\"${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# kestrune_document(SOURCE <tree.xml> OUTPUT <document> [TARGET <target>] [OPTIONS <args...>])
# Makes a stored tree document (".edb", ".ecu", "users.dat", "config*.dat")
# from its readable XML source at build time with the document tool
# ("doctool pack <source> <output> <args>"; args such as --type N,
# --version N, --no-compress). Relative paths: SOURCE below the current
# source folder, OUTPUT below the current binary folder. With TARGET the
# document is built before that target (call this in the target's folder);
# without, it is built by a target of its own. The absolute output path is
# left in KESTRUNE_DOCUMENT_OUTPUT.
function(kestrune_document)
  cmake_parse_arguments(K "" "SOURCE;OUTPUT;TARGET" "OPTIONS" ${ARGN})
  if(NOT K_SOURCE OR NOT K_OUTPUT)
    message(FATAL_ERROR "kestrune_document needs SOURCE and OUTPUT")
  endif()
  get_filename_component(src ${K_SOURCE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(out ${K_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  get_filename_component(out_dir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND doctool pack ${src} ${out} ${K_OPTIONS}
    DEPENDS doctool ${src}
    COMMENT "Making ${K_OUTPUT} from ${K_SOURCE}"
    VERBATIM)
  if(K_TARGET)
    target_sources(${K_TARGET} PRIVATE ${out})
  else()
    string(MAKE_C_IDENTIFIER "document_${out}" name)
    add_custom_target(${name} ALL DEPENDS ${out})
  endif()
  set(KESTRUNE_DOCUMENT_OUTPUT ${out} PARENT_SCOPE)
endfunction()

# kestrune_version_info(<target> [PRODUCT <text>] [DESCRIPTION <text>]
#     [VERSION <a.b.c.d>] [COMPANY <text>] [COPYRIGHT <text>]
#     [TRADEMARKS <text>] [COMMENTS <text>])
# Places a version block (tree/VersionBlock.h) in a program: a generated
# source computes it at compile time, and TAppInfo::LoadVersionInfo finds it
# in the program file. Defaults: the project's name and version
# (major.minor.patch.0). Texts are UTF-8 here and stored as Windows-1252.
function(kestrune_version_info target)
  cmake_parse_arguments(K "" "PRODUCT;DESCRIPTION;VERSION;COMPANY;COPYRIGHT;TRADEMARKS;COMMENTS" "" ${ARGN})
  if(NOT K_PRODUCT)
    set(K_PRODUCT "${PROJECT_NAME}")
  endif()
  if(NOT K_VERSION)
    set(K_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  endif()
  if(NOT K_COMPANY)
    set(K_COMPANY "Kestrune")
  endif()
  if(NOT K_DESCRIPTION)
    set(K_DESCRIPTION "Service tool for vehicle control modules")
  endif()
  if(NOT K_COPYRIGHT)
    set(K_COPYRIGHT "Copyright (C) 2026 Kestrune")
  endif()
  # The four numbers of the fixed part.
  string(REPLACE "." ";" parts "${K_VERSION}")
  set(numbers "")
  foreach(i RANGE 0 3)
    list(LENGTH parts count)
    set(n 0)
    if(i LESS count)
      list(GET parts ${i} n)
      if(NOT n MATCHES "^[0-9]+$" OR n GREATER 65535)
        message(FATAL_ERROR "kestrune_version_info: version ${K_VERSION} is not of the form a.b.c.d")
      endif()
    endif()
    list(APPEND numbers ${n})
  endforeach()
  string(REPLACE ";" ", " numbers "${numbers}")
  # Every byte escaped, so that no text can end the literal.
  set(strings "")
  foreach(pair IN ITEMS "CompanyName=COMPANY" "FileDescription=DESCRIPTION" "FileVersion=VERSION"
                        "LegalCopyright=COPYRIGHT" "Productname=PRODUCT" "Comments=COMMENTS"
                        "LegalTrademarks=TRADEMARKS")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 key)
    list(GET pair 1 arg)
    if(NOT DEFINED K_${arg} OR "${K_${arg}}" STREQUAL "")
      continue()
    endif()
    string(HEX "${K_${arg}}" hex)
    string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
    string(APPEND strings "    {\"${key}\", \"${escaped}\"},\n")
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_info.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT "// Made by the build: the version block of ${target}.
#include \"tree/VersionBlock.h\"

#include <iterator>

namespace {
constexpr TVersionString kStrings[] = {
${strings}};
constexpr TVersionInfoSource kSource{{${numbers}}, 0x0409, 0x04E4, true, true, kStrings, std::size(kStrings)};
} // namespace

// Kept by the linker although nothing refers to it: it is read from the file.
extern const std::array<std::uint8_t, VersionBlockSize(kSource)> KestruneVersionBlock;
__attribute__((used)) const std::array<std::uint8_t, VersionBlockSize(kSource)> KestruneVersionBlock =
    BuildVersionBlock<VersionBlockSize(kSource)>(kSource);
" @ONLY)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# kestrune_no_sanitize(<targets...>)
# The stand-ins for vendor libraries and the simulated bus are not the
# project's product: they build without sanitizer instrumentation, which
# halves their compile time. They still load into sanitized programs.
function(kestrune_no_sanitize)
  if(KESTRUNE_SANITIZE)
    foreach(t IN LISTS ARGN)
      target_compile_options(${t} PRIVATE -fno-sanitize=all)
      target_link_options(${t} PRIVATE -fno-sanitize=all)
    endforeach()
  endif()
endfunction()

# kestrune_program(<target>)
# Link settings of the main program (and of the benchmarks that run its
# start-up), for a faster start. The dynamic loader looks every symbol up in
# the libraries in the order the program names them, and the program is
# linked against Charts, QScintilla, PrintSupport and the others before the
# Qt core libraries that most lookups end in: naming Core, Gui and Widgets
# first shortens each lookup, at start and at every first call (a sixth of
# the instructions of a start-up to the logon box go to these lookups).
# Libraries the program does not use itself are not named
# (they still load when a library needs them); -O1 gives the program's own
# symbol table its optimised hash.
function(kestrune_program target)
  # Named ahead of the objects, so kept whatever --as-needed says; the C and
  # C++ libraries after them, which the Qt libraries themselves call most.
  target_link_options(${target} PRIVATE
    LINKER:--push-state,--no-as-needed
    $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> -lstdc++ -lc
    LINKER:--pop-state
    LINKER:--as-needed LINKER:-O1)
endfunction()
