# brenvik_host_tool(NAME OUTPUT_VARIABLE SOURCE...): a small program for the build machine, to
# run during the build. A cross build cannot run what it builds, so there the tool is compiled
# with the build machine's own C++ compiler; a native build makes it an ordinary target.
# OUTPUT_VARIABLE receives what to put in a custom command's COMMAND and DEPENDS.
function(brenvik_host_tool name output_variable)
  set(sources ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    find_program(BRENVIK_HOST_CXX NAMES g++ c++ clang++ REQUIRED
                 DOC "C++ compiler of the build machine, for the build's own tools")
    set(tool ${CMAKE_CURRENT_BINARY_DIR}/${name}_host)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/config/*.h
         ${PROJECT_SOURCE_DIR}/engine/*.h ${PROJECT_SOURCE_DIR}/platform/*.h
         ${PROJECT_SOURCE_DIR}/gui/*.h)
    add_custom_command(
      OUTPUT ${tool}
      COMMAND ${BRENVIK_HOST_CXX} -std=c++20 -O2 -I${PROJECT_SOURCE_DIR} -I${BRENVIK_GENERATED_DIR}
              -o ${tool} ${sources}
      DEPENDS ${sources} ${headers} ${BRENVIK_VERSION_HEADER}
      COMMENT "${name} for the build machine")
    set(${output_variable} ${tool} PARENT_SCOPE)
  else()
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${BRENVIK_GENERATED_DIR})
    set(${output_variable} ${name} PARENT_SCOPE)
  endif()
endfunction()
