# The PowerShell scripts live as plain .ps1 files so that they can be read and checked as what they
# are; the program carries them as string constants generated from those files.
#
# corvane_embed_scripts(<target> <header-name> <namespace> <file>...)
# generates <header-name> with one `inline constexpr std::string_view` per file, named after the file
# in capitals (restore_point.ps1 -> RESTORE_POINT_PS1), and adds its folder to <target>'s includes.
function(corvane_embed_scripts target header ns)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(out ${out_dir}/${header})
  set(abs_files)
  foreach(f IN LISTS ARGN)
    get_filename_component(abs ${f} ABSOLUTE)
    list(APPEND abs_files ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNS=${ns} "-DFILES=${abs_files}"
            -P ${CORVANE_EMBED_SCRIPT_RUNNER}
    DEPENDS ${abs_files} ${CORVANE_EMBED_SCRIPT_RUNNER}
    COMMENT "Embedding PowerShell scripts into ${header}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
set(CORVANE_EMBED_SCRIPT_RUNNER ${CMAKE_CURRENT_LIST_DIR}/embed_scripts_run.cmake)
