# Shared build rules: warnings, one library per source folder, tests, benchmarks, fuzzers.

set(TUNELOG_WARNINGS -Wall -Wextra -Wno-unused-parameter)
set(TUNELOG_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer)
if(TUNELOG_FUZZ)
  add_compile_options(${TUNELOG_SANITIZER_FLAGS} -fsanitize=fuzzer-no-link)
  add_link_options(${TUNELOG_SANITIZER_FLAGS})
elseif(TUNELOG_SANITIZE)
  # The tests under the sanitizers: any finding ends the test process with an error.
  add_compile_options(${TUNELOG_SANITIZER_FLAGS} -fno-sanitize-recover=all)
  add_link_options(${TUNELOG_SANITIZER_FLAGS} -fno-sanitize-recover=all)
endif()

# Linking: lld when it is installed. The many test programs link the same large libraries,
# which lld does several times faster than the default linker.
find_program(TUNELOG_LLD ld.lld)
if(TUNELOG_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# tunelog_add_library(NAME DIR LINKS...): every .cpp of DIR (not its subfolders) becomes
# the static library NAME; nothing is created for a folder without sources.
function(tunelog_add_library name dir)
  file(GLOB _src CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  list(FILTER _src EXCLUDE REGEX "/main\\.cpp$")
  set(_cpp ${_src})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(NOT _cpp)
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${TUNELOG_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TUNELOG_LIBRARIES ${name})
endfunction()

# Every test file tests/<folder>/<name>_test.cpp is one executable and one ctest entry, named
# after its folder below tests/ ("app/grid/WriteBack_test", target app_grid_WriteBack_test).
function(tunelog_add_tests dir)
  file(GLOB _tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" _prefix ${_folder})
  foreach(_t ${_tests})
    get_filename_component(_name ${_t} NAME_WE)
    set(_target ${_prefix}_${_name})
    add_executable(${_target} ${_t})
    target_compile_options(${_target} PRIVATE ${TUNELOG_WARNINGS})
    target_link_libraries(${_target} PRIVATE tunelog_test_support)
    if(TARGET tunelog_test_pch)
      target_precompile_headers(${_target} REUSE_FROM tunelog_test_pch)
    endif()
    add_test(NAME ${_folder}/${_name} COMMAND ${_target})
    set_tests_properties(${_folder}/${_name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TUNELOG_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;TUNELOG_SOURCE_DIR=${PROJECT_SOURCE_DIR};TUNELOG_BINARY_DIR=${PROJECT_BINARY_DIR}"
      TIMEOUT 300)
  endforeach()
endfunction()
