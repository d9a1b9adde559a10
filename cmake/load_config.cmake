# The image's load configuration (platform/win32/load_config.c) reaches the loader only through the
# Load Configuration entry of the PE data directory, which GNU ld of binutils 2.40 leaves empty:
# after the link, cmake/set_load_config.py points it at the structure, found through the link map.
#
#   corvane_set_load_config(TARGET)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(corvane_set_load_config target)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  target_link_options(${target} PRIVATE -Wl,-Map=${map})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/set_load_config.py
      $<TARGET_FILE:${target}> ${map}
    COMMENT "load configuration of ${target}"
    VERBATIM)
endfunction()
