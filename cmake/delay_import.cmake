# Delay-import libraries of system DLLs (mingw-w64): the program names the DLL as usual, but it is
# loaded on the first call into it, not at start. The window's first paint needs none of WinHTTP,
# WinTrust, CRYPT32, OLEACC (asked for by screen readers only) or GDI+ (the first image), and a
# shorter start is what the user sees. Each DLL is then loaded from System32 only: the program runs
# elevated, and the hook in platform/win32/delay_load.cpp never lets the search path or the
# program's own folder in. That is also why dwmapi and UxTheme, which the first window does need,
# come this way: they are no KnownDLLs, and linked normally the loader would look beside the
# program for them before the program's first line runs.
#
#   corvane_delay_import(VAR dll...)  sets VAR to the delay-import libraries of the named DLLs
set(CORVANE_DELAYIMP_DIR ${CMAKE_BINARY_DIR}/delayimp)
find_program(CORVANE_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool x86_64-w64-mingw32-dlltool dlltool REQUIRED)
find_program(CORVANE_MINGW_NM NAMES ${TOOLCHAIN_PREFIX}-nm x86_64-w64-mingw32-nm REQUIRED)

function(corvane_delay_import out_var)
  set(libs)
  foreach(dll IN LISTS ARGN)
    find_library(CORVANE_IMPLIB_${dll} NAMES lib${dll}.a ${dll} REQUIRED)
    set(out ${CORVANE_DELAYIMP_DIR}/lib${dll}_delay.a)
    if(NOT TARGET corvane_delayimp_${dll})
      # The exports are those of the toolchain's own import library, so that every function the
      # code calls is delay-loaded (a missing one would silently load the DLL at start again).
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_DELAYIMP_DIR}
        COMMAND sh -c "{ echo 'LIBRARY ${dll}.dll'; echo EXPORTS; \"$0\" -g --defined-only \"$1\" | awk '$2 == \"T\" { print $3 }' | sort -u; } > \"$2\""
          ${CORVANE_MINGW_NM} ${CORVANE_IMPLIB_${dll}} ${CORVANE_DELAYIMP_DIR}/${dll}.def
        COMMAND ${CORVANE_DLLTOOL} --input-def ${CORVANE_DELAYIMP_DIR}/${dll}.def
          --dllname ${dll}.dll --output-delaylib ${out}
        DEPENDS ${CORVANE_IMPLIB_${dll}}
        COMMENT "delay-import library of ${dll}.dll"
        VERBATIM)
      add_custom_target(corvane_delayimp_${dll} DEPENDS ${out})
      add_library(corvane_delay_${dll} STATIC IMPORTED GLOBAL)
      set_target_properties(corvane_delay_${dll} PROPERTIES IMPORTED_LOCATION ${out})
      add_dependencies(corvane_delay_${dll} corvane_delayimp_${dll})
    endif()
    list(APPEND libs corvane_delay_${dll})
  endforeach()
  set(${out_var} ${libs} PARENT_SCOPE)
endfunction()
