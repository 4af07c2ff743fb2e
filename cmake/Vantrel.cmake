# Sanitizer builds: keep libraries loaded (see keep_modules.c) and read the leak
# suppressions of system libraries. The tracking of dynamically allocated thread-local
# storage misreads the GL driver's blocks (the leak check then crashes after tests that
# passed), so it is off; leaks are still checked.
set(VANTREL_SANITIZER_ENV "")
if(VANTREL_SANITIZE)
  set(VANTREL_SANITIZER_ENV
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/sanitizer/lsan.supp:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
function(vantrel_sanitizer_support target)
  if(VANTREL_SANITIZE)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tools/sanitizer/keep_modules.c)
  endif()
endfunction()

# One subsystem = one folder = one library target. Sources are picked up from the folder,
# so adding a file to a subsystem needs no edit here.
function(vantrel_library name)
  cmake_parse_arguments(VL "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${VL_DEPS} PRIVATE ${VL_PRIVATE_DEPS})
  else()
    # A subsystem not written yet: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${VL_DEPS} ${VL_PRIVATE_DEPS})
  endif()
endfunction()

# One test program per area; every TEST in the folder is a CTest case.
function(vantrel_test area)
  cmake_parse_arguments(VT "" "" "DEPS;ENV" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  set(_exe test_${area})
  add_executable(${_exe} ${_srcs})
  set_target_properties(${_exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${_exe} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${_exe} PRIVATE ${VT_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${_exe} PRIVATE
    VANTREL_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  vantrel_sanitizer_support(${_exe})
  # Discovered tests receive PROPERTIES as one flat list, which splits a multi-variable
  # ENVIRONMENT value (all but the first variable were lost); the variables are set by
  # running each test, and the discovery, through `cmake -E env` instead.
  set_property(TARGET ${_exe} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null ${VANTREL_SANITIZER_ENV} ${VT_ENV})
  gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60)
endfunction()

# Links the whole engine into a program. Every object file of the engine libraries goes in
# (units register classes and Lua functions from static initialisers, which a plain static
# link would drop), and the subsystems may call one another in any direction.
function(vantrel_link_engine target)
  set(_files "")
  foreach(_t core sound render scene physics interface game mission script)
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "STATIC_LIBRARY")
      list(APPEND _files "$<TARGET_FILE:${_t}>")
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE engine_all)
  if(_files)
    target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${_files} "LINKER:--no-whole-archive")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_files})
  endif()
endfunction()
